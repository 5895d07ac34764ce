// A video source of the gateway client that the application feeds: camera frames (B, G, R) or
// screen frames (R, G, B, A), each declared in the layout it really has.
#pragma once

#include "bridge_gateway/VideoCapturer.h"
#include "webrtc/MediaSource.h"

#include <memory>
#include <mutex>

class GatewayVideoSource : public webrtc::VideoSource, public std::enable_shared_from_this<GatewayVideoSource> {
 public:
  static std::shared_ptr<GatewayVideoSource> create(webrtc::VideoConfig config, webrtc::PixelFormat frameFormat);
  std::string label() const override { return "GatewayVideoSource"; }
  const webrtc::VideoConfig& config() const { return targetConfig(); }
  // Dropped unless started; the bytes are copied before the call returns.
  void consumeFrame(const std::uint8_t* data, std::size_t size, int height, int width);

 protected:
  webrtc::Promise<void> doStart() override;
  webrtc::Promise<void> doStop() override;

 private:
  GatewayVideoSource(webrtc::VideoConfig config, webrtc::PixelFormat frameFormat)
      : VideoSource(frameFormat, config) {}
  void onFrame(VideoAvailableEventArgs& args);

  std::mutex mutex_;
  std::shared_ptr<VideoCapturer> capture_;
};
