// Pieces shared by the x86-64 variants: the 8x8 transpose of 16-bit values and the byte
// shuffles between scan and raster order.
#pragma once

#include "vp6enc/x86variants.h"

#if defined(VP6ENC_X86)

#include <emmintrin.h>

#include <cstdint>

namespace vp6enc {

// Row i of `out` is column i of `in`.
__attribute__((always_inline)) inline void Transpose8x8(const __m128i* in, __m128i* out) {
  const __m128i a0 = _mm_unpacklo_epi16(in[0], in[1]), a1 = _mm_unpackhi_epi16(in[0], in[1]);
  const __m128i a2 = _mm_unpacklo_epi16(in[2], in[3]), a3 = _mm_unpackhi_epi16(in[2], in[3]);
  const __m128i a4 = _mm_unpacklo_epi16(in[4], in[5]), a5 = _mm_unpackhi_epi16(in[4], in[5]);
  const __m128i a6 = _mm_unpacklo_epi16(in[6], in[7]), a7 = _mm_unpackhi_epi16(in[6], in[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  out[0] = _mm_unpacklo_epi64(b0, b4);
  out[1] = _mm_unpackhi_epi64(b0, b4);
  out[2] = _mm_unpacklo_epi64(b1, b5);
  out[3] = _mm_unpackhi_epi64(b1, b5);
  out[4] = _mm_unpacklo_epi64(b2, b6);
  out[5] = _mm_unpackhi_epi64(b2, b6);
  out[6] = _mm_unpacklo_epi64(b3, b7);
  out[7] = _mm_unpackhi_epi64(b3, b7);
}

// Byte shuffles (for 256-bit shuffles of a register copied into both halves) that move the 64
// 16-bit values of a block between scan and raster order: outputs 2p (low half) and 2p + 1
// (high half) take from source register j the bytes of masks[p][j]; bit j of sources[p] says
// whether they take any.
struct OrderShuffles {
  alignas(32) uint8_t masks[4][8][32];
  uint8_t sources[4];
};
// Scan-order sources to raster-order outputs, and the other way round; built at library start
// (the transforms look them up for every block).
extern const OrderShuffles kScanToRasterShuffles;
extern const OrderShuffles kRasterToScanShuffles;
inline const OrderShuffles& ScanOrderShuffles(bool toRaster) {
  return toRaster ? kScanToRasterShuffles : kRasterToScanShuffles;
}

}  // namespace vp6enc

#endif
