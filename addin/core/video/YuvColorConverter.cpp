#include "core/video/YuvColorConverter.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/video/YuvImage.h"

namespace {

constexpr double kOne = 65536.0;

struct Weights {
    double kr;
    double kb;
};

// The luma weights of red and blue of each matrix.
Weights WeightsOf(int32_t matrix) {
    switch (matrix) {
    case YuvColorConverter::kBT709: return {0.2126, 0.0722};
    case YuvColorConverter::kSmpte240M: return {0.212, 0.087};
    case YuvColorConverter::kFcc: return {0.30, 0.11};
    default: return {0.299, 0.114};
    }
}

int32_t Fixed(double value) { return static_cast<int32_t>(std::lround(value * kOne)); }

uint8_t Clamp(int32_t value) {
    value = (value + 0x8000) >> 16;
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

#if defined(__x86_64__)
constexpr int32_t kPixelsAtOnce = 8;

// The same arithmetic as the pixel loop, eight pixels at once in 32-bit lanes: products and sums
// wrap alike, the rounding shift is arithmetic in both, and the two saturating packs clamp to
// 0-255 as Clamp does (the shifted values fit 16 bits). Returns the pixels done, a multiple of 8.
__attribute__((target("sse4.1"))) int32_t ConvertRowSse41(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                                          const uint8_t* a, int32_t width, uint8_t* o, int32_t luma,
                                                          int32_t lumaOffset, int32_t cbToB, int32_t cbToG,
                                                          int32_t crToG, int32_t crToR) {
    const __m128i kLuma = _mm_set1_epi32(luma), kOffset = _mm_set1_epi32(lumaOffset);
    const __m128i kCbToB = _mm_set1_epi32(cbToB), kCbToG = _mm_set1_epi32(cbToG);
    const __m128i kCrToG = _mm_set1_epi32(crToG), kCrToR = _mm_set1_epi32(crToR);
    const __m128i kHalf = _mm_set1_epi32(0x8000), kMid = _mm_set1_epi32(128);
    auto channel = [&](__m128i low, __m128i high) {
        low = _mm_srai_epi32(_mm_add_epi32(low, kHalf), 16);
        high = _mm_srai_epi32(_mm_add_epi32(high, kHalf), 16);
        const __m128i words = _mm_packs_epi32(low, high);
        return _mm_packus_epi16(words, words);  // eight bytes in the low half
    };
    int32_t x = 0;
    for (; x + kPixelsAtOnce <= width; x += kPixelsAtOnce) {
        const __m128i luma8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + x));
        const __m128i l0 = _mm_mullo_epi32(_mm_sub_epi32(_mm_cvtepu8_epi32(luma8), kOffset), kLuma);
        const __m128i l1 = _mm_mullo_epi32(_mm_sub_epi32(_mm_cvtepu8_epi32(_mm_srli_si128(luma8, 4)), kOffset), kLuma);
        int32_t u4, v4;
        std::memcpy(&u4, u + x / 2, 4);
        std::memcpy(&v4, v + x / 2, 4);
        const __m128i cb = _mm_sub_epi32(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(u4)), kMid);
        const __m128i cr = _mm_sub_epi32(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(v4)), kMid);
        // Each chroma sample over its two pixels.
        const __m128i cb0 = _mm_unpacklo_epi32(cb, cb), cb1 = _mm_unpackhi_epi32(cb, cb);
        const __m128i cr0 = _mm_unpacklo_epi32(cr, cr), cr1 = _mm_unpackhi_epi32(cr, cr);
        const __m128i b =
            channel(_mm_add_epi32(l0, _mm_mullo_epi32(kCbToB, cb0)), _mm_add_epi32(l1, _mm_mullo_epi32(kCbToB, cb1)));
        const __m128i g =
            channel(_mm_sub_epi32(_mm_sub_epi32(l0, _mm_mullo_epi32(kCbToG, cb0)), _mm_mullo_epi32(kCrToG, cr0)),
                    _mm_sub_epi32(_mm_sub_epi32(l1, _mm_mullo_epi32(kCbToG, cb1)), _mm_mullo_epi32(kCrToG, cr1)));
        const __m128i r =
            channel(_mm_add_epi32(l0, _mm_mullo_epi32(kCrToR, cr0)), _mm_add_epi32(l1, _mm_mullo_epi32(kCrToR, cr1)));
        const __m128i alpha = a != nullptr ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + x))
                                           : _mm_set1_epi8(static_cast<char>(0xFF));
        const __m128i bg = _mm_unpacklo_epi8(b, g), ra = _mm_unpacklo_epi8(r, alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * x), _mm_unpacklo_epi16(bg, ra));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * x + 16), _mm_unpackhi_epi16(bg, ra));
    }
    return x;
}

bool HasSse41() {
    static const bool has = __builtin_cpu_supports("sse4.1");
    return has;
}
#endif

}  // namespace

YuvColorConverter::YuvColorConverter(int32_t matrix, bool fullRange) : m_matrix(matrix), m_fullRange(fullRange) {
    const Weights w = WeightsOf(matrix);
    const double kg = 1.0 - w.kr - w.kb;
    // Limited range: luma 16-235 and chroma 16-240 stretched to the full 0-255.
    const double luma = fullRange ? 1.0 : 255.0 / 219.0;
    const double chroma = fullRange ? 1.0 : 255.0 / 224.0;
    m_luma = Fixed(luma);
    m_lumaOffset = fullRange ? 0 : 16;
    m_crToR = Fixed(2.0 * (1.0 - w.kr) * chroma);
    m_cbToB = Fixed(2.0 * (1.0 - w.kb) * chroma);
    m_cbToG = Fixed(2.0 * w.kb * (1.0 - w.kb) / kg * chroma);
    m_crToG = Fixed(2.0 * w.kr * (1.0 - w.kr) / kg * chroma);
}

bool YuvColorConverter::Convert(const YuvPlaneSet& planes, int32_t width, int32_t firstRow, int32_t rows, uint8_t* out,
                                int32_t outRowBytes) const {
    if (out == nullptr || planes.y == nullptr || planes.u == nullptr || planes.v == nullptr) return false;
    if (width <= 0 || rows <= 0 || firstRow < 0 || (firstRow & 1) != 0) return false;
    if (width > planes.width || rows > planes.height - firstRow) return false;
    if (planes.strideY < width || planes.strideUV < (width + 1) / 2) return false;
    if (outRowBytes / 4 < width) return false;
    const bool alpha = planes.a != nullptr && planes.strideA >= width;
    for (int32_t row = 0; row < rows; ++row) {
        const int32_t r = firstRow + row;
        const uint8_t* y = planes.y + static_cast<int64_t>(r) * planes.strideY;
        const uint8_t* u = planes.u + static_cast<int64_t>(r / 2) * planes.strideUV;
        const uint8_t* v = planes.v + static_cast<int64_t>(r / 2) * planes.strideUV;
        const uint8_t* a = alpha ? planes.a + static_cast<int64_t>(r) * planes.strideA : nullptr;
        uint8_t* o = out + static_cast<int64_t>(row) * outRowBytes;
        int32_t x = 0;
#if defined(__x86_64__)
        if (HasSse41())
            x = ConvertRowSse41(y, u, v, a, width, o, m_luma, m_lumaOffset, m_cbToB, m_cbToG, m_crToG, m_crToR);
#endif
        for (; x < width; ++x) {
            const int32_t l = (y[x] - m_lumaOffset) * m_luma;
            const int32_t cb = u[x / 2] - 128;
            const int32_t cr = v[x / 2] - 128;
            o[4 * x + 0] = Clamp(l + m_cbToB * cb);
            o[4 * x + 1] = Clamp(l - m_cbToG * cb - m_crToG * cr);
            o[4 * x + 2] = Clamp(l + m_crToR * cr);
            o[4 * x + 3] = a != nullptr ? a[x] : 255;
        }
    }
    return true;
}
