#include "core/bmpfilters/ConvolutionKernels.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void Convolve3x3PairScalar(const uint32_t* const rows[3], const int16_t weights[9], int32_t d, int32_t bias,
                           uint32_t results[2]) {
    for (int p = 0; p < 2; ++p) {
        uint32_t result = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            int16_t s = 0;
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l)
                    s = static_cast<int16_t>(s + weights[k * 3 + l] *
                                                     static_cast<int16_t>((rows[k][p + l] >> shift) & 0xFF));
            const int64_t v = ((int64_t{s} * d) >> 16) + bias;
            result |= static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 255)) << shift;
        }
        results[p] = result;
    }
}

void ConvolveTapsScalar(const float* corner, const size_t* offsets, const float* weights, size_t taps, float sums[4]) {
    float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (size_t t = 0; t < taps; ++t) {
        const float* p = corner + offsets[t] * 4;
        const float weight = weights[t];
        s0 += p[0] * weight;
        s1 += p[1] * weight;
        s2 += p[2] * weight;
        s3 += p[3] * weight;
    }
    sums[0] = s0, sums[1] = s1, sums[2] = s2, sums[3] = s3;
}

uint32_t FinishSumsScalar(const float sums[4], float inv, float off) {
    auto byte = [](float v) {
        if (std::isnan(v)) return 0u;
        return static_cast<uint32_t>(std::clamp(std::rint(v), 0.0f, 255.0f));
    };
    return byte(sums[3] * inv + off) << 24 | byte(sums[0] * inv + off) << 16 | byte(sums[1] * inv + off) << 8 |
           byte(sums[2] * inv + off);
}

#if defined(__SSE2__)

bool ConvolutionKernelsAreVectorised() { return true; }

namespace {

// Red, green, blue, alpha lanes to 0xAARRGGBB. max takes its second operand for a lane that is
// not a number (0); the clamped lanes convert under the default rounding, to nearest even.
uint32_t FinishLanes(__m128 sums, float inv, float off) {
    const __m128 v = _mm_add_ps(_mm_mul_ps(sums, _mm_set1_ps(inv)), _mm_set1_ps(off));
    const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    const __m128i ints = _mm_cvtps_epi32(clamped);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(ints, ints), ints);
    const auto rgba = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    return (rgba & 0xFF00FF00u) | (rgba & 0xFFu) << 16 | (rgba >> 16 & 0xFFu);
}

}  // namespace

uint32_t FinishSums(const float sums[4], float inv, float off) { return FinishLanes(_mm_loadu_ps(sums), inv, off); }

uint32_t ConvolveWindow(const float* corner, const size_t* offsets, const float* weights, size_t taps, float inv,
                        float off) {
    __m128 s = _mm_setzero_ps();
    for (size_t t = 0; t < taps; ++t)
        s = _mm_add_ps(s, _mm_mul_ps(_mm_loadu_ps(corner + offsets[t] * 4), _mm_set1_ps(weights[t])));
    return FinishLanes(s, inv, off);
}

void ConvolveWindows4(const float* corner, const size_t* offsets, const float* weights, size_t taps, float inv,
                      float off, uint32_t results[4]) {
    // Four independent sums, so that each add need not wait for the one before it.
    __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps(), s3 = _mm_setzero_ps();
    for (size_t t = 0; t < taps; ++t) {
        const float* p = corner + offsets[t] * 4;
        const __m128 w = _mm_set1_ps(weights[t]);
        s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_loadu_ps(p), w));
        s1 = _mm_add_ps(s1, _mm_mul_ps(_mm_loadu_ps(p + 4), w));
        s2 = _mm_add_ps(s2, _mm_mul_ps(_mm_loadu_ps(p + 8), w));
        s3 = _mm_add_ps(s3, _mm_mul_ps(_mm_loadu_ps(p + 12), w));
    }
    results[0] = FinishLanes(s0, inv, off);
    results[1] = FinishLanes(s1, inv, off);
    results[2] = FinishLanes(s2, inv, off);
    results[3] = FinishLanes(s3, inv, off);
}

void Convolve3x3Pair(const uint32_t* const rows[3], const int16_t weights[9], int32_t d, int32_t bias,
                     uint32_t results[2]) {
    const __m128i zero = _mm_setzero_si128();
    __m128i s = zero;
    for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) {
            // Both windows' pixel of this tap, their channels as 16-bit lanes.
            const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[k] + l));
            s = _mm_add_epi16(s, _mm_mullo_epi16(_mm_unpacklo_epi8(two, zero), _mm_set1_epi16(weights[k * 3 + l])));
        }
    // The high half of s * d for an unsigned 16-bit d: the signed high half, plus s when d's top
    // bit reads as a sign.
    const auto d16 = static_cast<int16_t>(static_cast<uint16_t>(d));
    __m128i high = _mm_mulhi_epi16(s, _mm_set1_epi16(d16));
    if (d16 < 0) high = _mm_add_epi16(high, s);
    // Any bias beyond the sums' reach gives the same clamped bytes.
    const __m128i b = _mm_set1_epi32(std::clamp(bias, -65536, 65536));
    const __m128i lo = _mm_add_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(zero, high), 16), b);
    const __m128i hi = _mm_add_epi32(_mm_srai_epi32(_mm_unpackhi_epi16(zero, high), 16), b);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(lo, hi), zero);
    results[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    results[1] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 4)));
}

#else

bool ConvolutionKernelsAreVectorised() { return false; }

uint32_t FinishSums(const float sums[4], float inv, float off) { return FinishSumsScalar(sums, inv, off); }

uint32_t ConvolveWindow(const float* corner, const size_t* offsets, const float* weights, size_t taps, float inv,
                        float off) {
    float sums[4];
    ConvolveTapsScalar(corner, offsets, weights, taps, sums);
    return FinishSumsScalar(sums, inv, off);
}

void ConvolveWindows4(const float* corner, const size_t* offsets, const float* weights, size_t taps, float inv,
                      float off, uint32_t results[4]) {
    for (int k = 0; k < 4; ++k) results[k] = ConvolveWindow(corner + k * 4, offsets, weights, taps, inv, off);
}

void Convolve3x3Pair(const uint32_t* const rows[3], const int16_t weights[9], int32_t d, int32_t bias,
                     uint32_t results[2]) {
    Convolve3x3PairScalar(rows, weights, d, bias, results);
}

#endif
