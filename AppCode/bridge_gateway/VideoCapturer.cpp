#include "bridge_gateway/VideoCapturer.h"

namespace {
constexpr int kMaxDimension = 16384;
constexpr std::size_t kRowAlignment = 4;
}  // namespace

VideoAvailableEventArgs::VideoAvailableEventArgs(const std::uint8_t* data, std::size_t size, int width, int height,
                                                 int stride)
    : data_(data, data + size), width_(width), height_(height), stride_(stride) {}

void VideoCapturer::addOnVideoDataAvailable(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = handler ? std::make_shared<Handler>(std::move(handler)) : nullptr;
}

int VideoCapturer::rowStride(std::size_t size, int width, int height, int bytesPerPixel) {
  if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension || bytesPerPixel <= 0) return 0;
  const std::size_t packed = static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerPixel);
  const std::size_t padded = (packed + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
  const std::size_t rows = static_cast<std::size_t>(height);
  if (padded != packed && size >= padded * rows) return static_cast<int>(padded);
  if (size >= packed * rows) return static_cast<int>(packed);
  return 0;
}

void VideoCapturer::consumeFrame(const std::uint8_t* data, std::size_t size, int height, int width) {
  if (!data) return;
  const int stride = rowStride(size, width, height, webrtc::bytesPerPixel(format_));
  if (stride == 0) return;
  std::shared_ptr<Handler> handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  if (!handler) return;
  VideoAvailableEventArgs args(data, static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), width,
                               height, stride);
  (*handler)(args);
}
