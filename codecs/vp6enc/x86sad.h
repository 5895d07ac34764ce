// The SSE2 SAD pieces shared by the variants: the plain SADs stop as soon as the running sum
// passes the limit and return that partial sum; these sum everything at once and, only when the
// total is over the limit, replay the same stopping points on the per-row sums.
#pragma once

#include "vp6enc/x86variants.h"

#if defined(VP6ENC_X86)

#include <emmintrin.h>

#include <cstdint>

namespace vp6enc {

// Rows r and r + 1 of an 8-wide block in one register (r in the low half).
__attribute__((always_inline)) inline __m128i TwoRows(const uint8_t* p, int stride) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride)));
}

// The eight rows of an 8x8 block as four row pairs.
__attribute__((always_inline)) inline void LoadRowPairs(const uint8_t* p, int stride, __m128i* pairs) {
  for (int k = 0; k < 4; ++k) pairs[k] = TwoRows(p + 2 * k * stride, stride);
}

__attribute__((always_inline)) inline uint32_t HorizontalSum64(__m128i v) {
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v) + _mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
}

// Running sums of the eight 16-bit lanes, plus `carry` (the same value in every lane).
__attribute__((always_inline)) inline __m128i PrefixSums(__m128i v, __m128i carry) {
  v = _mm_add_epi16(v, _mm_slli_si128(v, 2));
  v = _mm_add_epi16(v, _mm_slli_si128(v, 4));
  v = _mm_add_epi16(v, _mm_slli_si128(v, 8));
  return _mm_add_epi16(v, carry);
}

// First position among `stops` (a bit per position) whose running sum passes `limit`; the last
// position when none does. The sums are unsigned 16-bit values and `limit` is below the last.
__attribute__((always_inline)) inline int FirstOver(const uint16_t* running, int count, uint32_t stops,
                                                   uint32_t limit) {
  const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  const __m128i bound = _mm_xor_si128(_mm_set1_epi16(static_cast<int16_t>(limit)), bias);
  uint32_t over = 0;
  for (int i = 0; i < count; i += 16) {
    const __m128i low = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(running + i)), bias);
    const __m128i high = i + 8 < count
                             ? _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(running + i + 8)), bias)
                             : bound;
    const __m128i passed = _mm_packs_epi16(_mm_cmpgt_epi16(low, bound), _mm_cmpgt_epi16(high, bound));
    over |= static_cast<uint32_t>(_mm_movemask_epi8(passed)) << i;
  }
  over &= stops;
  return over ? __builtin_ctz(over) : count - 1;
}

// SAD of an 8x8 block given as four registers of two rows each (rows 2k in the low half, 2k + 1
// in the high half), stopping where the plain version stops.
__attribute__((always_inline)) inline uint32_t SadOfRowPairs(const __m128i* source, const __m128i* reference,
                                                             uint32_t limit) {
  const __m128i rows01 = _mm_sad_epu8(source[0], reference[0]);
  const __m128i rows23 = _mm_sad_epu8(source[1], reference[1]);
  const __m128i rows45 = _mm_sad_epu8(source[2], reference[2]);
  const __m128i rows67 = _mm_sad_epu8(source[3], reference[3]);
  const uint32_t sum =
      HorizontalSum64(_mm_add_epi64(_mm_add_epi64(rows01, rows23), _mm_add_epi64(rows45, rows67)));
  if (sum <= limit) return sum;
  // The plain version stops after the first row that takes the running sum past the limit.
  const __m128i perRow = _mm_packs_epi32(_mm_packs_epi32(rows01, rows23), _mm_packs_epi32(rows45, rows67));
  uint16_t running[8];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(running), PrefixSums(perRow, _mm_setzero_si128()));
  return running[FirstOver(running, 8, 0xFFFF, limit)];
}

}  // namespace vp6enc

#endif
