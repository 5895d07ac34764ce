// The screen capture engine's system audio: the capture object, made by enableAudioSharing() and
// kept between starts, and the one converter of a running stream. Blocks are handed on, as
// 16-bit mono at 48000 Hz, only while the engine says so (gateway share, not paused). The engine
// calls start() and stop() from its own start and stop; stop() returns once no block is being
// delivered, so nothing reaches the consumer afterwards.
#pragma once

#include "media_system_audio/ScreenCapture.h"
#include "media_system_audio/ScreenCaptureClient.h"
#include "media_system_audio/SystemAudioConverter.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

class CScreenCameraSystemAudio final : public IScreenCaptureClient {
 public:
  struct TCallbacks {
    // Whether blocks go on now: the engine is in gateway mode and not paused.
    std::function<bool()> delivering;
    // The converted samples; called on the device's thread, outside any lock of this object.
    std::function<void(std::pair<std::byte*, size_t>)> consumer;
    // The user ended the capture from the system's controls; the engine tells the page.
    std::function<void()> userStopped;
  };

  explicit CScreenCameraSystemAudio(TCallbacks callbacks);
  ~CScreenCameraSystemAudio() override;
  CScreenCameraSystemAudio(const CScreenCameraSystemAudio&) = delete;
  CScreenCameraSystemAudio& operator=(const CScreenCameraSystemAudio&) = delete;

  // Makes a new capture object, which replaces (and ends) an earlier one.
  void enableAudioSharing();
  bool enabled() const;
  void start();
  void stop();

  void handleScAudioData(const TSystemAudioBlock& block) override;
  void stopScreenShare() override;

 private:
  TCallbacks callbacks_;
  // Lock order: captureMutex_ is never held while a capture is stopped or destroyed (its callback
  // may be waiting for converterMutex_), and the two are never held together.
  mutable std::mutex captureMutex_;
  std::shared_ptr<ScreenCapture> capture_;
  std::mutex converterMutex_;
  std::unique_ptr<CSystemAudioConverter> converter_;
};
