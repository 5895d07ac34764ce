#include "media_camera/CameraCaptureDelegate.h"

#include "media_camera/Camera.h"

#include "app_base/Logger.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <fmt/format.h>

namespace {
constexpr size_t kBgraBytes = 4;
constexpr int kConverterFlags = SWS_POINT;
}  // namespace

CCameraCaptureDelegate::CCameraCaptureDelegate(int width, int height, CCamera* camera)
    : width_(width),
      height_(height),
      stride_(static_cast<size_t>(width) * kBgraBytes),
      camera_(camera),
      destination_(new std::byte[stride_ * static_cast<size_t>(height)]) {
  converter_ = sws_getContext(width, height, AV_PIX_FMT_UYVY422, width, height, AV_PIX_FMT_BGRA, kConverterFlags,
                              nullptr, nullptr, nullptr);
}

CCameraCaptureDelegate::~CCameraCaptureDelegate() { sws_freeContext(converter_); }

void CCameraCaptureDelegate::onFrame(const avcapture::TPackedFrame& frame) {
  {
    std::lock_guard lock(mutex_);
    if (frame.data == nullptr || frame.width != width_ || frame.height != height_) {
      // Frames are sized for the capture size; another size would be read past its rows.
      if (mismatched_++ == 0) {
        CLogger::logString(kLogWarning, fmt::format("Camera frame of {} x {} dropped: capturing {} x {}", frame.width,
                                                    frame.height, width_, height_));
      }
      return;
    }
    if (converter_ == nullptr) return;
    const uint8_t* source[] = {frame.data, nullptr, nullptr, nullptr};
    const int sourceStride[] = {static_cast<int>(frame.bytesPerRow), 0, 0, 0};
    uint8_t* target[] = {reinterpret_cast<uint8_t*>(destination_.get()), nullptr, nullptr, nullptr};
    const int targetStride[] = {static_cast<int>(stride_), 0, 0, 0};
    sws_scale(converter_, source, sourceStride, 0, height_, target, targetStride);
  }
  // Only this thread writes the destination: the camera reads it without the lock held, so that
  // none is held while the camera calls out.
  camera_->handleNewFrame(destination_.get(), stride_);
}

void CCameraCaptureDelegate::onCaptureError(const std::string& what) {
  CLogger::logString(kLogWarning, fmt::format("Some Camera Error is being called: {}", what));
}

uint64_t CCameraCaptureDelegate::mismatchedFrames() const {
  std::lock_guard lock(mutex_);
  return mismatched_;
}
