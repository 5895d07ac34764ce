// Handler of the "AudioPlayer" extension.
#pragma once

#include "extensions/JsExtHandler.h"

class CQuenthApp;

class CAudioPlayerJsExtHandler : public CJsExtHandler {
 public:
  static CAudioPlayerJsExtHandler* createAudioPlayerJsExtHandler(CQuenthApp* app) { return new CAudioPlayerJsExtHandler(app); }

 protected:
  explicit CAudioPlayerJsExtHandler(CQuenthApp* app) : app_(app) {}

 private:
  [[maybe_unused]] CQuenthApp* app_;
  IMPLEMENT_REFCOUNTING(CAudioPlayerJsExtHandler);
};
