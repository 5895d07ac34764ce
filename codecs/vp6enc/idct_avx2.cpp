// AVX2 inverse DCTs: the plain transform in 32-bit lanes, eight rows (then eight columns) at a
// time. The products (k x v) >> 16 are taken from 64-bit products, whose bits 16..47 are the
// low 32 bits of the plain result.
#include "vp6enc/dct.h"
#include "vp6enc/x86simd.h"

#if defined(VP6ENC_X86)

#include <immintrin.h>

#include "vp6enc/vp6tables.h"

#define VP6ENC_AVX2 __attribute__((target("avx2")))

namespace vp6enc {

namespace {

template <int K>
VP6ENC_AVX2 inline __m256i IMul(__m256i v) {
  const __m256i k = _mm256_set1_epi32(K);
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(k, v), 16);
  const __m256i odd = _mm256_slli_epi64(_mm256_mul_epi32(k, _mm256_srli_epi64(v, 32)), 16);
  return _mm256_blend_epi32(even, odd, 0xAA);
}

VP6ENC_AVX2 inline __m256i Add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
VP6ENC_AVX2 inline __m256i Sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }

VP6ENC_AVX2 __attribute__((always_inline)) inline void Idct1D(const __m256i* x, __m256i* out) {
  const __m256i A = Add(IMul<xC1S7>(x[1]), IMul<xC7S1>(x[7]));
  const __m256i B = Sub(IMul<xC7S1>(x[1]), IMul<xC1S7>(x[7]));
  const __m256i C = Add(IMul<xC3S5>(x[3]), IMul<xC5S3>(x[5]));
  const __m256i D = Sub(IMul<xC3S5>(x[5]), IMul<xC5S3>(x[3]));
  const __m256i Ad = IMul<xC4S4>(Sub(A, C));
  const __m256i Bd = IMul<xC4S4>(Sub(B, D));
  const __m256i Cd = Add(A, C);
  const __m256i Dd = Add(B, D);
  const __m256i E = IMul<xC4S4>(Add(x[0], x[4]));
  const __m256i F = IMul<xC4S4>(Sub(x[0], x[4]));
  const __m256i G = Add(IMul<xC2S6>(x[2]), IMul<xC6S2>(x[6]));
  const __m256i H = Sub(IMul<xC6S2>(x[2]), IMul<xC2S6>(x[6]));
  const __m256i Ed = Sub(E, G), Gd = Add(E, G), Add_ = Add(F, Ad), Hd = Add(Bd, H), Bdd = Sub(Bd, H),
                Fd = Sub(F, Ad);
  out[0] = Add(Gd, Cd);
  out[1] = Add(Add_, Hd);
  out[2] = Sub(Add_, Hd);
  out[3] = Add(Ed, Dd);
  out[4] = Sub(Ed, Dd);
  out[5] = Add(Fd, Bdd);
  out[6] = Sub(Fd, Bdd);
  out[7] = Sub(Gd, Cd);
}

// The low 16 bits of each 32-bit lane, sign-extended (the plain code's casts to int16_t).
VP6ENC_AVX2 inline __m128i Narrow(__m256i v) {
  v = _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
  return _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// `rows` holds the dequantised values (already cut to 16 bits) in raster order.
VP6ENC_AVX2 __attribute__((always_inline)) inline void IdctRows(__m128i* rows, int16_t* out) {
  __m128i columns[8];
  Transpose8x8(rows, columns);
  __m256i x[8], y[8];
  for (int c = 0; c < 8; ++c) x[c] = _mm256_cvtepi16_epi32(columns[c]);
  Idct1D(x, y);  // lanes are rows: y[k] is output k of every row
  for (int k = 0; k < 8; ++k) columns[k] = Narrow(y[k]);
  Transpose8x8(columns, rows);
  for (int r = 0; r < 8; ++r) x[r] = _mm256_cvtepi16_epi32(rows[r]);
  Idct1D(x, y);  // lanes are columns: y[r] is output row r
  const __m256i eight = _mm256_set1_epi32(8);
  for (int r = 0; r < 8; ++r) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * r), Narrow(_mm256_srai_epi32(Add(y[r], eight), 4)));
  }
}

// Dequantises the first `count` scan positions (10 or 64) straight into raster-order rows,
// keeping the values in registers.
VP6ENC_AVX2 __attribute__((always_inline)) inline void Dequantise(const int16_t* q, const int16_t* table, int count,
                                                                  __m128i* rows) {
  const OrderShuffles& shuffles = ScanOrderShuffles(true);
  const __m128i ac = _mm_set1_epi16(table[1]);
  const int sourceCount = (count + 7) / 8;
  __m256i scan[8];
  for (int j = 0; j < sourceCount; ++j) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 8 * j));
    v = _mm_mullo_epi16(v, j == 0 ? _mm_insert_epi16(ac, table[0], 0) : ac);
    if (8 * j + 8 > count) {
      // Positions from `count` on take no part.
      const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
      v = _mm_and_si128(v, _mm_cmplt_epi16(lane, _mm_set1_epi16(static_cast<int16_t>(count - 8 * j))));
    }
    scan[j] = _mm256_broadcastsi128_si256(v);
  }
  for (int pair = 0; pair < 4; ++pair) {
    __m256i both = _mm256_setzero_si256();
    for (int j = 0; j < sourceCount; ++j) {
      if (!(shuffles.sources[pair] & (1 << j))) continue;
      const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(shuffles.masks[pair][j]));
      both = _mm256_or_si256(both, _mm256_shuffle_epi8(scan[j], mask));
    }
    rows[2 * pair] = _mm256_castsi256_si128(both);
    rows[2 * pair + 1] = _mm256_extracti128_si256(both, 1);
  }
}

}  // namespace

VP6ENC_AVX2 void IDctSlow_AVX2(const int16_t* q, const int16_t* table, int16_t* out) {
  __m128i rows[8];
  Dequantise(q, table, 64, rows);
  IdctRows(rows, out);
}

// Only the first ten coefficients in scan order take part, as in the plain version.
VP6ENC_AVX2 void IDct10_AVX2(const int16_t* q, const int16_t* table, int16_t* out) {
  __m128i rows[8];
  Dequantise(q, table, 10, rows);
  IdctRows(rows, out);
}

}  // namespace vp6enc

#endif
