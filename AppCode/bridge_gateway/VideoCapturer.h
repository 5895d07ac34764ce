// Turns raw frames handed over by the application into events for a gateway video source.
#pragma once

#include "webrtc/MediaTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class VideoAvailableEventArgs {
 public:
  // Copies the bytes; `stride` is the length of one row in bytes.
  VideoAvailableEventArgs(const std::uint8_t* data, std::size_t size, int width, int height, int stride);
  const std::vector<std::uint8_t>& data() const { return data_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return stride_; }
  std::vector<std::uint8_t> takeData() { return std::move(data_); }

 private:
  std::vector<std::uint8_t> data_;
  int width_;
  int height_;
  int stride_;
};

class VideoCapturer {
 public:
  using Handler = std::function<void(VideoAvailableEventArgs&)>;
  // Frames of this pixel format: the capturer works out each frame's row length from its size.
  explicit VideoCapturer(webrtc::PixelFormat format) : format_(format) {}
  // Replaces an earlier handler.
  void addOnVideoDataAvailable(Handler handler);
  // `size` bytes of a frame of that height and width: rows packed, or padded to a multiple of
  // 4 bytes when the buffer holds that much. A frame too small for its size is dropped.
  void consumeFrame(const std::uint8_t* data, std::size_t size, int height, int width);

  // The row length of a frame of `size` bytes, or 0 when the buffer cannot hold one.
  static int rowStride(std::size_t size, int width, int height, int bytesPerPixel);

 private:
  const webrtc::PixelFormat format_;
  std::mutex mutex_;
  std::shared_ptr<Handler> handler_;
};
