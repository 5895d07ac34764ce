// The forward DCT of the x86-64 variants: eight rows (then eight columns) side by side in 16-bit
// lanes, over the truncating product (k x v) / 65536 of the variant that includes it. Residuals
// of 8-bit pictures (-255..255) keep every intermediate of the plain 32-bit transform within 16
// bits. Each variant compiles its own copy for its own instruction set, hence the unnamed
// namespace.
#pragma once

#include "vp6enc/dct.h"
#include "vp6enc/x86simd.h"

#if defined(VP6ENC_X86)

#include <emmintrin.h>

namespace vp6enc {
namespace {

inline __m128i Add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
inline __m128i Sub(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }

template <class Mul>
__attribute__((always_inline)) inline void Fdct1D(const __m128i* x, __m128i* y) {
  const __m128i s07 = Add(x[0], x[7]), s12 = Add(x[1], x[2]), s34 = Add(x[3], x[4]), s56 = Add(x[5], x[6]);
  const __m128i d07 = Sub(x[0], x[7]), d12 = Sub(x[1], x[2]), d34 = Sub(x[3], x[4]), d56 = Sub(x[5], x[6]);
  y[0] = Mul::template Apply<xC4S4>(Add(Add(s07, s34), Add(s12, s56)));
  y[4] = Mul::template Apply<xC4S4>(Sub(Add(s07, s34), Add(s12, s56)));
  y[2] = Add(Mul::template Apply<xC6S2>(Sub(d12, d56)), Mul::template Apply<xC2S6>(Sub(s07, s34)));
  y[6] = Sub(Mul::template Apply<xC6S2>(Sub(s07, s34)), Mul::template Apply<xC2S6>(Sub(d12, d56)));
  const __m128i u = Mul::template Apply<xC4S4>(Sub(s12, s56));
  const __m128i w = Mul::template Apply<xC4S4>(Add(d12, d56));
  const __m128i P = Add(d07, u), R = Sub(d07, u), Q = Sub(_mm_setzero_si128(), Add(d34, w)), S = Sub(d34, w);
  y[1] = Sub(Mul::template Apply<xC1S7>(P), Mul::template Apply<xC7S1>(Q));
  y[7] = Add(Mul::template Apply<xC7S1>(P), Mul::template Apply<xC1S7>(Q));
  y[3] = Sub(Mul::template Apply<xC3S5>(R), Mul::template Apply<xC5S3>(S));
  y[5] = Add(Mul::template Apply<xC5S3>(R), Mul::template Apply<xC3S5>(S));
}

template <class Mul>
__attribute__((always_inline)) inline void ForwardDct(int16_t* residual, int16_t* coefficients) {
  __m128i rows[8], columns[8], transformed[8];
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) {
    __m128i* slot = reinterpret_cast<__m128i*>(residual + 8 * r);
    rows[r] = _mm_add_epi16(_mm_loadu_si128(slot), _mm_loadu_si128(slot));
    _mm_storeu_si128(slot, rows[r]);
  }
  Transpose8x8(rows, columns);
  Fdct1D<Mul>(columns, transformed);  // lanes are rows: transformed[k] holds output k of every row
  Transpose8x8(transformed, rows);
  Fdct1D<Mul>(rows, transformed);  // lanes are columns: transformed[k] is output row k
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    const __m128i v = transformed[k];
    const __m128i halved = _mm_srai_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 15)), 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(coefficients + 8 * k), halved);
  }
}

}  // namespace
}  // namespace vp6enc

#endif
