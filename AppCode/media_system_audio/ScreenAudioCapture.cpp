#include "media_system_audio/ScreenAudioCapture.h"

#include "media_screen/MacScreenCamera.h"

CScreenAudioCapture::CScreenAudioCapture(CScreenCamera& engine)
    : audio_({[&engine] { return engine.gatewayMode() && engine.state() != CScreenCamera::kPaused; },
              [&engine](std::pair<std::byte*, size_t> samples) {
                if (IScreenCameraConsumer* consumer = engine.consumer()) consumer->handleScAudioBuffer(samples);
              },
              [&engine] {
                if (IScreenCameraConsumer* consumer = engine.consumer()) consumer->handleCameraEvent(kCameraId, kStopEvent);
              }}) {
  // A fresh capture object for this engine, as every enableAudioSharing makes one.
  audio_.enableAudioSharing();
}

void CScreenAudioCapture::install() {
  IScreenAudioCapture::setFactory(
      [](CScreenCamera& engine) -> std::unique_ptr<IScreenAudioCapture> { return std::make_unique<CScreenAudioCapture>(engine); });
}
