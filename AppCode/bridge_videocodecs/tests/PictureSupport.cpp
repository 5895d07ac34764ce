#include "PictureSupport.h"

#include <cmath>
#include <limits>

namespace picture {

const std::array<Rgb, 8> kBars = {Rgb{235, 235, 235}, Rgb{235, 235, 16}, Rgb{16, 235, 235}, Rgb{16, 235, 16},
                                  Rgb{235, 16, 235},  Rgb{235, 16, 16},  Rgb{16, 16, 235},  Rgb{16, 16, 16}};

size_t rgbStride(int width) { return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}; }

Rgb barAt(int width, int x, int shift) {
  const int barWidth = (width + static_cast<int>(kBars.size()) - 1) / static_cast<int>(kBars.size());
  return kBars[static_cast<size_t>(((x + shift) % width) / barWidth)];
}

std::vector<std::byte> colourBars(int width, int height, int shift) {
  std::vector<std::byte> rows(rgbStride(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The bottom quarter runs the bars the other way, so that a picture upside down differs.
      const Rgb c = y < height - height / 4 ? barAt(width, x, shift) : barAt(width, width - 1 - x, shift);
      for (size_t k = 0; k < 3; ++k) rows[static_cast<size_t>(y) * rgbStride(width) + static_cast<size_t>(x) * 3 + k] = std::byte{c[k]};
    }
  }
  return rows;
}

Rgb pixel(const CMemoryBitmap& decoded, int x, int y) {
  const std::byte* p = decoded.rawBuffer().first + static_cast<size_t>(y) * decoded.stride() + static_cast<size_t>(x) * 4;
  return {std::to_integer<uint8_t>(p[2]), std::to_integer<uint8_t>(p[1]), std::to_integer<uint8_t>(p[0])};
}

double psnr(const CMemoryBitmap& decoded, const std::vector<std::byte>& source, int sourceWidth) {
  double squares = 0;
  size_t count = 0;
  for (long y = 0; y < decoded.size().cy; ++y) {
    for (long x = 0; x < decoded.size().cx; ++x) {
      const Rgb got = pixel(decoded, static_cast<int>(x), static_cast<int>(y));
      for (size_t k = 0; k < 3; ++k) {
        const int want = std::to_integer<int>(source[static_cast<size_t>(y) * rgbStride(sourceWidth) + static_cast<size_t>(x) * 3 + k]);
        const double d = got[k] - want;
        squares += d * d;
        ++count;
      }
    }
  }
  if (count == 0) return 0;
  const double mse = squares / static_cast<double>(count);
  if (mse == 0) return std::numeric_limits<double>::infinity();
  return 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace picture
