#include "core/videocodec/YuvToBgra.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// 13-bit fixed-point BT.601 limited-range coefficients (255/219 for luma, then the chroma terms):
// small enough for 16-bit lanes, whose products are summed in 32 bits.
constexpr int32_t kShift = 13;
constexpr int32_t kRound = 1 << (kShift - 1);
constexpr int16_t kLuma = 9539;    // 1.164383
constexpr int16_t kRedV = 13074;   // 1.596027
constexpr int16_t kGreenU = 3209;  // 0.391762
constexpr int16_t kGreenV = 6660;  // 0.812968
constexpr int16_t kBlueU = 16525;  // 2.017232
constexpr int32_t kLumaOffset = 16;
constexpr int32_t kChromaOffset = 128;

inline uint8_t Premultiply(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 127) / 255); }

inline uint8_t Clamp8(int32_t v) { return static_cast<uint8_t>(std::clamp(v >> kShift, 0, 255)); }

// Pixels from `x` to `width`, one at a time.
void RowTail(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t x, int32_t width, uint8_t* out) {
    for (; x < width; ++x) {
        const int32_t l = (y[x] - kLumaOffset) * kLuma + kRound;
        const int32_t cu = u[x >> 1] - kChromaOffset, cv = v[x >> 1] - kChromaOffset;
        uint8_t* p = out + 4 * x;
        p[0] = Clamp8(l + kBlueU * cu);
        p[1] = Clamp8(l - kGreenU * cu - kGreenV * cv);
        p[2] = Clamp8(l + kRedV * cv);
        p[3] = 255;
    }
}

#if defined(__SSE2__)
// Eight pixels a step with the same arithmetic: (luma, chroma) pairs multiplied and summed in
// 32 bits, shifted, then narrowed with saturation (the clamp).
inline __m128i Channel(__m128i yLo, __m128i yHi, __m128i cLo, __m128i cHi, __m128i k) {
    const __m128i round = _mm_set1_epi32(kRound);
    const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(yLo, cLo), k), round), kShift);
    const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(yHi, cHi), k), round), kShift);
    return _mm_packs_epi32(lo, hi);
}

int32_t RowVector(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width, uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lumaOffset = _mm_set1_epi16(kLumaOffset), chromaOffset = _mm_set1_epi16(kChromaOffset);
    const __m128i kB = _mm_set_epi16(kBlueU, kLuma, kBlueU, kLuma, kBlueU, kLuma, kBlueU, kLuma);
    const __m128i kR = _mm_set_epi16(kRedV, kLuma, kRedV, kLuma, kRedV, kLuma, kRedV, kLuma);
    const __m128i kG = _mm_set_epi16(-kGreenU, kLuma, -kGreenU, kLuma, -kGreenU, kLuma, -kGreenU, kLuma);
    const __m128i kGv = _mm_set_epi16(-kGreenV, 0, -kGreenV, 0, -kGreenV, 0, -kGreenV, 0);
    const __m128i alpha = _mm_set1_epi8(static_cast<char>(0xff));
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        int32_t uv[2];
        std::memcpy(&uv[0], u + (x >> 1), 4);
        std::memcpy(&uv[1], v + (x >> 1), 4);
        const __m128i luma = _mm_sub_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + x)), zero), lumaOffset);
        // Each chroma sample twice: one for each pixel it covers.
        __m128i cu = _mm_unpacklo_epi8(_mm_cvtsi32_si128(uv[0]), _mm_cvtsi32_si128(uv[0]));
        __m128i cv = _mm_unpacklo_epi8(_mm_cvtsi32_si128(uv[1]), _mm_cvtsi32_si128(uv[1]));
        cu = _mm_sub_epi16(_mm_unpacklo_epi8(cu, zero), chromaOffset);
        cv = _mm_sub_epi16(_mm_unpacklo_epi8(cv, zero), chromaOffset);
        const __m128i yHi = _mm_unpackhi_epi64(luma, luma), cuHi = _mm_unpackhi_epi64(cu, cu),
                      cvHi = _mm_unpackhi_epi64(cv, cv);
        const __m128i b = Channel(luma, yHi, cu, cuHi, kB);
        const __m128i r = Channel(luma, yHi, cv, cvHi, kR);
        // Green has three terms: (luma, Cb) then (0, Cr), summed before the shift.
        const __m128i round = _mm_set1_epi32(kRound);
        const __m128i gLo =
            _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(luma, cu), kG),
                                                       _mm_madd_epi16(_mm_unpacklo_epi16(zero, cv), kGv)),
                                         round),
                           kShift);
        const __m128i gHi =
            _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(yHi, cuHi), kG),
                                                       _mm_madd_epi16(_mm_unpacklo_epi16(zero, cvHi), kGv)),
                                         round),
                           kShift);
        const __m128i g = _mm_packs_epi32(gLo, gHi);
        const __m128i bg = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), _mm_packus_epi16(g, g));
        const __m128i ra = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_unpacklo_epi16(bg, ra));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x + 16), _mm_unpackhi_epi16(bg, ra));
    }
    return x;
}
#endif

void Row(const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* a, int32_t width, uint8_t* out) {
    int32_t x = 0;
#if defined(__SSE2__)
    x = RowVector(y, u, v, width, out);
#endif
    RowTail(y, u, v, x, width, out);
    if (a == nullptr) return;
    for (x = 0; x < width; ++x) {
        uint8_t* p = out + 4 * x;
        const uint8_t alpha = a[x];
        p[0] = Premultiply(p[0], alpha), p[1] = Premultiply(p[1], alpha), p[2] = Premultiply(p[2], alpha);
        p[3] = alpha;
    }
}

}  // namespace

void YuvToBgraRows(const KitPlanes& picture, int32_t firstRow, int32_t rows, int32_t width, uint8_t* dst,
                   int32_t dstRowBytes) {
    if (!picture.Complete() || dst == nullptr || firstRow < 0) return;
    width = std::min(width, picture.width);
    const int32_t end = std::min(firstRow + rows, picture.height);
    for (int32_t row = firstRow; row < end; ++row) {
        const uint8_t* y = picture.y + static_cast<intptr_t>(row) * picture.strideY;
        const uint8_t* u = picture.u + static_cast<intptr_t>(row / 2) * picture.strideU;
        const uint8_t* v = picture.v + static_cast<intptr_t>(row / 2) * picture.strideV;
        const uint8_t* a = picture.a != nullptr ? picture.a + static_cast<intptr_t>(row) * picture.strideA : nullptr;
        Row(y, u, v, a, width, dst + static_cast<intptr_t>(row - firstRow) * dstRowBytes);
    }
}

void YuvToBgraPixel(const KitPlanes& picture, int32_t x, int32_t y, uint8_t out[4]) {
    if (!picture.Complete()) return;
    x = std::clamp(x, 0, picture.width - 1);
    y = std::clamp(y, 0, picture.height - 1);
    KitPlanes one = picture;
    one.y += x, one.u += x / 2, one.v += x / 2;
    if (one.a != nullptr) one.a += x;
    one.width = picture.width - x;
    YuvToBgraRows(one, y, 1, 1, out, 4);
}
