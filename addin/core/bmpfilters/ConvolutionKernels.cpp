#include "core/bmpfilters/ConvolutionKernels.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The integer window whose left pixels are rows[k][p].
uint32_t Window3x3Scalar(const uint32_t* const rows[3], const int16_t weights[9], int32_t d, int32_t bias, size_t p) {
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int16_t s = 0;
        for (int k = 0; k < 3; ++k)
            for (int l = 0; l < 3; ++l)
                s = static_cast<int16_t>(s +
                                         weights[k * 3 + l] * static_cast<int16_t>((rows[k][p + l] >> shift) & 0xFF));
        const int64_t v = ((int64_t{s} * d) >> 16) + bias;
        result |= static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 255)) << shift;
    }
    return result;
}

}  // namespace

void Convolve3x3PairScalar(const uint32_t* const rows[3], const int16_t weights[9], int32_t d, int32_t bias,
                           uint32_t results[2]) {
    for (size_t p = 0; p < 2; ++p) results[p] = Window3x3Scalar(rows, weights, d, bias, p);
}

void Convolve3x3RowScalar(const uint32_t* top, const uint32_t* middle, const uint32_t* bottom, const int16_t weights[9],
                          int32_t d, int32_t bias, size_t count, uint32_t* results) {
    const uint32_t* rows[3] = {top, middle, bottom};
    for (size_t k = 0; k < count; ++k) results[k] = Window3x3Scalar(rows, weights, d, bias, k);
}

void ConvolveRowScalar(const float* corner, const size_t* offsets, const float* weights, size_t taps, float inv,
                       float off, size_t count, uint32_t* results) {
    for (size_t k = 0; k < count; ++k) {
        float bgra[4];
        ConvolveTapsScalar(corner + k * 4, offsets, weights, taps, bgra);
        const float sums[4] = {bgra[2], bgra[1], bgra[0], bgra[3]};
        results[k] = FinishSumsScalar(sums, inv, off);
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

namespace {

// Lanes of a sum scaled, offset and clamped as FinishLanes does, as 32-bit integers.
__m128i ClampedLanes(__m128 sums, __m128 inv, __m128 off) {
    const __m128 v = _mm_add_ps(_mm_mul_ps(sums, inv), off);
    return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f)));
}

void StoreFour(__m128i a, __m128i b, __m128i c, __m128i d, uint32_t* out) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d)));
}

}  // namespace

void ConvolveRow(const float* corner, const size_t* offsets, const float* weights, size_t taps, float inv, float off,
                 size_t count, uint32_t* results) {
    const __m128 vinv = _mm_set1_ps(inv), voff = _mm_set1_ps(off);
    size_t k = 0;
    // Eight independent sums, so that each add need not wait for the one before it.
    // (Named sums rather than an array, which the compiler keeps in memory.)
    for (; k + 8 <= count; k += 8) {
        __m128 s0 = _mm_setzero_ps(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
        const float* base = corner + k * 4;
        for (size_t t = 0; t < taps; ++t) {
            const float* p = base + offsets[t] * 4;
            const __m128 w = _mm_set1_ps(weights[t]);
            s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_loadu_ps(p), w));
            s1 = _mm_add_ps(s1, _mm_mul_ps(_mm_loadu_ps(p + 4), w));
            s2 = _mm_add_ps(s2, _mm_mul_ps(_mm_loadu_ps(p + 8), w));
            s3 = _mm_add_ps(s3, _mm_mul_ps(_mm_loadu_ps(p + 12), w));
            s4 = _mm_add_ps(s4, _mm_mul_ps(_mm_loadu_ps(p + 16), w));
            s5 = _mm_add_ps(s5, _mm_mul_ps(_mm_loadu_ps(p + 20), w));
            s6 = _mm_add_ps(s6, _mm_mul_ps(_mm_loadu_ps(p + 24), w));
            s7 = _mm_add_ps(s7, _mm_mul_ps(_mm_loadu_ps(p + 28), w));
        }
        StoreFour(ClampedLanes(s0, vinv, voff), ClampedLanes(s1, vinv, voff), ClampedLanes(s2, vinv, voff),
                  ClampedLanes(s3, vinv, voff), results + k);
        StoreFour(ClampedLanes(s4, vinv, voff), ClampedLanes(s5, vinv, voff), ClampedLanes(s6, vinv, voff),
                  ClampedLanes(s7, vinv, voff), results + k + 4);
    }
    for (; k < count; ++k) {
        __m128 s = _mm_setzero_ps();
        const float* base = corner + k * 4;
        for (size_t t = 0; t < taps; ++t)
            s = _mm_add_ps(s, _mm_mul_ps(_mm_loadu_ps(base + offsets[t] * 4), _mm_set1_ps(weights[t])));
        const __m128i n = ClampedLanes(s, vinv, voff);
        results[k] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(n, n), n)));
    }
}

void Convolve3x3Row(const uint32_t* top, const uint32_t* middle, const uint32_t* bottom, const int16_t weights[9],
                    int32_t d, int32_t bias, size_t count, uint32_t* results) {
    const uint32_t* rows[3] = {top, middle, bottom};
    __m128i w[9];
    for (int i = 0; i < 9; ++i) w[i] = _mm_set1_epi16(weights[i]);
    const __m128i zero = _mm_setzero_si128();
    const auto d16 = static_cast<int16_t>(static_cast<uint16_t>(d));
    const __m128i vd = _mm_set1_epi16(d16);
    const __m128i b = _mm_set1_epi32(std::clamp(bias, -65536, 65536));
    // Two pixels' scaled, offset channels as 32-bit lanes (as in Convolve3x3Pair).
    auto scale = [&](__m128i s, __m128i* lo, __m128i* hi) {
        __m128i high = _mm_mulhi_epi16(s, vd);
        if (d16 < 0) high = _mm_add_epi16(high, s);
        *lo = _mm_add_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(zero, high), 16), b);
        *hi = _mm_add_epi32(_mm_srai_epi32(_mm_unpackhi_epi16(zero, high), 16), b);
    };
    size_t k = 0;
    // Four windows at a time: each tap's four pixels are pixels k + l .. k + l + 3, inside the
    // count + 2 of each row.
    for (; k + 4 <= count; k += 4) {
        __m128i s0 = zero, s1 = zero;
        for (int r = 0; r < 3; ++r)
            for (int l = 0; l < 3; ++l) {
                const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + k + l));
                s0 = _mm_add_epi16(s0, _mm_mullo_epi16(_mm_unpacklo_epi8(four, zero), w[r * 3 + l]));
                s1 = _mm_add_epi16(s1, _mm_mullo_epi16(_mm_unpackhi_epi8(four, zero), w[r * 3 + l]));
            }
        __m128i a, bb, c, e;
        scale(s0, &a, &bb);
        scale(s1, &c, &e);
        StoreFour(a, bb, c, e, results + k);
    }
    for (; k + 2 <= count; k += 2) {
        uint32_t pair[2];
        const uint32_t* at[3] = {top + k, middle + k, bottom + k};
        Convolve3x3Pair(at, weights, d, bias, pair);
        results[k] = pair[0], results[k + 1] = pair[1];
    }
    if (k < count) results[k] = Window3x3Scalar(rows, weights, d, bias, k);
}

void PixelsToFloats(const uint32_t* pixels, size_t count, float* out) {
    const __m128i zero = _mm_setzero_si128();
    size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + k));
        const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
        float* o = out + k * 4;
        _mm_storeu_ps(o, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
        _mm_storeu_ps(o + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
        _mm_storeu_ps(o + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
        _mm_storeu_ps(o + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
    }
    for (; k < count; ++k)
        for (int c = 0; c < 4; ++c) out[k * 4 + c] = static_cast<float>((pixels[k] >> (8 * c)) & 0xFF);
}

#else

bool ConvolutionKernelsAreVectorised() { return false; }

void ConvolveRow(const float* corner, const size_t* offsets, const float* weights, size_t taps, float inv, float off,
                 size_t count, uint32_t* results) {
    ConvolveRowScalar(corner, offsets, weights, taps, inv, off, count, results);
}

void Convolve3x3Row(const uint32_t* top, const uint32_t* middle, const uint32_t* bottom, const int16_t weights[9],
                    int32_t d, int32_t bias, size_t count, uint32_t* results) {
    Convolve3x3RowScalar(top, middle, bottom, weights, d, bias, count, results);
}

void PixelsToFloats(const uint32_t* pixels, size_t count, float* out) {
    for (size_t k = 0; k < count; ++k)
        for (int c = 0; c < 4; ++c) out[k * 4 + c] = static_cast<float>((pixels[k] >> (8 * c)) & 0xFF);
}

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
