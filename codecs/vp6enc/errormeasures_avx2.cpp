// AVX2 variance error: two 8-pixel rows per register as 16-bit lanes.
#include "vp6enc/x86variants.h"

#if defined(VP6ENC_X86)

#include <immintrin.h>

#define VP6ENC_AVX2 __attribute__((target("avx2")))

namespace vp6enc {

namespace {

VP6ENC_AVX2 inline __m256i TwoRows(const uint8_t* p, int stride) {
  const __m128i rows = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride)));
  return _mm256_cvtepu8_epi16(rows);
}

VP6ENC_AVX2 inline int32_t HorizontalSum32(__m256i v) {
  __m128i x = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  x = _mm_add_epi32(x, _mm_srli_si128(x, 8));
  x = _mm_add_epi32(x, _mm_srli_si128(x, 4));
  return _mm_cvtsi128_si32(x);
}

}  // namespace

VP6ENC_AVX2 uint32_t GetInterErr_AVX2(const uint8_t* s, int ss, const uint8_t* r, int rs) {
  __m256i sum = _mm256_setzero_si256();      // 16-bit lanes: at most 4 rows x 255
  __m256i squares = _mm256_setzero_si256();  // 32-bit lanes
  for (int row = 0; row < 8; row += 2) {
    const __m256i d = _mm256_sub_epi16(TwoRows(s + row * ss, ss), TwoRows(r + row * rs, rs));
    sum = _mm256_add_epi16(sum, d);
    squares = _mm256_add_epi32(squares, _mm256_madd_epi16(d, d));
  }
  const int32_t total = HorizontalSum32(_mm256_madd_epi16(sum, _mm256_set1_epi16(1)));
  const uint32_t squareSum = static_cast<uint32_t>(HorizontalSum32(squares));
  return 64 * squareSum - static_cast<uint32_t>(total * total);
}

}  // namespace vp6enc

#endif
