// SSE2 prediction error measures. The plain SADs stop as soon as the running sum passes the
// limit and return that partial sum; these sum everything at once and, only when the total is
// over the limit, replay the same stopping points on the per-row sums.
#include "vp6enc/x86variants.h"

#if defined(VP6ENC_X86)

#include <emmintrin.h>

#include <cstring>

namespace vp6enc {

namespace {

inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Rows r and r + 1 of an 8-wide block in one register (r in the low half).
inline __m128i TwoRows(const uint8_t* p, int stride) { return _mm_unpacklo_epi64(Load8(p), Load8(p + stride)); }

inline uint32_t HorizontalSum64(__m128i v) {
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v) + _mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
}

inline int32_t HorizontalSum32(__m128i v) {
  v = _mm_add_epi32(v, _mm_srli_si128(v, 8));
  v = _mm_add_epi32(v, _mm_srli_si128(v, 4));
  return _mm_cvtsi128_si32(v);
}

}  // namespace

uint32_t GetSumAbsDiffs_SSE2(const uint8_t* s, int ss, const uint8_t* r, int rs, uint32_t limit) {
  __m128i rows[4];
  __m128i total = _mm_setzero_si128();
  for (int i = 0; i < 4; ++i) {
    rows[i] = _mm_sad_epu8(TwoRows(s + 2 * i * ss, ss), TwoRows(r + 2 * i * rs, rs));
    total = _mm_add_epi64(total, rows[i]);
  }
  const uint32_t sum = HorizontalSum64(total);
  if (sum <= limit) return sum;
  uint64_t perRow[8];
  std::memcpy(perRow, rows, sizeof(perRow));
  uint32_t partial = 0;
  for (int row = 0; row < 8; ++row) {
    partial += static_cast<uint32_t>(perRow[row]);
    if (partial > limit) return partial;
  }
  return partial;
}

uint32_t GetSumAbsDiffs16_SSE2(const uint8_t* s, int ss, const uint8_t* r, int rs, uint32_t limit) {
  // Lane 0 of each row's sum is its left eight pixels, lane 1 its right eight.
  __m128i halves[16];
  __m128i total = _mm_setzero_si128();
  for (int row = 0; row < 16; ++row) {
    halves[row] = _mm_sad_epu8(Load16(s + row * ss), Load16(r + row * rs));
    total = _mm_add_epi64(total, halves[row]);
  }
  const uint32_t sum = HorizontalSum64(total);
  if (sum <= limit) return sum;
  uint64_t perHalf[32];
  std::memcpy(perHalf, halves, sizeof(perHalf));
  uint32_t partial = 0;
  for (int row = 0; row < 16; ++row) {
    partial += static_cast<uint32_t>(perHalf[2 * row]);
    if (partial > limit) return partial;
    partial += static_cast<uint32_t>(perHalf[2 * row + 1]);
    if (row == 7 && partial > limit) return partial;
  }
  return partial;
}

uint32_t GetInterErr_SSE2(const uint8_t* s, int ss, const uint8_t* r, int rs) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = zero;      // 16-bit lanes: at most 8 rows x 255
  __m128i squares = zero;  // 32-bit lanes
  for (int row = 0; row < 8; ++row) {
    const __m128i a = _mm_unpacklo_epi8(Load8(s + row * ss), zero);
    const __m128i b = _mm_unpacklo_epi8(Load8(r + row * rs), zero);
    const __m128i d = _mm_sub_epi16(a, b);
    sum = _mm_add_epi16(sum, d);
    squares = _mm_add_epi32(squares, _mm_madd_epi16(d, d));
  }
  const int32_t total = HorizontalSum32(_mm_madd_epi16(sum, _mm_set1_epi16(1)));
  const uint32_t squareSum = static_cast<uint32_t>(HorizontalSum32(squares));
  return 64 * squareSum - static_cast<uint32_t>(total * total);
}

uint32_t GetMBIntraError_SSE2(const CompressorInstance* cpi) {
  const __m128i zero = _mm_setzero_si128();
  uint32_t total = 0;
  for (int b = 0; b < 4; ++b) {
    const uint8_t* s = cpi->internal.y + cpi->blocks[b].srcOffset;
    const int ss = cpi->blocks[b].srcStride;
    __m128i sum = zero;
    __m128i squares = zero;
    for (int row = 0; row < 8; row += 2) {
      const __m128i pixels = TwoRows(s + row * ss, ss);
      sum = _mm_add_epi64(sum, _mm_sad_epu8(pixels, zero));
      const __m128i lo = _mm_unpacklo_epi8(pixels, zero);
      const __m128i hi = _mm_unpackhi_epi8(pixels, zero);
      squares = _mm_add_epi32(squares, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
    }
    const uint32_t pixelSum = HorizontalSum64(sum);
    total += 64 * static_cast<uint32_t>(HorizontalSum32(squares)) - pixelSum * pixelSum;
  }
  return total;
}

}  // namespace vp6enc

#endif
