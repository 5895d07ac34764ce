// SSE2 residuals, block copies and reconstruction of 8x8 blocks: one row per register.
#include "vp6enc/x86variants.h"

#if defined(VP6ENC_X86)

#include <emmintrin.h>

namespace vp6enc {

namespace {

inline __m128i Pixels(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}
inline __m128i Values(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreValues(int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

}  // namespace

void ReconPredictedBlock_SSE2(uint8_t* dest, int stride, const int16_t* prediction, const int16_t* residual) {
  for (int r = 0; r < 8; ++r) {
    // Saturating to 16 bits first does not change the clamp to 0..255.
    const __m128i sum = _mm_adds_epi16(Values(prediction + 8 * r), Values(residual + 8 * r));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dest + r * stride), _mm_packus_epi16(sum, sum));
  }
}

void eReconInter_SSE2(uint8_t* dest, int stride, const uint8_t* reference, const int16_t* residual) {
  for (int r = 0; r < 8; ++r) {
    const __m128i sum = _mm_adds_epi16(Pixels(reference + r * stride), Values(residual + 8 * r));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dest + r * stride), _mm_packus_epi16(sum, sum));
  }
}

void eReconIntra_SSE2(uint8_t* dest, int stride, const int16_t* residual) {
  const __m128i bias = _mm_set1_epi16(128);
  for (int r = 0; r < 8; ++r) {
    const __m128i sum = _mm_adds_epi16(Values(residual + 8 * r), bias);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dest + r * stride), _mm_packus_epi16(sum, sum));
  }
}

void UnpackBlockEnc_SSE2(const uint8_t* pixels, int stride, int16_t* out) {
  for (int r = 0; r < 8; ++r) StoreValues(out + 8 * r, Pixels(pixels + r * stride));
}

void Sub8_128_SSE2(const uint8_t* src, int ss, int16_t* residual) {
  const __m128i bias = _mm_set1_epi16(128);
  for (int r = 0; r < 8; ++r) StoreValues(residual + 8 * r, _mm_sub_epi16(Pixels(src + r * ss), bias));
}

void Sub8_SSE2(const uint8_t* src, int ss, const uint8_t* ref, int rs, int16_t* residual) {
  for (int r = 0; r < 8; ++r) {
    StoreValues(residual + 8 * r, _mm_sub_epi16(Pixels(src + r * ss), Pixels(ref + r * rs)));
  }
}

void SubtractBlock_SSE2(const uint8_t* src, int ss, const int16_t* prediction, int16_t* residual) {
  for (int r = 0; r < 8; ++r) {
    StoreValues(residual + 8 * r, _mm_sub_epi16(Pixels(src + r * ss), Values(prediction + 8 * r)));
  }
}

}  // namespace vp6enc

#endif
