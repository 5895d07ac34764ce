// The screen capture engine's system sound: what the engine makes through its audio-capture
// factory (one per enableAudioSharing). Blocks go to the engine's consumer while the engine is in
// gateway mode and not paused; the user's stop from the system's controls reaches the page as the
// camera event "stop" (the engine itself is not stopped).
#pragma once

#include "media_system_audio/ScreenCameraSystemAudio.h"

#include "media_screen/ScreenRemoteControl.h"

#include <memory>

class CScreenCamera;

class CScreenAudioCapture final : public IScreenAudioCapture {
 public:
  explicit CScreenAudioCapture(CScreenCamera& engine);
  void start() override { audio_.start(); }
  void stop() override { audio_.stop(); }

  // Installs the factory that makes one for every engine.
  static void install();

  static constexpr int kCameraId = 0;
  static constexpr const char* kStopEvent = "stop";

 private:
  CScreenCameraSystemAudio audio_;
};
