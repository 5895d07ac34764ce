// Receives a camera session's packed 4:2:2 frames on the capture thread, converts each into its
// BGRA destination and hands it to its camera.
#pragma once

#include "avcapture/CaptureDevices.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

struct SwsContext;
class CCamera;

class CCameraCaptureDelegate : public avcapture::ICaptureFrameSink {
 public:
  CCameraCaptureDelegate(int width, int height, CCamera* camera);
  ~CCameraCaptureDelegate() override;
  CCameraCaptureDelegate(const CCameraCaptureDelegate&) = delete;
  CCameraCaptureDelegate& operator=(const CCameraCaptureDelegate&) = delete;

  void onFrame(const avcapture::TPackedFrame& frame) override;
  void onCaptureError(const std::string& what) override;

  // Frames of another size than the capture size, dropped.
  uint64_t mismatchedFrames() const;

 private:
  const int width_;
  const int height_;
  const size_t stride_;
  CCamera* const camera_;
  // Guards the destination and the converter: the capture thread's alone, kept for stop.
  mutable std::mutex mutex_;
  std::unique_ptr<std::byte[]> destination_;
  SwsContext* converter_ = nullptr;
  uint64_t mismatched_ = 0;
};
