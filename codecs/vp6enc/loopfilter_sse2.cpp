// SSE2 block-edge filters of the loop-filtered prediction copy: the twelve pixel pairs across an
// edge filtered side by side in 16-bit lanes (the filter's sums stay within +-1024). Only the
// pixels the plain filters read and write are touched.
#include "vp6enc/x86variants.h"

#if defined(VP6ENC_X86)

#include <emmintrin.h>

#include <cstring>

#include "vp6enc/vp6tables.h"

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

inline __m128i Word(const uint8_t* p) {
  int32_t w;
  std::memcpy(&w, p, 4);
  return _mm_cvtsi32_si128(w);
}

inline void StoreWord(uint8_t* p, __m128i v) {
  const int32_t w = _mm_cvtsi128_si32(v);
  std::memcpy(p, &w, 4);
}

// The four pixels p[-2..1] of four lines: line i in bytes 4i..4i+3.
inline __m128i FourLines(const uint8_t* p, int lineLength) {
  p -= 2;
  const __m128i l01 = _mm_unpacklo_epi32(Word(p), Word(p + lineLength));
  const __m128i l23 = _mm_unpacklo_epi32(Word(p + 2 * lineLength), Word(p + 3 * lineLength));
  return _mm_unpacklo_epi64(l01, l23);
}

inline void StoreFourLines(uint8_t* p, int lineLength, __m128i lines) {
  p -= 2;
  StoreWord(p, lines);
  StoreWord(p + lineLength, _mm_srli_si128(lines, 4));
  StoreWord(p + 2 * lineLength, _mm_srli_si128(lines, 8));
  StoreWord(p + 3 * lineLength, _mm_srli_si128(lines, 12));
}

// Eight lines of four pixels (two four-line groups) to the pixel columns as bytes:
// `ab` holds a0..a7 then b0..b7, `cd` c0..c7 then d0..d7.
inline void ToColumns(__m128i first, __m128i second, __m128i* ab, __m128i* cd) {
  const __m128i t0 = _mm_unpacklo_epi8(first, second), t1 = _mm_unpackhi_epi8(first, second);
  const __m128i u0 = _mm_unpacklo_epi8(t0, t1), u1 = _mm_unpackhi_epi8(t0, t1);
  *ab = _mm_unpacklo_epi8(u0, u1);
  *cd = _mm_unpackhi_epi8(u0, u1);
}

inline void FromColumns(__m128i ab, __m128i cd, __m128i* first, __m128i* second) {
  const __m128i w0 = _mm_unpacklo_epi8(ab, cd), w1 = _mm_unpackhi_epi8(ab, cd);
  *first = _mm_unpacklo_epi8(w0, w1);
  *second = _mm_unpackhi_epi8(w0, w1);
}

// Filters eight lines given as two four-line groups, in place.
inline void FilterEightLines(__m128i* first, __m128i* second, __m128i limit, __m128i twiceLimit) {
  const __m128i zero = _mm_setzero_si128();
  __m128i ab, cd;
  ToColumns(*first, *second, &ab, &cd);
  __m128i b = _mm_unpackhi_epi8(ab, zero), c = _mm_unpacklo_epi8(cd, zero);
  EdgeFilter(_mm_unpacklo_epi8(ab, zero), &b, &c, _mm_unpackhi_epi8(cd, zero), limit, twiceLimit);
  // Packing with unsigned saturation is the clamp to 0..255.
  FromColumns(_mm_packus_epi16(_mm_unpacklo_epi8(ab, zero), b), _mm_packus_epi16(c, _mm_unpackhi_epi8(cd, zero)),
              first, second);
}

}  // namespace

void VP6_FilteringHoriz_12_SSE2(int limit, uint8_t* position, int lineLength) {
  const __m128i l = _mm_set1_epi16(static_cast<int16_t>(limit)), twice = _mm_set1_epi16(static_cast<int16_t>(2 * limit));
  __m128i g0 = FourLines(position, lineLength);
  __m128i g1 = FourLines(position + 4 * lineLength, lineLength);
  __m128i g2 = FourLines(position + 8 * lineLength, lineLength);
  __m128i unused = _mm_setzero_si128();
  FilterEightLines(&g0, &g1, l, twice);
  FilterEightLines(&g2, &unused, l, twice);
  StoreFourLines(position, lineLength, g0);
  StoreFourLines(position + 4 * lineLength, lineLength, g1);
  StoreFourLines(position + 8 * lineLength, lineLength, g2);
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

uint8_t* VP6_PredictFiltered_SSE2(const uint8_t* position, int lineLength, int xi, int yi, int q, uint8_t* temp) {
  const uint8_t* origin = position + (yi - 2) * lineLength + (xi - 2);
  for (int line = 0; line < 12; ++line) {
    // Twelve source bytes read, as in the plain copy; whole 16-byte lines stored, so that the
    // filters' loads are served from one store each.
    const uint8_t* s = origin + line * lineLength;
    int32_t tail;
    std::memcpy(&tail, s + 8, 4);
    const __m128i bytes = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)), _mm_cvtsi32_si128(tail));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(temp + line * 16), bytes);
  }
  const int limit = VP6_LoopFilterLimitValues[q];
  if (xi & 7) {
    VP6_FilteringHoriz_12_SSE2(limit, temp + 2 + ((-xi) & 7), 16);
  }
  if (yi & 7) {
    VP6_FilteringVert_12_SSE2(limit, temp + 16 * (2 + ((-yi) & 7)), 16);
  }
  return temp + 2 * 16 + 2;
}

}  // namespace vp6enc

#endif
