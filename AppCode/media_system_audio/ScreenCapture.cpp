#include "media_system_audio/ScreenCapture.h"

#include "audio_base/AudioLog.h"

#include <fmt/format.h>

namespace {
constexpr unsigned kFloatBits = 32;

const char* describe(TAudioStatus status) {
  switch (status) {
    case kAudioErrUnsupported: return "The operation is not supported";
    case kAudioErrNoDevice: return "No default output device";
    case kAudioErrServer: return "The sound server is not reachable";
    case kAudioErrBadFormat: return "The capture format is not supported";
    case kAudioErrState: return "The stream is in the wrong state";
    case kAudioErrStreamKilled: return "The user stopped the capture";
    default: return "Unknown error";
  }
}

void warn(const char* what, TAudioStatus status) {
  CAudioLog::write(TAudioLogLevel::kWarning, fmt::format("ScreenCaptureKit {}, error: {} {}.", what, status, describe(status)));
}
}  // namespace

ScreenCapture::~ScreenCapture() { stopRecording(); }

void ScreenCapture::updateAvailableContent() {
  std::unique_ptr<IAudioInputStream> stream;
  const TAudioStatus status = IAudioDeviceSystem::get()->openSystemAudioInput(stream);
  if (status != kAudioOk || !stream) {
    warn("updateAvailableContent", status != kAudioOk ? status : kAudioErrNoDevice);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (stream_) stream_->stop();
    stream_ = std::move(stream);
  }
  // Started at once rather than from a queue, so that a stop right after the start always finds
  // the stream it has to end.
  startRecording();
}

void ScreenCapture::startRecording() {
  std::lock_guard lock(mutex_);
  if (!stream_) return;
  format_ = {kSampleRate, kChannels, kFloatBits, true};
  TAudioStatus status = stream_->setFormat(format_);
  if (status != kAudioOk) {
    // The device's own format then; the engine's converter takes any PCM.
    status = stream_->deviceFormat(format_);
  }
  ended_ = false;
  if (status == kAudioOk) {
    status = stream_->setCaptureCallback(
        [this](TAudioStatus s, const std::byte* data, size_t frames) { didOutput(s, data, frames); });
  }
  if (status == kAudioOk) status = stream_->start();
  if (status != kAudioOk) {
    warn("startCaptureWithCompletionHandler", status);
    stream_.reset();
  }
}

void ScreenCapture::stopRecording() {
  std::unique_ptr<IAudioInputStream> stream;
  {
    std::lock_guard lock(mutex_);
    stream = std::move(stream_);
  }
  // Outside the lock: stop waits for a callback that is running.
  if (stream) stream->stop();
}

void ScreenCapture::didOutput(TAudioStatus status, const std::byte* data, size_t frames) {
  IScreenCaptureClient* client = client_.load();
  if (status != kAudioOk) {
    if (ended_.exchange(true)) return;
    warn("stream stopped", status);
    if (status == kAudioErrStreamKilled && client != nullptr) client->stopScreenShare();
    return;
  }
  if (client == nullptr || data == nullptr || ended_) return;
  // format_ is written only before the stream starts.
  client->handleScAudioData({data, frames * format_.bytesPerFrame(), format_});
}
