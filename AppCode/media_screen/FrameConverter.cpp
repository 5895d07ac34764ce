#include "media_screen/FrameConverter.h"

#include <cstring>

namespace {
constexpr size_t kRgbaBytes = 4;
constexpr size_t kRgbBytes = 3;
}  // namespace

bool ConvertRgbaTo24(const uint8_t* rgba, size_t rgbaStride, int width, int height, ScreenDataBlockList& tiles,
                     uint8_t* frame, size_t frameSize) {
  // Every tile is checked before anything is written.
  for (int64_t r = 0; r < tiles.rows; ++r) {
    for (int64_t c = 0; c < tiles.columns; ++c) {
      const ScreenDataBlock* tile = tiles.GetBlock(r, c);
      if (!tile) return false;
      const int64_t x0 = c * tiles.tileWidth, y0 = r * tiles.tileHeight;
      const int64_t lastByte = tile->offset + (tile->height - 1) * tile->stride + tile->width * 3;
      if (x0 + tile->width > width || y0 + tile->height > height || tile->offset < 0 ||
          static_cast<uint64_t>(lastByte) > frameSize) {
        return false;
      }
    }
  }
  for (int64_t r = 0; r < tiles.rows; ++r) {
    for (int64_t c = 0; c < tiles.columns; ++c) {
      ScreenDataBlock* tile = tiles.GetBlock(r, c);
      if (!tile->buffer) tile->AllocateBuffer();
      const int64_t x0 = c * tiles.tileWidth, y0 = r * tiles.tileHeight;
      for (int64_t y = 0; y < tile->height; ++y) {
        const uint8_t* src = rgba + static_cast<size_t>(y0 + y) * rgbaStride + static_cast<size_t>(x0) * kRgbaBytes;
        uint8_t* dst = frame + tile->offset + y * tile->stride;
        // Four bytes a pixel are copied and the fourth overwritten by the next pixel; the last
        // pixel of the row takes its three bytes alone, so nothing past the row is written.
        int64_t x = 0;
        for (; x + 1 < tile->width; ++x, src += kRgbaBytes, dst += kRgbBytes) std::memcpy(dst, src, kRgbaBytes);
        if (x < tile->width) std::memcpy(dst, src, kRgbBytes);
      }
    }
  }
  return true;
}
