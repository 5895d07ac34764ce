#include "webrtc/ImageConverter.h"

#include <libyuv/convert.h>

#include <cstddef>

namespace webrtc {

int bytesPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::kRgba: return 4;
    case PixelFormat::kBgr24: return 3;
    case PixelFormat::kI420: return 0;
  }
  return 0;
}

namespace {
constexpr int kMaxDimension = 16384;

std::size_t i420Size(int width, int height) {
  const std::size_t chromaW = static_cast<std::size_t>((width + 1) / 2);
  const std::size_t chromaH = static_cast<std::size_t>((height + 1) / 2);
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) + 2 * chromaW * chromaH;
}
}  // namespace

VideoBuffer ImageConverter::toI420(const VideoBuffer& packed) {
  const int bpp = bytesPerPixel(packed.format);
  if (packed.width <= 0 || packed.height <= 0 || packed.width > kMaxDimension || packed.height > kMaxDimension ||
      !packed.data || bpp == 0 || packed.stride < packed.width * bpp ||
      packed.data->size() < static_cast<std::size_t>(packed.stride) * static_cast<std::size_t>(packed.height)) {
    return {};
  }
  auto out = std::make_shared<std::vector<std::uint8_t>>(i420Size(packed.width, packed.height));
  const int chromaStride = (packed.width + 1) / 2;
  std::uint8_t* y = out->data();
  std::uint8_t* u = y + static_cast<std::size_t>(packed.width) * static_cast<std::size_t>(packed.height);
  std::uint8_t* v = u + static_cast<std::size_t>(chromaStride) * static_cast<std::size_t>((packed.height + 1) / 2);
  int result = -1;
  // libyuv names formats by their order in a little-endian 32-bit word: bytes R, G, B, A are
  // "ABGR", bytes B, G, R are "RGB24".
  if (packed.format == PixelFormat::kRgba) {
    result = libyuv::ABGRToI420(packed.data->data(), packed.stride, y, packed.width, u, chromaStride, v, chromaStride,
                                packed.width, packed.height);
  } else {
    result = libyuv::RGB24ToI420(packed.data->data(), packed.stride, y, packed.width, u, chromaStride, v,
                                 chromaStride, packed.width, packed.height);
  }
  if (result != 0) return {};
  VideoBuffer converted;
  converted.width = packed.width;
  converted.height = packed.height;
  converted.stride = packed.width;
  converted.format = PixelFormat::kI420;
  converted.data = std::move(out);
  return converted;
}

void ImageConverter::process(MediaUnit&& unit, const Emit& emit) {
  auto* frame = std::get_if<VideoFrame>(&unit);
  if (!frame) return;
  if (frame->buffer.format == PixelFormat::kI420) {
    emit(std::move(unit));
    return;
  }
  VideoBuffer converted = toI420(frame->buffer);
  if (!converted.data) return;
  emit(MediaUnit(VideoFrame{std::move(converted), frame->timestampMs}));
}

}  // namespace webrtc
