// The platform form of the screen-camera handler: it owns the screen share (engine and manager)
// from the dialog's result until the page stops it, acts only for camera 0 while the camera is
// ready, and routes raw frames and system audio to the gateway once its stream has started.
//
// Threads: the renderer thread makes, starts and stops the camera; the capture threads read the
// camera pointer, the state and the gateway flag, all atomic. The camera is stopped (its threads
// joined) before it is let go.
#pragma once

#include "extensions/ScreenCameraManagerJsExtHandler.h"

class MacScreenCameraManagerJsExtHandler : public CScreenCameraManagerJsExtHandler {
 public:
  static constexpr int kNoCamera = -1;
  static constexpr int kReady = 0;
  static constexpr int kMaxFrameRate = 8;
  static constexpr int kSlowestFrameRate = 2;
  static constexpr int kSlowFrameRateBelow = 3;
  static constexpr int kSystemAudioRate = 48000;
  static constexpr int kSystemAudioChannels = 1;

  explicit MacScreenCameraManagerJsExtHandler(CQuenthApp* app) : CScreenCameraManagerJsExtHandler(app) {}
  ~MacScreenCameraManagerJsExtHandler() override;

  bool stopScreenCamera(int camId) override;
  bool pauseScreenCamera(int camId, bool paused) override;
  bool showShareDialog(bool offerOptimizeOption, bool engineScreenShare, bool thirdFlag) override;
  bool closeShareDialog() override { return false; }
  bool startScreenCamera(int camId, int frameRate) override;
  int initScreenCamFromDlgResult(bool bitmapOnly, bool gateway) override;
  bool enableAudioSharing() override;
  CSize getScreenCameraDimension(int camId) const override;
  bool setOutputDimension(int camId, CSize size) override;
  bool setCompressorParams(int camId, TVideoCodec codec, int bandwidth, int keyFrameInterval, int quality) override;
  bool setCompressedDataHandler(int camId) override;
  bool setTargetStreamId(int camId, const std::string& id) override;
  std::string getTargetStreamId(int camId) const override;
  bool getDisplayCursorImageFlag(int camId) const override;
  bool setDisplayCursorImageFlag(int camId, bool show) override;
  bool getWantLoopbackImage(int) const override { return false; }
  bool setWantLoopbackImage(int, bool) override { return false; }
  bool onMouseMove(int camId, double x, double y) override;
  bool onMouseDown(int camId, double x, double y) override;
  bool onMouseUp(int camId, double x, double y) override;
  bool onRightMouseDown(int camId, double x, double y) override;
  bool onRightMouseUp(int camId, double x, double y) override;
  bool onCenterMouseDown(int camId, double x, double y) override;
  bool onCenterMouseUp(int camId, double x, double y) override;
  bool onKeyDown(int camId, int keyCode) override;
  bool onKeyUp(int camId, int keyCode) override;
  bool pasteText(int camId, std::wstring text) override;
  bool setControllerInfo(int camId, bool controlling, std::wstring name) override;
  bool setCursorMsgProps(int camId, std::string name, std::chrono::milliseconds interval) override;
  std::pair<std::string, std::chrono::milliseconds> getCursorMsgProps(int camId) const override;

  // IScreenCameraConsumer: only camera 0 reaches the page, while it is ready and the page started it.
  bool needCompressor(int camId) const override;
  void resumeCallbacks(int camId) override;
  void handleRawBitmap(int camId, CSize size, TScreenPageBuffer pixels, NsQuenth::CursorState cursor) override;
  // Always true: a frame that no gateway stream takes is dropped here.
  bool handleRawFrame(CSize size, std::pair<std::byte*, size_t> pixels) override;
  void handleCompressedData(int camId, bool keyFrame, TScreenPageBuffer data) override;
  void handleCanvasReset(int camId) override;
  void handleCameraEvent(int camId, std::string_view event) override;
  void handleScAudioBuffer(std::pair<std::byte*, size_t> samples) override;

  // IMicrophoneConsumer: the screen share takes no microphone blocks.
  void microphoneInitialized(const IMicrophone*, TMicrophoneMode) override {}
  void handleAudioBuffer(const IMicrophone*, std::pair<const std::byte* const, size_t>, const TMicrophoneMode&) override {}
  void sendSilencePacket(const IMicrophone*) override {}

  int screenCameraState() const { return state_; }
  bool shareSystemAudio() const { return shareSystemAudio_; }
  bool optimizeForVideo() const { return optimizeForVideo_; }
  bool engineScreenShare() const { return engineScreenShare_; }

 protected:
  std::optional<CSize> canvasSize() const override;

 private:
  // The ready screen camera for that id, else null.
  IScreenCamera* readyCamera(int camId) const;
  IScreenCamera* readyInitialisedCamera(int camId) const;
  bool reachesPage(int camId) const;
  // The pointer input to the ready camera of that id; false without one.
  bool mouse(int camId, double x, double y, bool (IScreenCamera::*operation)(double, double));

  std::unique_ptr<IScreenShareSession> session_;
  std::atomic<IScreenCamera*> camera_{nullptr};
  std::atomic<int> state_{kNoCamera};
  std::atomic<bool> gatewayStreamStarted_{false};
  bool shareSystemAudio_ = false;
  bool optimizeForVideo_ = false;
  bool engineScreenShare_ = false;
};
