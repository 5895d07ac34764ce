#include "vp6enc/x86simd.h"

#if defined(VP6ENC_X86)

#include "vp6enc/vp6tables.h"

namespace vp6enc {

namespace {

OrderShuffles MakeShuffles(bool toRaster) {
  OrderShuffles t{};
  for (auto& pair : t.masks) {
    for (auto& source : pair) {
      for (auto& byte : source) byte = 0x80;
    }
  }
  for (int i = 0; i < 64; ++i) {
    const int raster = dequant_index[i];
    const int from = toRaster ? i : raster, to = toRaster ? raster : i;
    const int source = from / 8, lane = from % 8, target = to / 8, position = to % 8;
    uint8_t* mask = t.masks[target / 2][source] + 16 * (target % 2) + 2 * position;
    mask[0] = static_cast<uint8_t>(2 * lane);
    mask[1] = static_cast<uint8_t>(2 * lane + 1);
    t.sources[target / 2] = static_cast<uint8_t>(t.sources[target / 2] | (1 << source));
  }
  return t;
}

}  // namespace

const OrderShuffles kScanToRasterShuffles = MakeShuffles(true);
const OrderShuffles kRasterToScanShuffles = MakeShuffles(false);

}  // namespace vp6enc

#endif
