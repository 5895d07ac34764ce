#include "bridge_gateway/GatewayAudioSource.h"

std::shared_ptr<GatewayAudioSource> GatewayAudioSource::create(webrtc::AudioConfig config) {
  return std::shared_ptr<GatewayAudioSource>(new GatewayAudioSource(config));
}

webrtc::Promise<void> GatewayAudioSource::doStart() {
  auto capture = std::make_shared<AudioCapturer>();
  capture->startCapturer();
  std::weak_ptr<GatewayAudioSource> weak = weak_from_this();
  capture->addOnAudioDataAvailable([weak](AudioAvailableEventArgs& args) {
    if (auto self = weak.lock()) self->onAudio(args);
  });
  std::lock_guard lock(mutex_);
  capture_ = std::move(capture);
  return webrtc::Promise<void>::resolved();
}

webrtc::Promise<void> GatewayAudioSource::doStop() {
  std::lock_guard lock(mutex_);
  capture_.reset();
  return webrtc::Promise<void>::resolved();
}

void GatewayAudioSource::consumeFrame(const std::uint8_t* data, std::size_t size) {
  std::shared_ptr<AudioCapturer> capture;
  {
    std::lock_guard lock(mutex_);
    capture = capture_;
  }
  if (capture) capture->consumeData(data, size);
}

void GatewayAudioSource::onAudio(AudioAvailableEventArgs& args) {
  webrtc::AudioFrame frame;
  frame.config = outputFormat();
  frame.data = std::make_shared<const std::vector<std::uint8_t>>(args.takeData());
  frame.durationMs = frameDurationMs();  // the event's own duration is not used
  frame.timestampMs = args.systemTimestamp();
  raiseFrame(std::move(frame));
}
