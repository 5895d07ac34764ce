// SSE2 block-edge filters of the loop-filtered prediction copy: the twelve pixel pairs across an
// edge filtered side by side in 16-bit lanes (the filter's sums stay within +-1024). Only the
// pixels the plain filters read and write are touched.
#include "vp6enc/x86variants.h"

#if defined(VP6ENC_X86)

#include <emmintrin.h>

#include <cstring>

namespace vp6enc {

namespace {

inline __m128i Pixels8(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

inline __m128i Pixels4(const uint8_t* p) {
  int32_t word;
  std::memcpy(&word, p, 4);
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), _mm_setzero_si128());
}

inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v)); }

inline void Store4(uint8_t* p, __m128i v) {
  const int32_t word = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
  std::memcpy(p, &word, 4);
}

// Pixels a b | c d across the edge: b and c move by the limited correction.
inline void EdgeFilter(__m128i a, __m128i* b, __m128i* c, __m128i d, __m128i limit, __m128i twiceLimit) {
  const __m128i three = _mm_set1_epi16(3), four = _mm_set1_epi16(4);
  __m128i v = _mm_add_epi16(_mm_sub_epi16(a, d), _mm_mullo_epi16(three, _mm_sub_epi16(*c, *b)));
  v = _mm_srai_epi16(_mm_add_epi16(v, four), 3);
  const __m128i negative = _mm_srai_epi16(v, 15);
  const __m128i m = _mm_sub_epi16(_mm_xor_si128(v, negative), negative);
  // Between the limit and twice the limit the correction folds back towards 0, with v's sign.
  const __m128i folded = _mm_sub_epi16(twiceLimit, m);
  const __m128i signedFolded = _mm_sub_epi16(_mm_xor_si128(folded, negative), negative);
  const __m128i atLimit = _mm_cmpgt_epi16(m, _mm_sub_epi16(limit, _mm_set1_epi16(1)));
  const __m128i atTwice = _mm_cmpgt_epi16(m, _mm_sub_epi16(twiceLimit, _mm_set1_epi16(1)));
  v = _mm_or_si128(_mm_and_si128(atLimit, signedFolded), _mm_andnot_si128(atLimit, v));
  v = _mm_andnot_si128(atTwice, v);
  *b = _mm_add_epi16(*b, v);
  *c = _mm_sub_epi16(*c, v);
}

// The four pixels p[-2..1] of four lines, as 32-bit lanes.
inline __m128i FourLines(const uint8_t* p, int lineLength) {
  int32_t w[4];
  for (int i = 0; i < 4; ++i) std::memcpy(&w[i], p + i * lineLength - 2, 4);
  return _mm_set_epi32(w[3], w[2], w[1], w[0]);
}

inline __m128i Byte(__m128i words, int index) {
  return _mm_and_si128(_mm_srli_epi32(words, 8 * index), _mm_set1_epi32(0xFF));
}

// Byte `index` of the 32-bit lanes of two four-line groups, as eight 16-bit lanes.
inline __m128i Column(__m128i first, __m128i second, int index) {
  return _mm_packs_epi32(Byte(first, index), Byte(second, index));
}

inline void StoreFourLines(uint8_t* p, int lineLength, __m128i words, __m128i b, __m128i c) {
  // b and c (0..255 after the clamp) go back into bytes 1 and 2 of each line's word.
  const __m128i kept = _mm_and_si128(words, _mm_set1_epi32(static_cast<int32_t>(0xFF0000FFu)));
  const __m128i merged = _mm_or_si128(kept, _mm_or_si128(_mm_slli_epi32(b, 8), _mm_slli_epi32(c, 16)));
  int32_t w[4];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(w), merged);
  for (int i = 0; i < 4; ++i) std::memcpy(p + i * lineLength - 2, &w[i], 4);
}

inline __m128i Clamp255(__m128i v) {
  return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255));
}

}  // namespace

void VP6_FilteringHoriz_12_SSE2(int limit, uint8_t* position, int lineLength) {
  const __m128i l = _mm_set1_epi16(static_cast<int16_t>(limit)), twice = _mm_set1_epi16(static_cast<int16_t>(2 * limit));
  const __m128i zero = _mm_setzero_si128();
  const __m128i g0 = FourLines(position, lineLength);
  const __m128i g1 = FourLines(position + 4 * lineLength, lineLength);
  const __m128i g2 = FourLines(position + 8 * lineLength, lineLength);
  // Lines 0..7, then lines 8..11 in the low lanes.
  __m128i b = Column(g0, g1, 1), c = Column(g0, g1, 2);
  EdgeFilter(Column(g0, g1, 0), &b, &c, Column(g0, g1, 3), l, twice);
  b = Clamp255(b);
  c = Clamp255(c);
  __m128i b2 = Column(g2, zero, 1), c2 = Column(g2, zero, 2);
  EdgeFilter(Column(g2, zero, 0), &b2, &c2, Column(g2, zero, 3), l, twice);
  b2 = Clamp255(b2);
  c2 = Clamp255(c2);
  StoreFourLines(position, lineLength, g0, _mm_unpacklo_epi16(b, zero), _mm_unpacklo_epi16(c, zero));
  StoreFourLines(position + 4 * lineLength, lineLength, g1, _mm_unpackhi_epi16(b, zero), _mm_unpackhi_epi16(c, zero));
  StoreFourLines(position + 8 * lineLength, lineLength, g2, _mm_unpacklo_epi16(b2, zero), _mm_unpacklo_epi16(c2, zero));
}

void VP6_FilteringVert_12_SSE2(int limit, uint8_t* position, int lineLength) {
  const __m128i l = _mm_set1_epi16(static_cast<int16_t>(limit)), twice = _mm_set1_epi16(static_cast<int16_t>(2 * limit));
  uint8_t* above = position - lineLength;
  __m128i b = Pixels8(above), c = Pixels8(position);
  EdgeFilter(Pixels8(position - 2 * lineLength), &b, &c, Pixels8(position + lineLength), l, twice);
  __m128i b2 = Pixels4(above + 8), c2 = Pixels4(position + 8);
  EdgeFilter(Pixels4(position - 2 * lineLength + 8), &b2, &c2, Pixels4(position + lineLength + 8), l, twice);
  Store8(above, b);
  Store8(position, c);
  Store4(above + 8, b2);
  Store4(position + 8, c2);
}

}  // namespace vp6enc

#endif
