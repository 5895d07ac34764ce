// AVX2 variance error, two 8-pixel rows per register as 16-bit lanes, and runs of SADs at eight
// neighbouring positions from multiple SADs of 4-pixel groups.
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

VP6ENC_AVX2 inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Multiple-SAD selectors, low lane in bits 0..2 and high lane in bits 3..5: bits 0..1 name the
// source's 4-byte group, bit 2 starts the reference window 4 bytes further.
constexpr int Windows(int lowGroup, int lowOffset, int highGroup, int highOffset) {
  return lowGroup | (lowOffset / 4) << 2 | highGroup << 3 | (highOffset / 4) << 5;
}
// The selectors as constants: the instruction takes an immediate, and an unoptimised build
// folds a constexpr call only where a constant is required.
constexpr int kRunWindows = Windows(0, 0, 1, 4);
constexpr int kRun16FirstWindows = Windows(0, 0, 2, 0);
constexpr int kRun16SecondWindows = Windows(1, 4, 3, 4);

// Eight 16-bit SADs (no more than 16 x 16 x 255, within 16 bits) widened into `sads`.
VP6ENC_AVX2 inline void StoreRun(__m256i laneSums, uint32_t* sads) {
  const __m128i sums = _mm_add_epi16(_mm256_castsi256_si128(laneSums), _mm256_extracti128_si256(laneSums, 1));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(sads), _mm256_cvtepu16_epi32(sums));
}

}  // namespace

// Per row: the low lane sums the left four pixels, the high lane the next four (at a window 4
// bytes further), for the eight positions at once.
VP6ENC_AVX2 void GetSumAbsDiffsRun_AVX2(const uint8_t* s, int ss, const uint8_t* r, int rs, uint32_t* sads) {
  __m256i total = _mm256_setzero_si256();
  for (int row = 0; row < 8; ++row) {
    const __m256i reference = _mm256_broadcastsi128_si256(Load16(r + row * rs));
    const __m256i source =
        _mm256_broadcastsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + row * ss)));
    total = _mm256_add_epi16(total, _mm256_mpsadbw_epu8(reference, source, kRunWindows));
  }
  StoreRun(total, sads);
}

// Per row: the low lane holds the reference from r, the high lane from r + 8; together they sum
// the four 4-pixel groups of a 16-pixel row in two instructions.
VP6ENC_AVX2 void GetSumAbsDiffsRun16_AVX2(const uint8_t* s, int ss, const uint8_t* r, int rs, uint32_t* sads) {
  __m256i total = _mm256_setzero_si256();
  for (int row = 0; row < 16; ++row) {
    const uint8_t* line = r + row * rs;
    const __m256i reference = _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(line)), Load16(line + 8), 1);
    const __m256i source = _mm256_broadcastsi128_si256(Load16(s + row * ss));
    total = _mm256_add_epi16(total, _mm256_mpsadbw_epu8(reference, source, kRun16FirstWindows));
    total = _mm256_add_epi16(total, _mm256_mpsadbw_epu8(reference, source, kRun16SecondWindows));
  }
  StoreRun(total, sads);
}

VP6ENC_AVX2 uint32_t GetInterErr_AVX2(const uint8_t* s, int ss, const uint8_t* r, int rs) {
  __m256i sum = _mm256_setzero_si256();      // 16-bit lanes: at most 4 rows x 255
  __m256i squares = _mm256_setzero_si256();  // 32-bit lanes
#pragma GCC unroll 4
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
