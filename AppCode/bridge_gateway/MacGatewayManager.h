// The gateway client of the application on the WebRTC client layer (platform/webrtc). Calls come
// from the renderer thread and the capture threads; the state lives in a CGatewaySession.
#pragma once

#include "bridge_gateway/GatewayManager.h"

#include <memory>

class CGatewaySession;
namespace webrtc {
class IWebRtcPlatform;
}

class CMacGatewayManager : public CGatewayManager {
 public:
  explicit CMacGatewayManager(CQuenthApp* app);
  // On a given platform instead of the process's (tests).
  CMacGatewayManager(CQuenthApp* app, std::shared_ptr<webrtc::IWebRtcPlatform> platform);
  ~CMacGatewayManager() override;

  bool initClient(GatewayParameter parameter) override;
  bool registerClient(GatewayAuthParameter auth) override;
  bool unRegisterClient() override;
  void setPublishedVideoMaxBitRate(int bitRate) override;
  void startAudioStream(int clockRate, int channelCount) override;
  void consumeAudioBuffer(std::vector<unsigned char>& data, int size) override;
  void stopAudioStream() override;
  void startVideoStream() override;
  void initVideoStream(int width, int height, int frameRate) override;
  void consumeVideoBuffer(std::vector<unsigned char>& data, int width, int height) override;
  void stopVideoStream() override;
  void startScreenShareStream() override;
  void consumeScreenShareBuffer(std::byte* data, int height, int width) override;
  void initScreenShareStream(int width, int height, int frameRate) override;
  void stopScreenShareStream() override;
  void startScreenShareAudioStream(int clockRate, int channelCount) override;
  void consumeScreenShareAudioBuffer(std::byte* data, int size) override;
  void stopScreenShareAudioStream() override;
  std::wstring getPublisherStats(int which) override;
  void setStatusSink(IGatewayStatusSink* sink) override;

 private:
  std::shared_ptr<CGatewaySession> session_;
};
