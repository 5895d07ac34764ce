// Handler of the "OfflineRecorder" extension. The page's own audio reaches it from the browser
// process; it forwards it to its browser-audio player once that exists.
#pragma once

#include "app_services/BrowserAudioHandler.h"
#include "extensions/JsExtHandler.h"

class CQuenthApp;

class COfflineRecorderJsExtHandler : public CJsExtHandler {
 public:
  static COfflineRecorderJsExtHandler* createOfflineRecorderJsExtHandler(CQuenthApp* app) {
    return new COfflineRecorderJsExtHandler(app);
  }
  virtual void initializeBrowserAudioParams(unsigned sampleRate, unsigned channels) {
    if (browserAudio_) browserAudio_->initializeParams(sampleRate, channels);
  }
  virtual void consumeBrowserAudioAudio(float* samples, int count) {
    if (browserAudio_) browserAudio_->consumeAudio(samples, count);
  }
  virtual void stopBrowserAudio() {
    if (browserAudio_) browserAudio_->stopBrowserAudio();
  }
  virtual void defaultSpeakerChanged() {
    if (browserAudio_) browserAudio_->defaultSpeakerChanged();
  }
  // Stops the browser audio and a running recording.
  virtual bool stop(bool /*flag*/) {
    stopBrowserAudio();
    return true;
  }

 protected:
  explicit COfflineRecorderJsExtHandler(CQuenthApp* app)
      : app_(app), browserAudio_(CBrowserAudioHandler::getBrowserAudioHandler(app, true)) {}

 private:
  [[maybe_unused]] CQuenthApp* app_;
  CBrowserAudioHandler* browserAudio_;
  IMPLEMENT_REFCOUNTING(COfflineRecorderJsExtHandler);
};
