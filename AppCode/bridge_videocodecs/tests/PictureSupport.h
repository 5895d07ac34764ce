// Test pictures and their comparison: vertical colour bars in 24-bit red-green-blue rows, and
// the PSNR of a decoded 32-bit blue-green-red-alpha bitmap against them.
#pragma once

#include "bridge_media/MemoryBitmap.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace picture {

using Rgb = std::array<uint8_t, 3>;

// White, yellow, cyan, green, magenta, red, blue, black.
extern const std::array<Rgb, 8> kBars;

// Rows padded to four bytes; the bars shift left by `shift` pixels; in the bottom quarter of the
// rows they run the other way.
std::vector<std::byte> colourBars(int width, int height, int shift = 0);
size_t rgbStride(int width);
Rgb barAt(int width, int x, int shift = 0);

// PSNR in dB of `decoded` (32-bit BGRA) against the 24-bit RGB `source` over its size.
double psnr(const CMemoryBitmap& decoded, const std::vector<std::byte>& source, int sourceWidth);
// The red, green and blue of one decoded pixel.
Rgb pixel(const CMemoryBitmap& decoded, int x, int y);

}  // namespace picture
