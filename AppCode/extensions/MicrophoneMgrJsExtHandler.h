// Handler of the "MicrophoneMgr" and "Microphone" extensions.
#pragma once

#include "extensions/JsExtHandler.h"

class CQuenthApp;

class CMicrophoneMgrJsExtHandler : public CJsExtHandler {
 public:
  static CMicrophoneMgrJsExtHandler* createMicrophoneMgrJsExtHandler(CQuenthApp* app) {
    return new CMicrophoneMgrJsExtHandler(app);
  }
  void defaultSpeakerChanged() {}

 protected:
  explicit CMicrophoneMgrJsExtHandler(CQuenthApp* app) : app_(app) {}

 private:
  [[maybe_unused]] CQuenthApp* app_;
  IMPLEMENT_REFCOUNTING(CMicrophoneMgrJsExtHandler);
};
