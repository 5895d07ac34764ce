#include "avcapture/testing/PatternReader.h"

namespace avcapture {

std::optional<uint32_t> readFrameCounter(const std::byte* bgra, size_t stride, int width) {
  constexpr int kMargin = 3;  // pixels and rows kept off the block edges, blurred by coding
  constexpr int kDark = 80;
  constexpr int kLight = 170;
  const int block = TTestPattern::counterBlockWidth(width);
  if (bgra == nullptr || block <= 2 * kMargin) return std::nullopt;
  uint32_t value = 0;
  for (int bit = 0; bit < TTestPattern::kCounterBits; ++bit) {
    long sum = 0, count = 0;
    for (int y = kMargin; y < TTestPattern::kCounterRows - kMargin; ++y) {
      for (int x = bit * block + kMargin; x < (bit + 1) * block - kMargin; ++x) {
        const std::byte* p = bgra + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
        sum += std::to_integer<int>(p[1]);
        ++count;
      }
    }
    const long mean = sum / count;
    if (mean > kDark && mean < kLight) return std::nullopt;
    value = (value << 1) | (mean >= kLight ? 1u : 0u);
  }
  return value;
}

}  // namespace avcapture
