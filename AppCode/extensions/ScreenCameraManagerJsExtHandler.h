// Handler of the "ScreenCameraManager" and "ScreenCamera" extensions.
#pragma once

#include "extensions/ExtensionTypes.h"
#include "extensions/JsCallback.h"
#include "extensions/JsExtHandler.h"

class CQuenthApp;

class CScreenCameraManagerJsExtHandler : public CJsExtHandler {
 public:
  static CScreenCameraManagerJsExtHandler* createScreenCameraManagerJsExtHandler(CQuenthApp* app) {
    return new CScreenCameraManagerJsExtHandler(app);
  }
  // Only id 0, and only while a screen capture exists; false when there is nothing to act on.
  virtual bool stopScreenCamera(int id) { return id == 0 && captureRunning_ ? (captureRunning_ = false, true) : false; }
  virtual bool pauseScreenCamera(int id, bool pause) {
    if (id != 0 || !captureRunning_) return false;
    paused_ = pause;
    return true;
  }
  // Posts the page's share-dialog callback with the type and the four flags; returns at once.
  void execShareDialogCallback(NsQuenth::CaptureType type, bool fullScreen, bool shareSystemAudio, bool optimizeForVideo,
                               bool engineScreenShare);
  TJsCallback& shareDialogCallback() { return shareDialogCallback_; }

 protected:
  explicit CScreenCameraManagerJsExtHandler(CQuenthApp* app) : app_(app) {}

 private:
  [[maybe_unused]] CQuenthApp* app_;
  bool captureRunning_ = false;
  [[maybe_unused]] bool paused_ = false;
  TJsCallback shareDialogCallback_;
  IMPLEMENT_REFCOUNTING(CScreenCameraManagerJsExtHandler);
};
