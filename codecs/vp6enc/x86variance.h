// The AVX2 variance error of an 8x8 block, shared by the AVX2 variants: two 8-pixel rows per
// register as 16-bit lanes.
#pragma once

#include "vp6enc/x86variants.h"

#if defined(VP6ENC_X86)

#include <immintrin.h>

#include <cstdint>

namespace vp6enc {

__attribute__((target("avx2"), always_inline)) inline int32_t HorizontalSum32(__m256i v) {
  __m128i x = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  x = _mm_add_epi32(x, _mm_srli_si128(x, 8));
  x = _mm_add_epi32(x, _mm_srli_si128(x, 4));
  return _mm_cvtsi128_si32(x);
}

// 64 x the sum of squared differences minus the squared sum of differences, from four row pairs
// (rows 2k in the low half, 2k + 1 in the high half) of source and reference bytes.
__attribute__((target("avx2"), always_inline)) inline uint32_t InterErrOfRowPairs(const __m128i* source,
                                                                                const __m128i* reference) {
  __m256i sum = _mm256_setzero_si256();      // 16-bit lanes: at most 4 rows x 255
  __m256i squares = _mm256_setzero_si256();  // 32-bit lanes
  for (int k = 0; k < 4; ++k) {
    const __m256i d = _mm256_sub_epi16(_mm256_cvtepu8_epi16(source[k]), _mm256_cvtepu8_epi16(reference[k]));
    sum = _mm256_add_epi16(sum, d);
    squares = _mm256_add_epi32(squares, _mm256_madd_epi16(d, d));
  }
  const int32_t total = HorizontalSum32(_mm256_madd_epi16(sum, _mm256_set1_epi16(1)));
  const uint32_t squareSum = static_cast<uint32_t>(HorizontalSum32(squares));
  return 64 * squareSum - static_cast<uint32_t>(total * total);
}

}  // namespace vp6enc

#endif
