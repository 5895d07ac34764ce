// The synthetic camera's picture: eight colour bars in packed 4:2:2, with the frame number
// written in the top rows as a row of black and white luma blocks, most significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace avcapture {

struct TTestPattern {
  static constexpr int kCounterBits = 16;
  static constexpr int kCounterRows = 16;
  static constexpr uint8_t kLumaOn = 235;
  static constexpr uint8_t kLumaOff = 16;

  // The width of one counter block: the row of blocks spans at most the picture's width.
  static int counterBlockWidth(int width);
  // A frame of `width` (even) x `height` in rows of `bytesPerRow` bytes.
  static void draw(uint8_t* rows, size_t bytesPerRow, int width, int height, uint32_t frameNumber);
};

}  // namespace avcapture
