// AVX2 loop-filtered prediction copy: each edge's twelve pixel pairs are filtered at once in the
// sixteen 16-bit lanes of one register (the filter's sums stay within +-1024), where SSE2 takes
// two passes; the filters are inline in the copy. Only the pixels the plain filters read and
// write are touched.
#include "vp6enc/x86variants.h"

#if defined(VP6ENC_X86)

#include <immintrin.h>

#include <cstring>

#include "vp6enc/vp6tables.h"

#define VP6ENC_AVX2 __attribute__((target("avx2")))

namespace vp6enc {

namespace {

constexpr int kCopyLines = 12;
constexpr int kCopyLine = 16;  // line length of the copy

// Pixels a b | c d across the edge: b and c move by the limited correction.
VP6ENC_AVX2 inline void EdgeFilter(__m256i a, __m256i* b, __m256i* c, __m256i d, __m256i limit, __m256i twiceLimit) {
  const __m256i three = _mm256_set1_epi16(3), four = _mm256_set1_epi16(4);
  __m256i v = _mm256_add_epi16(_mm256_sub_epi16(a, d), _mm256_mullo_epi16(three, _mm256_sub_epi16(*c, *b)));
  v = _mm256_srai_epi16(_mm256_add_epi16(v, four), 3);
  const __m256i m = _mm256_abs_epi16(v);
  // Between the limit and twice the limit the correction folds back towards 0, with v's sign.
  const __m256i folded = _mm256_sign_epi16(_mm256_sub_epi16(twiceLimit, m), v);
  const __m256i atLimit = _mm256_cmpgt_epi16(limit, m);
  const __m256i belowTwice = _mm256_cmpgt_epi16(twiceLimit, m);
  v = _mm256_and_si256(_mm256_blendv_epi8(folded, v, atLimit), belowTwice);
  *b = _mm256_add_epi16(*b, v);
  *c = _mm256_sub_epi16(*c, v);
}

VP6ENC_AVX2 inline __m128i Word(const uint8_t* p) {
  int32_t w;
  std::memcpy(&w, p, 4);
  return _mm_cvtsi32_si128(w);
}

// The four bytes at p of lines 0..3, regrouped by column: four bytes of column 0, then 1, 2, 3.
VP6ENC_AVX2 inline __m128i FourLinesByColumn(const uint8_t* p) {
  const __m128i byColumn = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m128i lines = _mm_unpacklo_epi64(_mm_unpacklo_epi32(Word(p), Word(p + kCopyLine)),
                                           _mm_unpacklo_epi32(Word(p + 2 * kCopyLine), Word(p + 3 * kCopyLine)));
  return _mm_shuffle_epi8(lines, byColumn);
}

VP6ENC_AVX2 inline void StorePair(uint8_t* p, int pair) {
  const uint16_t v = static_cast<uint16_t>(pair);
  std::memcpy(p, &v, 2);
}

// The vertical edge before `position` on the twelve lines of the copy.
VP6ENC_AVX2 inline void FilterColumnEdge(uint8_t* position, __m256i limit, __m256i twiceLimit) {
  uint8_t* p = position - 2;
  const __m128i g0 = FourLinesByColumn(p), g1 = FourLinesByColumn(p + 4 * kCopyLine);
  const __m128i g2 = FourLinesByColumn(p + 8 * kCopyLine);
  // Columns of lines 0..7, then each column's lines 8..11 after them.
  const __m128i ab = _mm_unpacklo_epi32(g0, g1), cd = _mm_unpackhi_epi32(g0, g1);
  const __m256i a = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(ab, g2));
  __m256i b = _mm256_cvtepu8_epi16(_mm_unpackhi_epi64(ab, _mm_slli_si128(g2, 4)));
  __m256i c = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(cd, _mm_srli_si128(g2, 8)));
  const __m256i d = _mm256_cvtepu8_epi16(_mm_unpackhi_epi64(cd, _mm_srli_si128(g2, 4)));
  EdgeFilter(a, &b, &c, d, limit, twiceLimit);
  // Packing with unsigned saturation is the clamp to 0..255: b0..7 c0..7 | b8..15 c8..15.
  const __m256i packed = _mm256_packus_epi16(b, c);
  const __m128i low = _mm256_castsi256_si128(packed), high = _mm256_extracti128_si256(packed, 1);
  const __m128i pairs = _mm_unpacklo_epi8(low, _mm_srli_si128(low, 8));
  const __m128i pairsHigh = _mm_unpacklo_epi8(high, _mm_srli_si128(high, 8));
  uint8_t* q = position - 1;
  StorePair(q, _mm_extract_epi16(pairs, 0));
  StorePair(q + kCopyLine, _mm_extract_epi16(pairs, 1));
  StorePair(q + 2 * kCopyLine, _mm_extract_epi16(pairs, 2));
  StorePair(q + 3 * kCopyLine, _mm_extract_epi16(pairs, 3));
  StorePair(q + 4 * kCopyLine, _mm_extract_epi16(pairs, 4));
  StorePair(q + 5 * kCopyLine, _mm_extract_epi16(pairs, 5));
  StorePair(q + 6 * kCopyLine, _mm_extract_epi16(pairs, 6));
  StorePair(q + 7 * kCopyLine, _mm_extract_epi16(pairs, 7));
  StorePair(q + 8 * kCopyLine, _mm_extract_epi16(pairsHigh, 0));
  StorePair(q + 9 * kCopyLine, _mm_extract_epi16(pairsHigh, 1));
  StorePair(q + 10 * kCopyLine, _mm_extract_epi16(pairsHigh, 2));
  StorePair(q + 11 * kCopyLine, _mm_extract_epi16(pairsHigh, 3));
}

// Twelve pixels of a copy line widened; its last four bytes, which the copy also stores, are
// read but never written back.
VP6ENC_AVX2 inline __m256i CopyLine(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

VP6ENC_AVX2 inline void StoreTwelve(uint8_t* p, __m256i v) {
  const __m128i bytes = _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), bytes);
  const int32_t tail = _mm_extract_epi32(bytes, 2);
  std::memcpy(p + 8, &tail, 4);
}

// The horizontal edge above `position` on the twelve columns of the copy.
VP6ENC_AVX2 inline void FilterLineEdge(uint8_t* position, __m256i limit, __m256i twiceLimit) {
  __m256i b = CopyLine(position - kCopyLine), c = CopyLine(position);
  EdgeFilter(CopyLine(position - 2 * kCopyLine), &b, &c, CopyLine(position + kCopyLine), limit, twiceLimit);
  StoreTwelve(position - kCopyLine, b);
  StoreTwelve(position, c);
}

}  // namespace

VP6ENC_AVX2 uint8_t* VP6_PredictFiltered_AVX2(const uint8_t* position, int lineLength, int xi, int yi, int q,
                                              uint8_t* temp) {
  const uint8_t* origin = position + (yi - 2) * lineLength + (xi - 2);
  // Twelve source bytes read by one masked load, as in the plain copy (the masked-off word is
  // never touched); whole lines stored, their last four bytes 0.
  const __m128i twelveBytes = _mm_setr_epi32(-1, -1, -1, 0);
#pragma GCC unroll 12
  for (int line = 0; line < kCopyLines; ++line) {
    const int* s = reinterpret_cast<const int*>(origin + line * lineLength);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(temp + line * kCopyLine), _mm_maskload_epi32(s, twelveBytes));
  }
  const int limit = VP6_LoopFilterLimitValues[q];
  const __m256i l = _mm256_set1_epi16(static_cast<int16_t>(limit));
  const __m256i twice = _mm256_set1_epi16(static_cast<int16_t>(2 * limit));
  if (xi & 7) {
    FilterColumnEdge(temp + 2 + ((-xi) & 7), l, twice);
  }
  if (yi & 7) {
    FilterLineEdge(temp + kCopyLine * (2 + ((-yi) & 7)), l, twice);
  }
  return temp + 2 * kCopyLine + 2;
}

}  // namespace vp6enc

#endif
