// Handler of the "OfflineRecorder" extension. The page's own audio reaches it from the browser
// process; it forwards it to its browser-audio player once that exists.
#pragma once

#include "extensions/JsExtHandler.h"

class CQuenthApp;

class COfflineRecorderJsExtHandler : public CJsExtHandler {
 public:
  static COfflineRecorderJsExtHandler* createOfflineRecorderJsExtHandler(CQuenthApp* app) {
    return new COfflineRecorderJsExtHandler(app);
  }
  virtual void initializeBrowserAudioParams(unsigned /*sampleRate*/, unsigned /*channels*/) {}
  virtual void consumeBrowserAudioAudio(float* /*samples*/, int /*count*/) {}
  virtual void stopBrowserAudio() {}
  virtual void defaultSpeakerChanged() {}
  // Stops the browser audio and a running recording.
  virtual bool stop(bool /*flag*/) {
    stopBrowserAudio();
    return true;
  }

 protected:
  explicit COfflineRecorderJsExtHandler(CQuenthApp* app) : app_(app) {}

 private:
  [[maybe_unused]] CQuenthApp* app_;
  IMPLEMENT_REFCOUNTING(COfflineRecorderJsExtHandler);
};
