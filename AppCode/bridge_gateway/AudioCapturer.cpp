#include "bridge_gateway/AudioCapturer.h"

void AudioCapturer::startCapturer() {
  std::lock_guard lock(mutex_);
  timestamp_ = 0;
}

void AudioCapturer::addOnAudioDataAvailable(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = handler ? std::make_shared<Handler>(std::move(handler)) : nullptr;
}

void AudioCapturer::consumeData(const std::uint8_t* data, std::size_t size) {
  if (!data && size != 0) return;
  const auto bytes = static_cast<std::int64_t>(size);
  const std::int64_t duration = bytes * kHundredNsPerMillisecond / kBytesPerMillisecond;
  std::shared_ptr<Handler> handler;
  std::int64_t timestamp = 0;
  {
    std::lock_guard lock(mutex_);
    timestamp = timestamp_;
    timestamp_ += bytes / kBytesPerMillisecond;
    handler = handler_;
  }
  AudioAvailableEventArgs args(duration, data, size, timestamp);
  if (handler) (*handler)(args);
}
