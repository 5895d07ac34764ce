#include "core/bmpfilters/ConvolutionKernels.h"

#include <algorithm>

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

#if defined(__SSE2__)

bool ConvolutionKernelsAreVectorised() { return true; }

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

void ConvolveTaps(const float* corner, const size_t* offsets, const float* weights, size_t taps, float sums[4]) {
    __m128 s = _mm_setzero_ps();
    for (size_t t = 0; t < taps; ++t)
        s = _mm_add_ps(s, _mm_mul_ps(_mm_loadu_ps(corner + offsets[t] * 4), _mm_set1_ps(weights[t])));
    _mm_storeu_ps(sums, s);
}

#else

bool ConvolutionKernelsAreVectorised() { return false; }

void Convolve3x3Pair(const uint32_t* const rows[3], const int16_t weights[9], int32_t d, int32_t bias,
                     uint32_t results[2]) {
    Convolve3x3PairScalar(rows, weights, d, bias, results);
}

void ConvolveTaps(const float* corner, const size_t* offsets, const float* weights, size_t taps, float sums[4]) {
    ConvolveTapsScalar(corner, offsets, weights, taps, sums);
}

#endif
