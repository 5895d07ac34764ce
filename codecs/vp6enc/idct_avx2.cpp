// AVX2 inverse DCTs. Blocks whose dequantised values stay within bounds (as nearly all do) run
// in 16-bit lanes, where (k x v) >> 16 is one signed high-half multiply; the bounds keep every
// intermediate of the plain 32-bit transform within 16 bits. Other blocks take the plain
// transform in 32-bit lanes, whose products (k x v) >> 16 come from 64-bit products (bits 16..47
// are the low 32 bits of the plain result). Eight rows (then eight columns) run side by side.
#include "vp6enc/dct.h"
#include "vp6enc/x86simd.h"

#if defined(VP6ENC_X86)

#include <immintrin.h>

#include "vp6enc/vp6tables.h"

#define VP6ENC_AVX2 __attribute__((target("avx2")))

namespace vp6enc {

namespace {

// (K x v) >> 16 of 32-bit lanes.
template <int K>
VP6ENC_AVX2 inline __m256i IMul(__m256i v) {
  const __m256i k = _mm256_set1_epi32(K);
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(k, v), 16);
  const __m256i odd = _mm256_slli_epi64(_mm256_mul_epi32(k, _mm256_srli_epi64(v, 32)), 16);
  return _mm256_blend_epi32(even, odd, 0xAA);
}

VP6ENC_AVX2 inline __m256i Add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
VP6ENC_AVX2 inline __m256i Sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }

// (K x v) >> 16 of 16-bit lanes. A constant above 32767 reads as K - 65536 in a signed lane;
// adding v back gives the product with K itself.
template <int K>
VP6ENC_AVX2 inline __m128i IMul(__m128i v) {
  const __m128i high = _mm_mulhi_epi16(_mm_set1_epi16(static_cast<int16_t>(K)), v);
  if constexpr (K > 32767) return _mm_add_epi16(high, v);
  return high;
}

VP6ENC_AVX2 inline __m128i Add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
VP6ENC_AVX2 inline __m128i Sub(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }

// The plain one-dimensional transform, in 32-bit (__m256i) or 16-bit (__m128i) lanes; with
// kFourInputs, x[4..7] are zero and not read.
template <typename V, bool kFourInputs = false>
VP6ENC_AVX2 __attribute__((always_inline)) inline void Idct1D(const V* x, V* out) {
  V A, B, C, D, E, F, G, H;
  if constexpr (kFourInputs) {
    A = IMul<xC1S7>(x[1]);
    B = IMul<xC7S1>(x[1]);
    C = IMul<xC3S5>(x[3]);
    D = Sub(V{}, IMul<xC5S3>(x[3]));
    E = F = IMul<xC4S4>(x[0]);
    G = IMul<xC2S6>(x[2]);
    H = IMul<xC6S2>(x[2]);
  } else {
    A = Add(IMul<xC1S7>(x[1]), IMul<xC7S1>(x[7]));
    B = Sub(IMul<xC7S1>(x[1]), IMul<xC1S7>(x[7]));
    C = Add(IMul<xC3S5>(x[3]), IMul<xC5S3>(x[5]));
    D = Sub(IMul<xC3S5>(x[5]), IMul<xC5S3>(x[3]));
    E = IMul<xC4S4>(Add(x[0], x[4]));
    F = IMul<xC4S4>(Sub(x[0], x[4]));
    G = Add(IMul<xC2S6>(x[2]), IMul<xC6S2>(x[6]));
    H = Sub(IMul<xC6S2>(x[2]), IMul<xC2S6>(x[6]));
  }
  const V Ad = IMul<xC4S4>(Sub(A, C));
  const V Bd = IMul<xC4S4>(Sub(B, D));
  const V Cd = Add(A, C);
  const V Dd = Add(B, D);
  const V Ed = Sub(E, G), Gd = Add(E, G), Add_ = Add(F, Ad), Hd = Add(Bd, H), Bdd = Sub(Bd, H),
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

// Dequantises the 64 scan positions straight into raster-order rows, keeping the values in
// registers.
VP6ENC_AVX2 __attribute__((always_inline)) inline void Dequantise(const int16_t* q, const int16_t* table,
                                                                  __m128i* rows) {
  const OrderShuffles& shuffles = ScanOrderShuffles(true);
  const __m128i ac = _mm_set1_epi16(table[1]);
  constexpr int sourceCount = 8;
  __m256i scan[sourceCount];
  for (int j = 0; j < sourceCount; ++j) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 8 * j));
    scan[j] = _mm256_broadcastsi128_si256(_mm_mullo_epi16(v, j == 0 ? _mm_insert_epi16(ac, table[0], 0) : ac));
  }
#pragma GCC unroll 4
  for (int pair = 0; pair < 4; ++pair) {
    __m256i both = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int j = 0; j < sourceCount; ++j) {
      if (!(shuffles.sources[pair] & (1 << j))) continue;
      const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(shuffles.masks[pair][j]));
      both = _mm256_or_si256(both, _mm256_shuffle_epi8(scan[j], mask));
    }
    rows[2 * pair] = _mm256_castsi256_si128(both);
    rows[2 * pair + 1] = _mm256_extracti128_si256(both, 1);
  }
}

// Bounds on the dequantised values under which no intermediate of either pass, nor an output
// before its final shift, leaves 16 bits: with |DC| <= 8192 and every other |value| <= 1024 a
// row pass output stays below 10500 and a column pass value below 32230 (worst case of the
// transform's exact linear form plus its rounding). Inter blocks stay far inside; bright intra
// blocks, whose DC reaches about 8200, may leave and take the 32-bit transform.
constexpr int16_t kNarrowDcBound = 8192;
constexpr int16_t kNarrowAcBound = 1024;

// Whether the first `count` rows are within the bounds (the rest are zero).
VP6ENC_AVX2 inline bool WithinNarrowBounds(const __m128i* rows, int count) {
  const __m128i ac = _mm_set1_epi16(kNarrowAcBound);
  const __m128i first = _mm_insert_epi16(ac, kNarrowDcBound, 0);
  __m128i outside = _mm_setzero_si128();
  for (int r = 0; r < count; ++r) {
    const __m128i bound = r == 0 ? first : ac;
    const __m128i over = _mm_cmpgt_epi16(rows[r], bound);
    const __m128i under = _mm_cmplt_epi16(rows[r], _mm_sub_epi16(_mm_setzero_si128(), bound));
    outside = _mm_or_si128(outside, _mm_or_si128(over, under));
  }
  return _mm_movemask_epi8(outside) == 0;
}

template <bool kFourInputs>
VP6ENC_AVX2 __attribute__((always_inline)) inline void IdctRows16(__m128i* rows, int16_t* out) {
  __m128i columns[8], y[8];
  Transpose8x8(rows, columns);
  Idct1D<__m128i, kFourInputs>(columns, y);  // lanes are rows: y[k] is output k of every row
  Transpose8x8(y, rows);
  Idct1D<__m128i, kFourInputs>(rows, y);  // lanes are columns: y[r] is output row r
  const __m128i eight = _mm_set1_epi16(8);
  for (int r = 0; r < 8; ++r) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * r), _mm_srai_epi16(_mm_add_epi16(y[r], eight), 4));
  }
}

// Byte shuffles that move the first ten scan positions (of two registers of eight) to their
// rows, all in the first four.
constexpr int kTenRows = 4;
struct TenShuffles {
  alignas(16) uint8_t masks[kTenRows][2][16];
};

TenShuffles MakeTenShuffles() {
  TenShuffles t{};
  for (auto& row : t.masks) {
    for (auto& source : row) {
      for (auto& byte : source) byte = 0x80;
    }
  }
  for (int i = 0; i < 10; ++i) {
    const int raster = dequant_index[i];
    uint8_t* mask = t.masks[raster / 8][i / 8] + 2 * (raster % 8);
    mask[0] = static_cast<uint8_t>(2 * (i % 8));
    mask[1] = static_cast<uint8_t>(2 * (i % 8) + 1);
  }
  return t;
}

const TenShuffles kTenShuffles = MakeTenShuffles();

}  // namespace

VP6ENC_AVX2 void IDctSlow_AVX2(const int16_t* q, const int16_t* table, int16_t* out) {
  __m128i rows[8];
  Dequantise(q, table, rows);
  if (WithinNarrowBounds(rows, 8)) {
    IdctRows16<false>(rows, out);
  } else {
    IdctRows(rows, out);
  }
}

// Only the first ten coefficients in scan order take part, as in the plain version; they lie in
// the top left 4x4 corner, so both passes see four inputs, and the dequantised values reach
// their rows by two byte shuffles per row from the first sixteen scan positions.
VP6ENC_AVX2 void IDct10_AVX2(const int16_t* q, const int16_t* table, int16_t* out) {
  const __m128i ac = _mm_set1_epi16(table[1]);
  const __m128i sources[2] = {
      _mm_mullo_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), _mm_insert_epi16(ac, table[0], 0)),
      _mm_mullo_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 8)), ac)};
  __m128i rows[8];
  for (int r = 0; r < kTenRows; ++r) {
    const __m128i* masks = reinterpret_cast<const __m128i*>(kTenShuffles.masks[r]);
    rows[r] = _mm_or_si128(_mm_shuffle_epi8(sources[0], _mm_load_si128(masks)),
                           _mm_shuffle_epi8(sources[1], _mm_load_si128(masks + 1)));
  }
  for (int r = kTenRows; r < 8; ++r) rows[r] = _mm_setzero_si128();
  if (WithinNarrowBounds(rows, 4)) {
    IdctRows16<true>(rows, out);
  } else {
    IdctRows(rows, out);
  }
}

}  // namespace vp6enc

#endif
