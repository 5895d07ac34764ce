// The client of the WebRTC media gateway as the meeting page's gatewayMgr extension and the
// capture paths see it: registration, the upstreams of microphone, camera, screen share and
// screen-share audio, statistics, and the status codes that go back to the page.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class CQuenthApp;

struct GatewayParameter {
  std::string appId;
  std::string userId;
  std::string alias;  // the page does not fill it
  bool reactiveMode = true;
  bool websocketFallback = false;
  bool forcedWebsocketFallback = false;
};

struct GatewayAuthParameter {
  std::string gatewayUrl;
  std::string deviceId;
  std::string clientId;
  std::string token;
};

// Codes the manager reports to the page.
enum TGatewayStreamStatus : unsigned {
  kGatewayAVStreamConnected = 3,
  kGatewaySSStreamConnected = 5,
};

// Receives the status codes for the page; called on the gateway's own threads, never under a lock
// of the manager. The gatewayMgr extension is the one in the application; it outlives the manager.
class IGatewayStatusSink {
 public:
  virtual ~IGatewayStatusSink() = default;
  // TGatewayStreamStatus
  virtual void callStreamClientStatusCallback(unsigned code) = 0;
  // Every state change of either upstream: 1 new, 2 initializing, 3 connecting, 4 connected,
  // 5 failing, 6 failed, 7 closing, 8 closed.
  virtual void callStreamClientConnStatusCallback(unsigned code) = 0;
  // Every ICE state change of the screen-share upstream: 1 new, 2 checking, 3 connected,
  // 4 completed, 5 failed, 6 disconnected, 7 closed.
  virtual void callStreamClientIceStatusCallback(unsigned code) = 0;
};

class CGatewayManager {
 public:
  // A new manager on every call; the caller owns it. The flag is not used.
  static CGatewayManager* getGatewayManager(CQuenthApp* app, bool);

  virtual ~CGatewayManager() = default;
  virtual bool initClient(GatewayParameter parameter) = 0;
  virtual bool registerClient(GatewayAuthParameter auth) = 0;
  virtual bool unRegisterClient() = 0;
  virtual void setPublishedVideoMaxBitRate(int bitRate) = 0;
  virtual void startAudioStream(int clockRate, int channelCount) = 0;
  // 16-bit PCM of the rate and channels given to startAudioStream: `size` bytes at data's start.
  virtual void consumeAudioBuffer(std::vector<unsigned char>& data, int size) = 0;
  virtual void stopAudioStream() = 0;
  virtual void startVideoStream() = 0;
  virtual void initVideoStream(int width, int height, int frameRate) = 0;
  // A camera frame of 3 bytes a pixel (B, G, R), width first. Rows are packed, or padded to a
  // multiple of 4 bytes when the vector holds that much.
  virtual void consumeVideoBuffer(std::vector<unsigned char>& data, int width, int height) = 0;
  virtual void stopVideoStream() = 0;
  virtual void startScreenShareStream() = 0;
  // A screen frame of 4 bytes a pixel (R, G, B, A), height first: height x width x 4 bytes.
  virtual void consumeScreenShareBuffer(std::byte* data, int height, int width) = 0;
  virtual void initScreenShareStream(int width, int height, int frameRate) = 0;
  virtual void stopScreenShareStream() = 0;
  virtual void startScreenShareAudioStream(int clockRate, int channelCount) = 0;
  virtual void consumeScreenShareAudioBuffer(std::byte* data, int size) = 0;
  virtual void stopScreenShareAudioStream() = 0;
  // The last statistics JSON of the screen-share upstream (which != 0) or of the audio/video one.
  virtual std::wstring getPublisherStats(int which) = 0;

  // Where the status codes go (the gatewayMgr extension); none at first, codes are then dropped.
  virtual void setStatusSink(IGatewayStatusSink* sink) = 0;
};
