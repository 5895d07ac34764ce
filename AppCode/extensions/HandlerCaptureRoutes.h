// The capture routes of the renderer process: encoded video to the meeting-connection handler's
// streams. The gateway handler takes no capture media yet, so its routes go nowhere.
#pragma once

#include "extensions/CaptureRoutes.h"
#include "extensions/MeetingConnJsExtHandler.h"

class CHandlerCaptureRoutes : public ICaptureRoutes {
 public:
  explicit CHandlerCaptureRoutes(CefRefPtr<CMeetingConnJsExtHandler> meetingConnection)
      : meetingConnection_(std::move(meetingConnection)) {}

  bool sendVideoDataToStream(const std::string& streamId, const CBuffer<std::byte>& data,
                             std::chrono::milliseconds timestamp) override {
    return meetingConnection_ && meetingConnection_->sendVideoDataToStream(streamId, data, timestamp);
  }
  bool hasGateway() const override { return false; }
  void initVideoStream(int, int, int) override {}
  void startVideoStream() override {}
  void stopVideoStream() override {}
  void consumeVideoBuffer(TBytes, int, int) override {}
  void initScreenShareStream(int, int, int) override {}
  void startScreenShareStream() override {}
  void stopScreenShareStream() override {}
  void consumeScreenShareBuffer(TBytes, int, int) override {}
  void startScreenShareAudioStream(int, int) override {}
  void stopScreenShareAudioStream() override {}
  void consumeScreenShareAudioBuffer(TBytes) override {}

 private:
  const CefRefPtr<CMeetingConnJsExtHandler> meetingConnection_;
};
