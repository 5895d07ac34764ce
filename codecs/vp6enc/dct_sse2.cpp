// SSE2 forward DCT. The products (k x v) / 65536, truncated towards zero, come from the high and
// low halves of 16-bit products.
#include "vp6enc/dct.h"
#include "vp6enc/x86simd.h"

#if defined(VP6ENC_X86)

#include <emmintrin.h>

#include "vp6enc/x86fdct.h"

namespace vp6enc {

namespace {

struct TruncatingProduct {
  template <int K>
  __attribute__((always_inline)) static __m128i Apply(__m128i v) {
    const __m128i k = _mm_set1_epi16(static_cast<int16_t>(K));
    __m128i high = _mm_mulhi_epi16(k, v);
    // A constant above 32767 reads as K - 65536 in a signed lane: add v back to the high half.
    if constexpr (K > 32767) high = _mm_add_epi16(high, v);
    // Floor to truncation: a negative product with a nonzero low half rounds up by one.
    const __m128i low = _mm_mullo_epi16(k, v);
    const __m128i roundUp = _mm_andnot_si128(_mm_cmpeq_epi16(low, _mm_setzero_si128()), _mm_srai_epi16(v, 15));
    return _mm_sub_epi16(high, roundUp);
  }
};

}  // namespace

void fdct_short_SSE2(int16_t* residual, int16_t* coefficients) {
  ForwardDct<TruncatingProduct>(residual, coefficients);
}

}  // namespace vp6enc

#endif
