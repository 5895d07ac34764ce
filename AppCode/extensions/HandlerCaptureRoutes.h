// The capture routes of the renderer process: encoded video to the meeting-connection handler's
// streams, raw frames and system audio to the gatewayMgr handler's upstreams.
#pragma once

#include "extensions/CaptureRoutes.h"
#include "extensions/GatewayMgrJsExtHandler.h"
#include "extensions/MeetingConnJsExtHandler.h"

class CHandlerCaptureRoutes : public ICaptureRoutes {
 public:
  CHandlerCaptureRoutes(CefRefPtr<CMeetingConnJsExtHandler> meetingConnection, CefRefPtr<CGatewayMgrJsExtHandler> gateway)
      : meetingConnection_(std::move(meetingConnection)), gateway_(std::move(gateway)) {}

  bool sendVideoDataToStream(const std::string& streamId, const CBuffer<std::byte>& data,
                             std::chrono::milliseconds timestamp) override {
    return meetingConnection_ && meetingConnection_->sendVideoDataToStream(streamId, data, timestamp);
  }
  bool hasGateway() const override { return gateway_ != nullptr; }
  void initVideoStream(int width, int height, int frameRate) override {
    if (gateway_) gateway_->initVideoStream(width, height, frameRate);
  }
  void startVideoStream() override {
    if (gateway_) gateway_->startVideoStream();
  }
  void stopVideoStream() override {
    if (gateway_) gateway_->stopVideoStream();
  }
  void consumeVideoBuffer(TBytes pixels, int width, int height) override {
    if (gateway_) gateway_->consumeVideoBuffer(pixels, width, height);
  }
  void initScreenShareStream(int width, int height, int frameRate) override {
    if (gateway_) gateway_->initScreenShareStream(width, height, frameRate);
  }
  void startScreenShareStream() override {
    if (gateway_) gateway_->startScreenShareStream();
  }
  void stopScreenShareStream() override {
    if (gateway_) gateway_->stopScreenShareStream();
  }
  void consumeScreenShareBuffer(TBytes pixels, int height, int width) override {
    if (gateway_) gateway_->consumeScreenShareBuffer(pixels, height, width);
  }
  void startScreenShareAudioStream(int sampleRate, int channels) override {
    if (gateway_) gateway_->startScreenShareAudioStream(sampleRate, channels);
  }
  void stopScreenShareAudioStream() override {
    if (gateway_) gateway_->stopScreenShareAudioStream();
  }
  void consumeScreenShareAudioBuffer(TBytes samples) override {
    if (gateway_) gateway_->consumeScreenShareAudioBuffer(samples);
  }

 private:
  const CefRefPtr<CMeetingConnJsExtHandler> meetingConnection_;
  const CefRefPtr<CGatewayMgrJsExtHandler> gateway_;
};
