#include "platform/generic/genericjpeg/JpegDeblock.h"

#include <algorithm>
#include <climits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int32_t kStrengthScale = 16384;
constexpr int32_t kMaxCorrection = 127;
constexpr int32_t kFlatSteps = 6;

// Corrections for d in -256..255, stored at d + 256.
struct CorrectionTable {
    int16_t entry[512] = {};
    explicit CorrectionTable(int32_t threshold) {
        if (threshold < 4) return;
        const int32_t c = std::min(threshold / 4, kMaxCorrection);
        for (int32_t i = 0; i < c; ++i) {
            entry[256 + i] = static_cast<int16_t>(i);
            entry[256 - i] = static_cast<int16_t>(-i);
            entry[256 + c + i] = static_cast<int16_t>(c - i);
            entry[256 - c - i] = static_cast<int16_t>(-c + i);
        }
    }
    int32_t operator()(int32_t d) const { return entry[d + 256]; }
};

uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// One pass: smooths the edges between blocks along the source rows and writes the result
// transposed, so the next pass reads the other direction row by row again.
void FilterPass(const uint8_t* source, int32_t sourceStride, int32_t blocksAcross, int32_t blocksDown,
                uint8_t* destination, int32_t destinationStride, const CorrectionTable& correction) {
    for (int32_t group = 0; group + 1 < blocksDown; ++group) {
        for (int32_t t = 8; t < 8 * blocksAcross; t += 8) {
            for (int32_t r = 8 * group; r < 8 * group + 8; ++r) {
                const uint8_t* row = source + static_cast<int64_t>(r) * sourceStride + t;
                int32_t a[14];  // a[k + 7] for k in -7..6
                for (int32_t k = 0; k < 14; ++k) a[k] = row[k - 7];
                int32_t zeroSteps = 0;
                for (int32_t k = -4; k <= 2; ++k) zeroSteps += a[k + 8] == a[k + 7];
                int32_t out[8];  // out[k + 4] for k in -4..3
                if (zeroSteps >= kFlatSteps) {
                    for (int32_t k = -4; k <= 3; ++k) {
                        const int32_t* p = a + (k + 7);
                        out[k + 4] = (p[-3] + p[-2] + p[-1] + 2 * p[0] + p[1] + p[2] + p[3] + 4) >> 3;
                    }
                } else {
                    for (int32_t k = -4; k <= 3; ++k) out[k + 4] = a[k + 7];
                    const int32_t d = (a[5] - a[8] + 3 * (a[7] - a[6]) + 4) >> 3;
                    const int32_t delta = correction(d);
                    out[3] = Clamp255(a[6] + delta);
                    out[4] = Clamp255(a[7] - delta);
                }
                for (int32_t k = -4; k <= 3; ++k)
                    destination[static_cast<int64_t>(t + k) * destinationStride + r] = static_cast<uint8_t>(out[k + 4]);
            }
        }
    }
}

#if defined(__SSE2__)
// FilterPass for eight rows at once: the 16 samples around each edge of the eight rows are
// transposed into columns of eight 16-bit lanes, one lane a row. The correction table is
// triangular (d below c, 2c - d up to 2c, then 0, odd in d), so it is computed, not looked up.
void FilterPassSimd(const uint8_t* source, int32_t sourceStride, int32_t blocksAcross, int32_t blocksDown,
                    uint8_t* destination, int32_t destinationStride, int32_t c) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i four = _mm_set1_epi16(4), limit = _mm_set1_epi16(static_cast<int16_t>(c));
    const __m128i flatSteps = _mm_set1_epi16(-kFlatSteps);
    for (int32_t group = 0; group + 1 < blocksDown; ++group) {
        const uint8_t* rows = source + static_cast<int64_t>(8 * group) * sourceStride;
        for (int32_t t = 8; t < 8 * blocksAcross; t += 8) {
            // Samples t - 8 .. t + 7 of each row: column e is sample t - 8 + e, a[j] is column j + 1.
            __m128i r[8];
            for (int32_t i = 0; i < 8; ++i)
                r[i] = _mm_loadu_si128(
                    reinterpret_cast<const __m128i*>(rows + static_cast<int64_t>(i) * sourceStride + t - 8));
            __m128i s[8], u[8], w[8];
            for (int32_t i = 0; i < 4; ++i) {
                s[2 * i] = _mm_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
                s[2 * i + 1] = _mm_unpackhi_epi8(r[2 * i], r[2 * i + 1]);
            }
            for (int32_t h = 0; h < 2; ++h) {  // rows 0-3, then 4-7
                const __m128i* q = s + 4 * h;
                u[4 * h + 0] = _mm_unpacklo_epi16(q[0], q[2]);  // columns 0-3
                u[4 * h + 1] = _mm_unpackhi_epi16(q[0], q[2]);  // 4-7
                u[4 * h + 2] = _mm_unpacklo_epi16(q[1], q[3]);  // 8-11
                u[4 * h + 3] = _mm_unpackhi_epi16(q[1], q[3]);  // 12-15
            }
            for (int32_t g = 0; g < 4; ++g) {
                w[2 * g] = _mm_unpacklo_epi32(u[g], u[4 + g]);      // columns 4g, 4g + 1
                w[2 * g + 1] = _mm_unpackhi_epi32(u[g], u[4 + g]);  // columns 4g + 2, 4g + 3
            }
            __m128i a[14];
            for (int32_t j = 0; j < 14; ++j) {
                const int32_t e = j + 1;
                a[j] = (e & 1) ? _mm_unpackhi_epi8(w[e / 2], zero) : _mm_unpacklo_epi8(w[e / 2], zero);
            }
            __m128i steps = zero;  // minus the count of equal neighbours
            for (int32_t k = 3; k <= 9; ++k) steps = _mm_add_epi16(steps, _mm_cmpeq_epi16(a[k + 1], a[k]));
            const __m128i flat = _mm_cmpgt_epi16(_mm_add_epi16(flatSteps, _mm_set1_epi16(1)), steps);
            const __m128i d = _mm_srai_epi16(
                _mm_add_epi16(_mm_add_epi16(_mm_sub_epi16(a[5], a[8]),
                                            _mm_mullo_epi16(_mm_sub_epi16(a[7], a[6]), _mm_set1_epi16(3))),
                              four),
                3);
            const __m128i sign = _mm_srai_epi16(d, 15);
            const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(d, sign), sign);
            const __m128i off = _mm_sub_epi16(magnitude, limit);
            const __m128i distance = _mm_max_epi16(off, _mm_sub_epi16(zero, off));
            const __m128i size = _mm_max_epi16(_mm_sub_epi16(limit, distance), zero);
            const __m128i delta = _mm_sub_epi16(_mm_xor_si128(size, sign), sign);
            for (int32_t k = 0; k < 8; ++k) {
                const __m128i* p = a + 3 + k;
                const __m128i sum = _mm_add_epi16(
                    _mm_add_epi16(_mm_add_epi16(p[-3], p[-2]), _mm_add_epi16(p[-1], _mm_add_epi16(p[0], p[0]))),
                    _mm_add_epi16(_mm_add_epi16(p[1], p[2]), _mm_add_epi16(p[3], four)));
                __m128i plain = p[0];
                if (k == 3) plain = _mm_add_epi16(p[0], delta);
                if (k == 4) plain = _mm_sub_epi16(p[0], delta);
                const __m128i v =
                    _mm_or_si128(_mm_and_si128(flat, _mm_srai_epi16(sum, 3)), _mm_andnot_si128(flat, plain));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(
                                     destination + static_cast<int64_t>(t - 4 + k) * destinationStride + 8 * group),
                                 _mm_packus_epi16(v, v));
            }
        }
    }
}
#endif

// In 64 bits: a 32-bit product overflows for strong settings of 16-bit tables and would turn the
// strongest filter into none (the correction stops growing long before this limit anyway).
int32_t Scaled(int64_t sum, uint16_t strength) {
    return static_cast<int32_t>(std::min<int64_t>(sum * strength / kStrengthScale, INT32_MAX));
}

}  // namespace

void JpegDeblockPlane(int32_t stride, int32_t blocksAcross, int32_t blocksDown, uint8_t* plane, uint8_t* scratch,
                      int32_t threshold) {
#if defined(__SSE2__)
    const int32_t c = threshold < 4 ? 0 : std::min(threshold / 4, kMaxCorrection);
    const int32_t transposedStride = 8 * blocksDown;
    FilterPassSimd(plane, stride, blocksAcross, blocksDown, scratch, transposedStride, c);
    FilterPassSimd(scratch, transposedStride, blocksDown, blocksAcross, plane, stride, c);
#else
    JpegDeblockPlaneScalar(stride, blocksAcross, blocksDown, plane, scratch, threshold);
#endif
}

void JpegDeblockPlaneScalar(int32_t stride, int32_t blocksAcross, int32_t blocksDown, uint8_t* plane, uint8_t* scratch,
                            int32_t threshold) {
    const CorrectionTable correction(threshold);
    const int32_t transposedStride = 8 * blocksDown;
    FilterPass(plane, stride, blocksAcross, blocksDown, scratch, transposedStride, correction);
    FilterPass(scratch, transposedStride, blocksDown, blocksAcross, plane, stride, correction);
}

void JpegDeblockThresholds(int32_t sum0, int32_t sum1, uint16_t strength, int32_t* threshold0, int32_t* threshold1) {
    const int32_t t0 = sum0 < 0 ? 0 : Scaled(sum0, strength);
    *threshold0 = t0;
    *threshold1 = sum1 < 0 ? t0 : Scaled(static_cast<int64_t>(t0) + sum1, strength);
}

void JpegPlanesToPixels(const uint8_t* planes, int32_t components, int32_t stride, int64_t planeBytes, uint8_t* pixels,
                        int32_t rowBytes, int32_t width, int32_t height) {
#if defined(__SSE2__)
    if (components == 3) {
        // Eight pixels a step. The 16.16 factors split so that every product fits 16 bits and
        // the shifts still floor the whole sum: 91881 = 65536 + 26345, 116130 = 2 x 65536 -
        // 14942, 46802 = 65536 - 18734 (then u 22554 - v 18734 is one madd).
        const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(128), opaque = _mm_set1_epi8(-1);
        const __m128i redFactor = _mm_set1_epi16(26345), blueFactor = _mm_set1_epi16(-14942);
        const __m128i greenPairs = _mm_setr_epi16(22554, -18734, 22554, -18734, 22554, -18734, 22554, -18734);
        for (int32_t y = 0; y < height; ++y) {
            const int64_t at = static_cast<int64_t>(y + 8) * stride + 8;
            const uint8_t* luma = planes + at;
            const uint8_t* cb = planes + planeBytes + at;
            const uint8_t* cr = planes + 2 * planeBytes + at;
            uint8_t* out = pixels + static_cast<int64_t>(y) * rowBytes;
            int32_t x = 0;
            for (; x + 8 <= width; x += 8) {
                auto load = [&](const uint8_t* p) {
                    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + x)), zero);
                };
                const __m128i l = load(luma);
                const __m128i u = _mm_sub_epi16(load(cb), bias), v = _mm_sub_epi16(load(cr), bias);
                const __m128i r = _mm_add_epi16(l, _mm_add_epi16(v, _mm_mulhi_epi16(v, redFactor)));
                const __m128i b = _mm_add_epi16(l, _mm_add_epi16(_mm_add_epi16(u, u), _mm_mulhi_epi16(u, blueFactor)));
                const __m128i gl = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(u, v), greenPairs), 16);
                const __m128i gh = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(u, v), greenPairs), 16);
                const __m128i g = _mm_sub_epi16(l, _mm_add_epi16(_mm_packs_epi32(gl, gh), v));
                const __m128i bg = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), _mm_packus_epi16(g, g));
                const __m128i ra = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), opaque);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_unpacklo_epi16(bg, ra));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x + 16), _mm_unpackhi_epi16(bg, ra));
            }
            if (x < width) {
                const int64_t rest = static_cast<int64_t>(y) * rowBytes + 4 * x;
                JpegPlanesToPixelsScalar(planes + static_cast<int64_t>(y) * stride + x, components, stride, planeBytes,
                                         pixels + rest, rowBytes, width - x, 1);
            }
        }
        return;
    }
#endif
    JpegPlanesToPixelsScalar(planes, components, stride, planeBytes, pixels, rowBytes, width, height);
}

void JpegPlanesToPixelsScalar(const uint8_t* planes, int32_t components, int32_t stride, int64_t planeBytes,
                              uint8_t* pixels, int32_t rowBytes, int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        const int64_t at = static_cast<int64_t>(y + 8) * stride + 8;
        const uint8_t* luma = planes + at;
        uint32_t* out = reinterpret_cast<uint32_t*>(pixels + static_cast<int64_t>(y) * rowBytes);
        if (components == 1) {
            for (int32_t x = 0; x < width; ++x) out[x] = 0xFF000000u | luma[x] * 0x010101u;
            continue;
        }
        const uint8_t* cb = planes + planeBytes + at;
        const uint8_t* cr = planes + 2 * planeBytes + at;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t u = cb[x] - 128;
            const int32_t v = cr[x] - 128;
            const int32_t r = std::max(std::min(luma[x] + ((v * 91881) >> 16), 255), 0);
            const int32_t g = std::max(std::min(luma[x] - ((u * 22554 + v * 46802) >> 16), 255), 0);
            const int32_t b = std::max(std::min(luma[x] + ((u * 116130) >> 16), 255), 0);
            out[x] =
                0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
        }
    }
}
