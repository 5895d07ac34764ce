#include "media_system_audio/ScreenCameraSystemAudio.h"

#include "audio_base/AudioLog.h"

#include <fmt/format.h>

#include <vector>

CScreenCameraSystemAudio::CScreenCameraSystemAudio(TCallbacks callbacks) : callbacks_(std::move(callbacks)) {}

CScreenCameraSystemAudio::~CScreenCameraSystemAudio() {
  std::shared_ptr<ScreenCapture> capture;
  {
    std::lock_guard lock(captureMutex_);
    capture = std::move(capture_);
  }
  if (capture) capture->stopRecording();
}

void CScreenCameraSystemAudio::enableAudioSharing() {
  CAudioLog::write(TAudioLogLevel::kInfo, "Starting Screenshare with System Audio");
  auto fresh = std::make_shared<ScreenCapture>();
  fresh->setM_ScreenCamera(this);
  std::shared_ptr<ScreenCapture> former;
  {
    std::lock_guard lock(captureMutex_);
    former = std::exchange(capture_, std::move(fresh));
  }
  if (former) {
    former->stopRecording();
    // The next stream is another one: its first block makes the converter again.
    std::lock_guard lock(converterMutex_);
    converter_.reset();
  }
}

bool CScreenCameraSystemAudio::enabled() const {
  std::lock_guard lock(captureMutex_);
  return capture_ != nullptr;
}

void CScreenCameraSystemAudio::start() {
  std::shared_ptr<ScreenCapture> capture;
  {
    std::lock_guard lock(captureMutex_);
    capture = capture_;
  }
  if (capture) capture->updateAvailableContent();
}

void CScreenCameraSystemAudio::stop() {
  std::shared_ptr<ScreenCapture> capture;
  {
    std::lock_guard lock(captureMutex_);
    capture = capture_;
  }
  if (!capture) return;
  capture->stopRecording();
  std::lock_guard lock(converterMutex_);
  converter_.reset();
}

void CScreenCameraSystemAudio::handleScAudioData(const TSystemAudioBlock& block) {
  if (block.data == nullptr || block.length == 0) return;
  if (!callbacks_.delivering || !callbacks_.delivering()) return;
  std::vector<std::byte> out;
  {
    // One stream delivers on one thread; the lock keeps a block away from stop()'s reset.
    std::lock_guard lock(converterMutex_);
    if (!converter_ || !(converter_->source() == block.format)) {
      TAudioStatus status = kAudioOk;
      converter_ = CSystemAudioConverter::create(block.format, status);
      if (!converter_) {
        CAudioLog::write(TAudioLogLevel::kWarning, fmt::format("ScreenCaptureKit AudioConverter creation error {}", status));
        return;
      }
    }
    if (!converter_->convert(block.data, block.length, out)) return;
  }
  if (!out.empty() && callbacks_.consumer) callbacks_.consumer({out.data(), out.size()});
}

void CScreenCameraSystemAudio::stopScreenShare() {
  CAudioLog::write(TAudioLogLevel::kInfo, "Stopping ScreenShare from System Picker");
  if (callbacks_.userStopped) callbacks_.userStopped();
}
