// Handler of the "MeetingConnection" extension.
#pragma once

#include "extensions/JsExtHandler.h"

class CQuenthApp;

class CMeetingConnJsExtHandler : public CJsExtHandler {
 public:
  static CMeetingConnJsExtHandler* createMeetingConnJsExtHandler(CQuenthApp* app) { return new CMeetingConnJsExtHandler(app); }
  // Forwarded to the current connection once one exists.
  void defaultSpeakerChanged() {}
  void setOfflineRecording(bool on) { offlineRecording_ = on; }
  bool offlineRecording() const { return offlineRecording_; }

 protected:
  explicit CMeetingConnJsExtHandler(CQuenthApp* app) : app_(app) {}

 private:
  [[maybe_unused]] CQuenthApp* app_;
  bool offlineRecording_ = false;
  IMPLEMENT_REFCOUNTING(CMeetingConnJsExtHandler);
};
