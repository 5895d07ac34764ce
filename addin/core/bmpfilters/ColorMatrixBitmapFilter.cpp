#include "core/bmpfilters/ColorMatrixBitmapFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/bmpfilters/ColorMatrixKernels.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "core/splay/SParser.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr float kFixedLimit = 32000.0f;

uint32_t ClampChannel(long v) { return static_cast<uint32_t>(std::clamp<long>(v, 0, 255)); }

// Each channel v (alpha taken as 255) times a / 255 with the rasterizer's rounding.
uint32_t PremultiplyResult(uint32_t pixel, uint32_t a) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t v = shift == 24 ? 255 : (pixel >> shift) & 0xFF;
        const uint32_t x = v * a;
        out |= (((x + (x >> 8) + 1) >> 8) & 0xFF) << shift;
    }
    return out;
}

}  // namespace

ColorMatrixBitmapFilter::ColorMatrixBitmapFilter() { matrix[0] = matrix[6] = matrix[12] = matrix[18] = 1.0f; }

ColorMatrixBitmapFilter::~ColorMatrixBitmapFilter() {
    std::memset(matrix, 0, sizeof(matrix));
    std::memset(fixedMatrix, 0, sizeof(fixedMatrix));
    fixedReady = alphaOnly = busy = 0;
}

void ColorMatrixBitmapFilter::ReadFromParser(SParser* parser) {
    for (float& m : matrix) {
        const uint32_t bits = parser->GetDWord();
        std::memcpy(&m, &bits, sizeof(m));
    }
    Prepare();
}

void ColorMatrixBitmapFilter::Prepare() {
    fixedReady = 0;
    alphaOnly = 0;
    const float* m = matrix;
    bool identityColour = m[0] == 1 && m[6] == 1 && m[12] == 1;
    for (int i = 0; i < 15 && identityColour; ++i)
        if (i != 0 && i != 6 && i != 12 && m[i] != 0) identityColour = false;
    if (identityColour && m[15] == 0 && m[16] == 0 && m[17] == 0 && m[19] == 0 && m[18] >= 0 && m[18] <= 1) {
        alphaOnly = 1;
        return;
    }
    for (int r = 0; r < 4; ++r) {
        float positive = 0, negative = 0;
        for (int c = 0; c < 5; ++c) {
            const float scale = c < 4 ? 2048.0f : 4.0f;
            positive += std::max(m[r * 5 + c], 0.0f) * scale;
            negative += std::min(m[r * 5 + c], 0.0f) * scale;
        }
        if (!(positive <= kFixedLimit) || !(negative >= -kFixedLimit)) return;
    }
    // Destination channels in memory order blue, green, red, alpha are matrix rows 2, 1, 0, 3.
    static constexpr int kRowOf[4] = {2, 1, 0, 3};
    for (int group = 0; group < 5; ++group) {
        for (int lane = 0; lane < 4; ++lane) {
            const float v = m[kRowOf[lane] * 5 + group];
            fixedMatrix[group * 4 + lane] = group < 4 ? static_cast<int16_t>(std::rint(v * 2048.0f))
                                                      : static_cast<int16_t>(std::rint(v * 4.0f) + 2);
        }
    }
    fixedReady = 1;
}

bool ColorMatrixBitmapFilter::Equals(const BitmapFilter& other) const {
    if (other.GetKind() != kColorMatrix) return false;
    const auto& o = static_cast<const ColorMatrixBitmapFilter&>(other);
    for (int i = 0; i < 20; ++i)
        if (!(matrix[i] == o.matrix[i])) return false;
    return true;
}

void ColorMatrixBitmapFilter::CalcFilterRect(const SRECT&, const SRECT& src, SRECT* out, int32_t,
                                             const FilterScale&) const {
    *out = src;
}

bool ColorMatrixBitmapFilter::Apply(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, const SRECT& dstRect,
                                    const SRECT& clip, const FilterScale& scale) const {
    if (src == nullptr || dst == nullptr) return false;
    if (!src->LockBits()) return false;
    if (!dst->LockBits()) {
        src->UnlockBits(false);
        return false;
    }
    ApplyFilterBands(*this, src, srcRect, dst, dstRect, clip, scale, nullptr, srcRect);
    dst->UnlockBits(true);
    src->UnlockBits(false);
    return true;
}

uint32_t ColorMatrixBitmapFilter::TransparentResult(int32_t dstFormat) const {
    const uint32_t r = ClampChannel(std::lrint(matrix[4])), g = ClampChannel(std::lrint(matrix[9]));
    const uint32_t b = ClampChannel(std::lrint(matrix[14]));
    const uint32_t t = 0xFF000000u | r << 16 | g << 8 | b;
    if (dstFormat == Canvas::kFormatPremultipliedAlpha)
        return ScalePixelByAlpha(t, ClampChannel(std::lrint(matrix[19])));
    return t;
}

bool ColorMatrixBitmapFilter::ApplyBand(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, const SRECT& dstRect,
                                        const SRECT&, const FilterScale&, void*, const SRECT&) const {
    if (src == nullptr || dst == nullptr) return false;
    SRECT s = srcRect, d = dstRect;
    if (!ClipBlitRects(src->CanvasWidth(), src->CanvasHeight(), dst, &s, &d)) return true;
    const int32_t srcFormat = src->PixelFormat(), dstFormat = dst->PixelFormat();
    if ((srcFormat != 0 && srcFormat != 1) || (dstFormat != 0 && dstFormat != 1)) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    const uint32_t transparent = TransparentResult(dstFormat);
    if (!dst->PreparePixels() || !src->PreparePixels()) return true;
    int32_t sStride = 0, dStride = 0;
    const uint8_t* sRow = GetPixelAddress(src, s, &sStride);
    uint8_t* dRow = GetPixelAddress(dst, d, &dStride);
    if (sRow == nullptr || dRow == nullptr) return false;
    const int32_t width = s.xmax - s.xmin;
    // Only an alpha-only matrix (0 <= m[18] <= 1) uses the scale.
    const auto g = alphaOnly ? static_cast<uint32_t>(matrix[18] * 256) : 0u;
    for (int32_t y = s.ymin; y < s.ymax; ++y, sRow += sStride, dRow += dStride) {
        const auto* in = reinterpret_cast<const uint32_t*>(sRow);
        auto* out = reinterpret_cast<uint32_t*>(dRow);
        if (alphaOnly) {
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t p = in[x];
                out[x] =
                    ((((p & 0x00FF00FFu) * g) >> 8) & 0x00FF00FFu) | ((((p >> 8) & 0x00FF00FFu) * g) & 0xFF00FF00u);
            }
        } else if (fixedReady) {
            RowFixed(out, in, width, srcFormat, dstFormat, transparent);
        } else {
            RowFloat(out, in, width, srcFormat, dstFormat, transparent);
        }
    }
    return true;
}

void ColorMatrixBitmapFilter::RowFixed(uint32_t* out, const uint32_t* in, int32_t count, int32_t srcFormat,
                                       int32_t dstFormat, uint32_t transparent) const {
    auto finish = [&](uint32_t v, bool premultiply) {
        if (dstFormat == Canvas::kFormatOpaque) return v | 0xFF000000u;
        return premultiply ? PremultiplyResult(v, v >> 24) : v;
    };
    int32_t x = 0;
    const int32_t whole = count & ~3;
    for (; x < whole; x += 2) {
        const uint32_t p0 = in[x], p1 = in[x + 1];
        if (p0 == 0 && p1 == 0) {
            out[x] = out[x + 1] = transparent;
            continue;
        }
        const bool unpremultiply = srcFormat == 1 && ((p0 >> 24) < 255 || (p1 >> 24) < 255);
        uint32_t results[2];
        const uint32_t pair[2] = {p0, p1};
        ColorMatrixPair(fixedMatrix, pair, unpremultiply, results);
        const bool premultiply = (results[0] >> 24) < 255 || (results[1] >> 24) < 255;
        out[x] = finish(results[0], premultiply);
        out[x + 1] = finish(results[1], premultiply);
    }
    for (; x < count; ++x) {
        uint32_t p = in[x];
        if (p == 0) {
            out[x] = transparent;
            continue;
        }
        // The last pixels are unpremultiplied exactly, one at a time.
        const uint32_t single[2] = {srcFormat == 1 ? UnpremultiplyPixel(p) : p, 0};
        uint32_t results[2];
        ColorMatrixPair(fixedMatrix, single, false, results);
        out[x] = finish(results[0], (results[0] >> 24) < 255);
    }
}

void ColorMatrixBitmapFilter::RowFloat(uint32_t* out, const uint32_t* in, int32_t count, int32_t srcFormat,
                                       int32_t dstFormat, uint32_t transparent) const {
    for (int32_t x = 0; x < count; ++x) {
        uint32_t p = in[x];
        if (srcFormat == 1) p = UnpremultiplyPixel(p);
        if (p == 0) {
            out[x] = transparent;
            continue;
        }
        const double ch[4] = {static_cast<double>((p >> 16) & 0xFF), static_cast<double>((p >> 8) & 0xFF),
                              static_cast<double>(p & 0xFF), static_cast<double>(p >> 24)};
        uint32_t v[4];
        for (int r = 0; r < 4; ++r) {
            const float* m = matrix + r * 5;
            const double sum =
                (((double{m[0]} * ch[0] + double{m[1]} * ch[1]) + double{m[2]} * ch[2]) + double{m[3]} * ch[3]) +
                double{m[4]};
            v[r] = ClampChannel(std::lrint(sum));
        }
        const uint32_t colour = 0xFF000000u | v[0] << 16 | v[1] << 8 | v[2];
        out[x] =
            (v[3] != 255 && dstFormat == Canvas::kFormatPremultipliedAlpha) ? ScalePixelByAlpha(colour, v[3]) : colour;
    }
}
