// SSE2 prediction filters: the bilinear and four-tap filters of motion compensation, one 8-pixel
// row per register. Bilinear sums stay below 32768 and fit 16-bit lanes; four-tap sums are taken
// in 32 bits by multiply-add, as their negative taps can take them past 16 bits.
#include "vp6enc/x86variants.h"

#if defined(VP6ENC_X86)

#include <emmintrin.h>

#include "vp6enc/motionsearch.h"
#include "vp6enc/vp6tables.h"

namespace vp6enc {

namespace {

inline __m128i Load8(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

inline void Store(uint8_t* out, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
}
inline void Store(int16_t* out, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v); }

// (t0 a + t1 b + 64) >> 7 of pixels or first-pass values (0..255, t0 + t1 = 128).
inline __m128i Bilinear(__m128i a, __m128i b, __m128i t0, __m128i t1) {
  const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a, t0), _mm_mullo_epi16(b, t1));
  return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(64)), 7);
}

// Clamp255((t0 a + t1 b + t2 c + t3 d + 64) >> 7); `t01` and `t23` hold the tap pairs.
inline __m128i FourTap(__m128i a, __m128i b, __m128i c, __m128i d, __m128i t01, __m128i t23) {
  const __m128i round = _mm_set1_epi32(64);
  const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), t01),
                                   _mm_madd_epi16(_mm_unpacklo_epi16(c, d), t23));
  const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), t01),
                                   _mm_madd_epi16(_mm_unpackhi_epi16(c, d), t23));
  const __m128i v = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, round), 7),
                                    _mm_srai_epi32(_mm_add_epi32(hi, round), 7));
  return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255));
}

inline __m128i TapPair(const int16_t* t) {
  return _mm_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(t[0]) | (static_cast<uint32_t>(static_cast<uint16_t>(t[1])) << 16)));
}

template <typename Out>
void OneDimensional(const uint8_t* p, Out* out, int L, int step, int f, int fourTap, int selection) {
  if (fourTap) {
    const int16_t* t = BicubicFilterSet[selection][f];
    const __m128i t01 = TapPair(t), t23 = TapPair(t + 2);
    for (int r = 0; r < 8; ++r) {
      const uint8_t* s = p + r * L;
      Store(out + 8 * r, FourTap(Load8(s - step), Load8(s), Load8(s + step), Load8(s + 2 * step), t01, t23));
    }
  } else {
    const __m128i t0 = _mm_set1_epi16(BilinearFilters[f][0]), t1 = _mm_set1_epi16(BilinearFilters[f][1]);
    for (int r = 0; r < 8; ++r) {
      const uint8_t* s = p + r * L;
      Store(out + 8 * r, Bilinear(Load8(s), Load8(s + step), t0, t1));
    }
  }
}

template <typename Out>
void TwoDimensional(const uint8_t* p, Out* out, int L, int fx, int fy, int fourTap, int selection) {
  if (fourTap) {
    const int16_t* tx = BicubicFilterSet[selection][fx];
    const int16_t* ty = BicubicFilterSet[selection][fy];
    const __m128i x01 = TapPair(tx), x23 = TapPair(tx + 2), y01 = TapPair(ty), y23 = TapPair(ty + 2);
    __m128i mid[11];
    for (int r = 0; r < 11; ++r) {
      const uint8_t* s = p + (r - 1) * L;
      mid[r] = FourTap(Load8(s - 1), Load8(s), Load8(s + 1), Load8(s + 2), x01, x23);
    }
    for (int r = 0; r < 8; ++r) {
      Store(out + 8 * r, FourTap(mid[r], mid[r + 1], mid[r + 2], mid[r + 3], y01, y23));
    }
  } else {
    const __m128i x0 = _mm_set1_epi16(BilinearFilters[fx][0]), x1 = _mm_set1_epi16(BilinearFilters[fx][1]);
    const __m128i y0 = _mm_set1_epi16(BilinearFilters[fy][0]), y1 = _mm_set1_epi16(BilinearFilters[fy][1]);
    __m128i previous = Bilinear(Load8(p), Load8(p + 1), x0, x1);
    for (int r = 0; r < 8; ++r) {
      const uint8_t* s = p + (r + 1) * L;
      const __m128i next = Bilinear(Load8(s), Load8(s + 1), x0, x1);
      Store(out + 8 * r, Bilinear(previous, next, y0, y1));
      previous = next;
    }
  }
}

// Picks the filter from the two reference points exactly as the plain version does, including
// writing nothing for points that are not neighbours.
template <typename Out>
void FiltPredicted(const uint8_t* p1, const uint8_t* p2, Out* out, int L, int fx, int fy, int fourTap, int selection) {
  const uint8_t* p = p1 < p2 ? p1 : p2;
  const long D = p2 > p1 ? p2 - p1 : p1 - p2;
  if (D == 1) {
    OneDimensional(p, out, L, 1, fx, fourTap, selection);
  } else if (D == L) {
    OneDimensional(p, out, L, L, fy, fourTap, selection);
  } else if (D == L + 1) {
    TwoDimensional(p, out, L, fx, fy, fourTap, selection);
  } else if (D == L - 1) {
    TwoDimensional(p - 1, out, L, fx, fy, fourTap, selection);
  }
}

}  // namespace

void FiltPredictedBlock_SSE2(const uint8_t* p1, const uint8_t* p2, int16_t* out, int L, int fx, int fy,
                             int fourTap, int selection) {
  FiltPredicted(p1, p2, out, L, fx, fy, fourTap, selection);
}

void FilterBlockBil_8_SSE2(const uint8_t* p1, const uint8_t* p2, uint8_t* out, int L, int fx, int fy) {
  FiltPredicted(p1, p2, out, L, fx, fy, 0, 0);
}

uint32_t FiltBlockBilGetSad_SSE2(const uint8_t* s, int ss, const uint8_t* p1, const uint8_t* p2, int L, int fx,
                                 int fy, uint32_t limit) {
  if (p1 == p2) {
    return GetSumAbsDiffs_SSE2(s, ss, p1, L, limit);
  }
  uint8_t prediction[64];
  FilterBlockBil_8_SSE2(p1, p2, prediction, L, fx, fy);
  return GetSumAbsDiffs_SSE2(s, ss, prediction, 8, limit);
}

uint32_t FiltMbBilGetSad_SSE2(const uint8_t* s, int ss, const uint8_t* p1, const uint8_t* p2, int L, int fx, int fy) {
  return SumOfBlockBilSads(FiltBlockBilGetSad_SSE2, s, ss, p1, p2, L, fx, fy);
}

}  // namespace vp6enc

#endif
