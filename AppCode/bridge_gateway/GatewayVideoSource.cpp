#include "bridge_gateway/GatewayVideoSource.h"

#include "app_base/ProcessClock.h"

std::shared_ptr<GatewayVideoSource> GatewayVideoSource::create(webrtc::VideoConfig config,
                                                               webrtc::PixelFormat frameFormat) {
  return std::shared_ptr<GatewayVideoSource>(new GatewayVideoSource(config, frameFormat));
}

webrtc::Promise<void> GatewayVideoSource::doStart() {
  auto capture = std::make_shared<VideoCapturer>(outputFormat());
  std::weak_ptr<GatewayVideoSource> weak = weak_from_this();
  capture->addOnVideoDataAvailable([weak](VideoAvailableEventArgs& args) {
    if (auto self = weak.lock()) self->onFrame(args);
  });
  std::lock_guard lock(mutex_);
  capture_ = std::move(capture);
  return webrtc::Promise<void>::resolved();
}

webrtc::Promise<void> GatewayVideoSource::doStop() {
  std::lock_guard lock(mutex_);
  capture_.reset();
  return webrtc::Promise<void>::resolved();
}

void GatewayVideoSource::consumeFrame(const std::uint8_t* data, std::size_t size, int height, int width) {
  std::shared_ptr<VideoCapturer> capture;
  {
    std::lock_guard lock(mutex_);
    capture = capture_;
  }
  if (capture) capture->consumeFrame(data, size, height, width);
}

void GatewayVideoSource::onFrame(VideoAvailableEventArgs& args) {
  webrtc::VideoFrame frame;
  frame.buffer.width = args.width();
  frame.buffer.height = args.height();
  frame.buffer.stride = args.stride();
  frame.buffer.format = outputFormat();
  frame.buffer.data = std::make_shared<const std::vector<std::uint8_t>>(args.takeData());
  frame.timestampMs = GetProcessTime();
  raiseFrame(std::move(frame));
}
