// Handler of the "gatewayMgr" extension: the page registers with the WebRTC media gateway and
// hears its status codes; the camera, screen-camera and microphone handlers hand this handler
// their media, which it passes to the process's gateway client.
//
// Threads: Execute and the page callbacks on the renderer thread; the consume and stream
// operations on the capture and encoder threads; the status operations on the gateway's threads.
// The handler takes no lock of its own: it forwards at once and posts to the page.
#pragma once

#include "extensions/JsCallback.h"
#include "extensions/JsExtHandler.h"

#include "audio_base/Buffer.h"
#include "bridge_gateway/GatewayManager.h"

#include <cstddef>
#include <string>
#include <utility>

class CQuenthApp;

class CGatewayMgrJsExtHandler : public CJsExtHandler, public IGatewayStatusSink {
 public:
  using Bytes = std::pair<std::byte*, size_t>;

  static CGatewayMgrJsExtHandler* createGatewayMgrJsExtHandler(CQuenthApp* app);

  virtual bool initClient(GatewayParameter parameter) = 0;
  virtual bool registerClient(GatewayAuthParameter parameter) = 0;
  virtual bool unRegisterClient() = 0;
  virtual void setPublishedVideoMaxBitRate(int bitRate) = 0;
  // One encoded audio block: a header byte, then the codec's data.
  virtual void consumeAudioBuffer(const CBuffer<std::byte>& buffer) = 0;
  virtual void startAudioStream(int sampleRate, int channels) = 0;
  virtual void stopAudioStream() = 0;
  // A camera frame of cx x cy pixels, 3 bytes each.
  virtual void consumeVideoBuffer(Bytes bytes, int cx, int cy) = 0;
  virtual void initVideoStream(int width, int height, int frameRate) = 0;
  virtual void startVideoStream() = 0;
  virtual void stopVideoStream() = 0;
  // A screen frame of height x width pixels, 4 bytes each.
  virtual void consumeScreenShareBuffer(Bytes bytes, int height, int width) = 0;
  virtual void initScreenShareStream(int width, int height, int frameRate) = 0;
  virtual void startScreenShareStream() = 0;
  virtual void stopScreenShareStream() = 0;
  virtual void consumeScreenShareAudioBuffer(Bytes bytes) = 0;
  virtual void startScreenShareAudioStream(int sampleRate, int channels) = 0;
  virtual void stopScreenShareAudioStream() = 0;
  // Zero and non-zero pick one of the gateway client's two statistics texts.
  virtual std::wstring getPublisherStats(int selector) = 0;

  // IGatewayStatusSink: any thread; each posts the code to its page callback.
  void callStreamClientStatusCallback(unsigned code) override;
  void callStreamClientConnStatusCallback(unsigned code) override;
  void callStreamClientIceStatusCallback(unsigned code) override;

 protected:
  explicit CGatewayMgrJsExtHandler(CQuenthApp* app);

  CQuenthApp* app() const { return app_; }

 private:
  void addFunctions();
  static void postCode(TJsCallback& callback, const char* operation, unsigned code);

  TJsCallback statusCallback_;
  TJsCallback iceStatusCallback_;
  TJsCallback connStatusCallback_;
  CQuenthApp* app_;
  IMPLEMENT_REFCOUNTING(CGatewayMgrJsExtHandler);
};
