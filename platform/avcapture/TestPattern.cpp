#include "avcapture/TestPattern.h"

#include <array>

namespace avcapture {
namespace {

struct TYCbCr {
  uint8_t y, cb, cr;
};

// White, yellow, cyan, green, magenta, red, blue, black in studio-range BT.601.
constexpr std::array<TYCbCr, 8> kBars = {TYCbCr{235, 128, 128}, TYCbCr{210, 16, 146}, TYCbCr{170, 166, 16},
                                         TYCbCr{145, 54, 34},   TYCbCr{106, 202, 222}, TYCbCr{81, 90, 240},
                                         TYCbCr{41, 240, 110},  TYCbCr{16, 128, 128}};
constexpr int kPixelsPerMacropixel = 2;
constexpr int kBytesPerMacropixel = 4;
constexpr uint8_t kNeutralChroma = 128;

}  // namespace

int TTestPattern::counterBlockWidth(int width) {
  const int block = width / kCounterBits;
  return block - block % kPixelsPerMacropixel;
}

void TTestPattern::draw(uint8_t* rows, size_t bytesPerRow, int width, int height, uint32_t frameNumber) {
  const int barWidth = (width + static_cast<int>(kBars.size()) - 1) / static_cast<int>(kBars.size());
  const int block = counterBlockWidth(width);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = rows + static_cast<size_t>(y) * bytesPerRow;
    for (int x = 0; x + 1 < width; x += kPixelsPerMacropixel) {
      TYCbCr colour = kBars[static_cast<size_t>(x / barWidth)];
      if (y < kCounterRows && block > 0 && x < block * kCounterBits) {
        const int bit = kCounterBits - 1 - x / block;
        colour = {((frameNumber >> bit) & 1) != 0 ? kLumaOn : kLumaOff, kNeutralChroma, kNeutralChroma};
      }
      uint8_t* p = row + static_cast<size_t>(x / kPixelsPerMacropixel) * kBytesPerMacropixel;
      p[0] = colour.cb;
      p[1] = colour.y;
      p[2] = colour.cr;
      p[3] = colour.y;
    }
  }
}

}  // namespace avcapture
