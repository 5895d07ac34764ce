// The platform form of the gatewayMgr handler: every operation goes to the gateway client, which
// the handler owns for its life (the process's) and whose status codes come back to it.
#pragma once

#include "extensions/GatewayMgrJsExtHandler.h"

#include <memory>

class CMacGatewayMgrJsExtHandler : public CGatewayMgrJsExtHandler {
 public:
  CMacGatewayMgrJsExtHandler(CQuenthApp* app, std::unique_ptr<CGatewayManager> gatewayManager);
  ~CMacGatewayMgrJsExtHandler() override;

  bool initClient(GatewayParameter parameter) override;
  bool registerClient(GatewayAuthParameter parameter) override;
  bool unRegisterClient() override;
  void setPublishedVideoMaxBitRate(int bitRate) override;
  void consumeAudioBuffer(const CBuffer<std::byte>& buffer) override;
  void startAudioStream(int sampleRate, int channels) override;
  void stopAudioStream() override;
  void consumeVideoBuffer(Bytes bytes, int cx, int cy) override;
  void initVideoStream(int width, int height, int frameRate) override;
  void startVideoStream() override;
  void stopVideoStream() override;
  void consumeScreenShareBuffer(Bytes bytes, int height, int width) override;
  void initScreenShareStream(int width, int height, int frameRate) override;
  void startScreenShareStream() override;
  void stopScreenShareStream() override;
  void consumeScreenShareAudioBuffer(Bytes bytes) override;
  void startScreenShareAudioStream(int sampleRate, int channels) override;
  void stopScreenShareAudioStream() override;
  std::wstring getPublisherStats(int selector) override;

 private:
  const std::unique_ptr<CGatewayManager> m_pGatewayManager;
};
