// One camera device captured for the meeting page: every frame goes to the page as BGRA and,
// converted to 24 bits, either to the VP6 encoder for a published stream or raw to the gateway.
//
// Threads: the page's calls come from the renderer thread; frames arrive on the session's
// "camera_capture" thread. The encoder, the 24-bit bitmap and the target stream id are guarded by
// the encoder lock; no lock is held while the output handler is called.
#pragma once

#include "media_camera/ICamera.h"

#include "avcapture/CaptureDevices.h"
#include "bridge_media/MemoryBitmap.h"
#include "bridge_videocodecs/VideoEncoder.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class CCameraCaptureDelegate;

class CCamera : public ICamera, public NsQuenth::ICompressorConsumer {
 public:
  static constexpr int kMinWidth = 16;
  static constexpr int kMinHeight = 8;
  static constexpr int kMaxDimension = 4096;

  CCamera(unsigned cameraId, std::wstring&& name, std::string uniqueId, bool gatewayMode);
  ~CCamera() override;
  CCamera(const CCamera&) = delete;
  CCamera& operator=(const CCamera&) = delete;

  void setOutputHandler(ICameraOutHandler* handler) override { handler_.store(handler); }
  std::wstring name() const override { return name_; }
  std::vector<TCameraMode> supportedModes() const override;
  TCameraMode selectedMode() const override { return selectedMode_; }
  bool initialize(CSize size, int frameRate) override;
  bool setImageFlip(bool horizontal, bool vertical) override;
  std::pair<bool, bool> getImageFlip() const override { return {flipHorizontal_.load(), flipVertical_.load()}; }
  bool start() override;
  bool stop() override;
  bool pause(bool paused) override;
  bool isStarted() const override { return started_.load(); }
  bool isStopped() const override { return true; }
  bool setCompressorParameters(TVideoCodec codec, int bandwidth, int keyFrameInterval, int quality) override;
  bool setTargetStreamId(const std::string& id) override;
  std::string getTargetStreamId() const override;

  bool handleCompressedData(bool keyFrame, const CBuffer<std::byte>& data, std::chrono::milliseconds timestamp) override;

  // From the capture delegate: the frame's BGRA rows, `stride` bytes apart, capture size.
  void handleNewFrame(const std::byte* bgra, size_t stride);

 private:
  void createEncoder();
  void destroyEncoder();
  // 24-bit pixels of the frame bitmap, blue first for the gateway, red first for the encoder.
  void fill24BitBitmap(bool blueFirst);

  bool initialized_ = false;
  std::atomic<bool> started_{false};
  std::atomic<bool> paused_{false};
  const unsigned cameraId_;
  const std::wstring name_;
  const std::string uniqueId_;
  const bool gatewayMode_;
  std::atomic<ICameraOutHandler*> handler_{nullptr};
  std::atomic<bool> flipHorizontal_{false};
  std::atomic<bool> flipVertical_{false};
  std::vector<TCameraMode> modes_;
  TCameraMode selectedMode_;
  CSize captureSize_;

  // Made by start, used by the capture thread until stop has ended the session.
  CSize runningSize_;
  std::unique_ptr<CMemoryBitmap> gatewayFrame_;
  std::unique_ptr<CMemoryBitmap> frameBitmap_;
  TCameraPageBuffer pageBuffer_;
  size_t rowLength_ = 0;
  std::unique_ptr<CCameraCaptureDelegate> delegate_;
  std::unique_ptr<avcapture::ICaptureSession> session_;

  // The encoder lock guards everything below.
  mutable std::recursive_mutex encoderMutex_;
  std::string targetStreamId_;
  TVideoCodec codec_ = kVideoNone;
  bool parametersSet_ = false;
  NsQuenth::TVideoEncoderSettings settings_;
  std::unique_ptr<CMemoryBitmap> bitmap24_;
  std::unique_ptr<NsQuenth::IVideoEncoder> encoder_;
  // What the encoder delivered during one frame, sent once the lock is released.
  std::optional<std::chrono::milliseconds> pendingTimestamp_;
  std::optional<std::chrono::milliseconds> lastFrameTimestamp_;  // guarded by encoderMutex_
  CBuffer<std::byte> pending_{0};
};
