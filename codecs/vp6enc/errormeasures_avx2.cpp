// AVX2 variance error, two 8-pixel rows per register as 16-bit lanes, and runs of SADs at eight
// neighbouring positions from multiple SADs of 4-pixel groups.
#include "vp6enc/x86sad.h"
#include "vp6enc/x86variance.h"

#if defined(VP6ENC_X86)

#include <immintrin.h>

#define VP6ENC_AVX2 __attribute__((target("avx2")))

namespace vp6enc {

namespace {

VP6ENC_AVX2 inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Multiple-SAD selectors, low lane in bits 0..2 and high lane in bits 3..5: bits 0..1 name the
// source's 4-byte group, bit 2 starts the reference window 4 bytes further.
constexpr int Windows(int lowGroup, int lowOffset, int highGroup, int highOffset) {
  return lowGroup | (lowOffset / 4) << 2 | highGroup << 3 | (highOffset / 4) << 5;
}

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
    total = _mm256_add_epi16(total, _mm256_mpsadbw_epu8(reference, source, Windows(0, 0, 1, 4)));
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
    total = _mm256_add_epi16(total, _mm256_mpsadbw_epu8(reference, source, Windows(0, 0, 2, 0)));
    total = _mm256_add_epi16(total, _mm256_mpsadbw_epu8(reference, source, Windows(1, 4, 3, 4)));
  }
  StoreRun(total, sads);
}

VP6ENC_AVX2 uint32_t GetInterErr_AVX2(const uint8_t* s, int ss, const uint8_t* r, int rs) {
  __m128i source[4], reference[4];
  LoadRowPairs(s, ss, source);
  LoadRowPairs(r, rs, reference);
  return InterErrOfRowPairs(source, reference);
}

}  // namespace vp6enc

#endif
