// AVX2 bilinear prediction for the sub-pixel SADs of the motion search: each pixel pair is
// weighted by both taps in one multiply-add of bytes (taps below 128, sums below 32768), and the
// predicted rows stay in registers for the SAD. Taps of 128 (a zero fraction on a filtered axis)
// do not fit a signed byte; those blocks take the SSE2 path.
#include "vp6enc/x86sad.h"

#if defined(VP6ENC_X86)

#include <immintrin.h>

#include "vp6enc/vp6tables.h"

#define VP6ENC_AVX2 __attribute__((target("avx2")))

namespace vp6enc {

namespace {

constexpr int kWholeTap = 128;

VP6ENC_AVX2 inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// The taps of fraction f as byte pairs (first pixel's tap in the low byte).
VP6ENC_AVX2 inline __m128i Taps(int f) {
  const int16_t* t = BilinearFilters[f];
  return _mm_set1_epi16(static_cast<int16_t>(t[0] | (t[1] << 8)));
}

// (t0 a + t1 b + 64) >> 7 of the first eight bytes of a and b, in 16-bit lanes.
VP6ENC_AVX2 inline __m128i Weigh(__m128i a, __m128i b, __m128i taps) {
  const __m128i sums = _mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), taps);
  return _mm_srli_epi16(_mm_add_epi16(sums, _mm_set1_epi16(64)), 7);
}

VP6ENC_AVX2 inline __m128i Bytes(__m128i v) { return _mm_packus_epi16(v, v); }

// One-dimensional filter between each pixel and the one `step` further.
VP6ENC_AVX2 inline void OneDimensional(const uint8_t* p, int L, int step, int f, __m128i* pairs) {
  const __m128i taps = Taps(f);
  for (int k = 0; k < 4; ++k) {
    const uint8_t* s = p + 2 * k * L;
    pairs[k] = _mm_packus_epi16(Weigh(Load8(s), Load8(s + step), taps), Weigh(Load8(s + L), Load8(s + L + step), taps));
  }
}

// Nine horizontally filtered rows, then each output row from two of them.
VP6ENC_AVX2 inline void TwoDimensional(const uint8_t* p, int L, int fx, int fy, __m128i* pairs) {
  const __m128i x = Taps(fx), y = Taps(fy);
  __m128i rows[9];
  for (int r = 0; r < 9; ++r) rows[r] = Bytes(Weigh(Load8(p + r * L), Load8(p + r * L + 1), x));
  for (int k = 0; k < 4; ++k) {
    pairs[k] = _mm_packus_epi16(Weigh(rows[2 * k], rows[2 * k + 1], y), Weigh(rows[2 * k + 1], rows[2 * k + 2], y));
  }
}

// The bilinear prediction from neighbouring points p1 and p2 as four row pairs, chosen as the
// plain filter chooses; false when the taps do not fit or the points are no neighbours.
VP6ENC_AVX2 inline bool BilinearRowPairs(const uint8_t* p1, const uint8_t* p2, int L, int fx, int fy,
                                         __m128i* pairs) {
  const uint8_t* p = p1 < p2 ? p1 : p2;
  const long D = p2 > p1 ? p2 - p1 : p1 - p2;
  const bool xFits = BilinearFilters[fx][0] != kWholeTap, yFits = BilinearFilters[fy][0] != kWholeTap;
  if (D == 1 && xFits) {
    OneDimensional(p, L, 1, fx, pairs);
  } else if (D == L && yFits) {
    OneDimensional(p, L, L, fy, pairs);
  } else if ((D == L + 1 || D == L - 1) && xFits && yFits) {
    TwoDimensional(D == L + 1 ? p : p - 1, L, fx, fy, pairs);
  } else {
    return false;
  }
  return true;
}

// (t0 a + t1 b + 64) >> 7 of the sixteen byte pairs of a and b, as bytes.
VP6ENC_AVX2 inline __m128i Weigh16(__m128i a, __m128i b, __m128i taps) {
  const __m128i round = _mm_set1_epi16(64);
  const __m128i low = _mm_srli_epi16(_mm_add_epi16(_mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), taps), round), 7);
  const __m128i high = _mm_srli_epi16(_mm_add_epi16(_mm_maddubs_epi16(_mm_unpackhi_epi8(a, b), taps), round), 7);
  return _mm_packus_epi16(low, high);
}

VP6ENC_AVX2 inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

VP6ENC_AVX2 inline uint32_t Total(__m128i sums) {
  return static_cast<uint32_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

}  // namespace

// The four blocks' predictions are the rows of one 16-pixel-wide prediction, which reads the
// same pixels as they do together.
VP6ENC_AVX2 uint32_t FiltMbBilGetSad_AVX2(const uint8_t* s, int ss, const uint8_t* p1, const uint8_t* p2, int L, int fx,
                                          int fy) {
  const uint8_t* p = p1 < p2 ? p1 : p2;
  const long D = p2 > p1 ? p2 - p1 : p1 - p2;
  const bool xFits = BilinearFilters[fx][0] != kWholeTap, yFits = BilinearFilters[fy][0] != kWholeTap;
  __m128i sums = _mm_setzero_si128();
  if ((D == 1 && xFits) || (D == L && yFits)) {
    const int step = D == 1 ? 1 : L;
    const __m128i taps = Taps(D == 1 ? fx : fy);
    for (int r = 0; r < 16; ++r) {
      const uint8_t* line = p + r * L;
      sums = _mm_add_epi64(sums, _mm_sad_epu8(Weigh16(Load16(line), Load16(line + step), taps), Load16(s + r * ss)));
    }
  } else if ((D == L + 1 || D == L - 1) && xFits && yFits) {
    const uint8_t* origin = D == L + 1 ? p : p - 1;
    const __m128i x = Taps(fx), y = Taps(fy);
    __m128i above = Weigh16(Load16(origin), Load16(origin + 1), x);
    for (int r = 0; r < 16; ++r) {
      const uint8_t* line = origin + (r + 1) * L;
      const __m128i below = Weigh16(Load16(line), Load16(line + 1), x);
      sums = _mm_add_epi64(sums, _mm_sad_epu8(Weigh16(above, below, y), Load16(s + r * ss)));
      above = below;
    }
  } else {
    return FiltMbBilGetSad_SSE2(s, ss, p1, p2, L, fx, fy);
  }
  return Total(sums);
}

VP6ENC_AVX2 uint32_t FiltBlockBilGetSad_AVX2(const uint8_t* s, int ss, const uint8_t* p1, const uint8_t* p2, int L,
                                             int fx, int fy, uint32_t limit) {
  __m128i prediction[4];
  if (p1 == p2 || !BilinearRowPairs(p1, p2, L, fx, fy, prediction)) {
    return FiltBlockBilGetSad_SSE2(s, ss, p1, p2, L, fx, fy, limit);
  }
  __m128i source[4];
  LoadRowPairs(s, ss, source);
  return SadOfRowPairs(source, prediction, limit);
}

}  // namespace vp6enc

#endif
