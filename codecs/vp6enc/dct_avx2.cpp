// AVX2 forward DCT: the product (k x v) / 65536, truncated towards zero, is the unsigned high half
// of k x |v| with v's sign, three instructions where SSE2 takes six; and the three-operand
// encoding saves the register copies.
#include "vp6enc/dct.h"
#include "vp6enc/x86simd.h"

#if defined(VP6ENC_X86)

#include <immintrin.h>

// Everything defined from here on, the shared transform included, is compiled for AVX2.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "vp6enc/x86fdct.h"

namespace vp6enc {

namespace {

struct TruncatingProduct {
  template <int K>
  __attribute__((always_inline)) static __m128i Apply(__m128i v) {
    // The constants (below 65536) read as unsigned, as does |v| (at most 32768).
    const __m128i k = _mm_set1_epi16(static_cast<int16_t>(K));
    return _mm_sign_epi16(_mm_mulhi_epu16(k, _mm_abs_epi16(v)), v);
  }
};

}  // namespace

void fdct_short_AVX2(int16_t* residual, int16_t* coefficients) {
  ForwardDct<TruncatingProduct>(residual, coefficients);
}

}  // namespace vp6enc

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
