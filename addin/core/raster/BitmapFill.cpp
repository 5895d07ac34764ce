#include "core/raster/BitmapFill.h"

#include <algorithm>

#include "core/raster/PixelRoutines.h"
#include "core/raster/RRaster.h"
#include "platform/PlayerTrace.h"

namespace {
constexpr int64_t kHalf = 0x8000;
constexpr int64_t kOne = 0x10000;

int64_t Wrap(int64_t u, int64_t size) {
    const int64_t period = size * kOne;
    const int64_t r = u % period;
    return r < 0 ? r + period : r;
}
}  // namespace

void BitmapSpan(RFill* fill, int32_t x0, int32_t x1, RPixel* span) {
    const auto* data = static_cast<const BitmapFillData*>(fill->typeData);
    SBitmap* bitmap = data != nullptr ? data->bitmap : nullptr;
    if (bitmap == nullptr || bitmap->GetWidth() <= 0 || bitmap->GetHeight() <= 0) {
        std::fill(span, span + (x1 - x0), RPixel{});
        return;
    }
    ZORVEL_ASSERT(!data->inverse.IsFloat());
    const GeomMatrix& m = data->inverse;
    const int64_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
    const int64_t row = fill->raster->rowY;
    // The first pixel's centre.
    int64_t u = int64_t{m.a} * x0 + int64_t{m.c} * row + m.tx + (int64_t{m.a} + m.c) / 2;
    int64_t v = int64_t{m.b} * x0 + int64_t{m.d} * row + m.ty + (int64_t{m.b} + m.d) / 2;
    const bool clipped = (data->style & BitmapFillData::kStyleClipped) != 0;
    const bool smoothed = (data->paintFlags & BitmapFillData::kPaintSmoothed) != 0;
    SBitmap::Sampling sampling{m.a, m.b, m.c, m.d};
    for (int32_t x = x0; x < x1; ++x, u += m.a, v += m.b) {
        int64_t su = u, sv = v;
        if (!clipped) su = Wrap(su, w), sv = Wrap(sv, h);
        RPixel& out = span[x - x0];
        if (smoothed) {
            // Bilinear between pixel centres; clamped at the edges.
            const int64_t cu = std::clamp<int64_t>(su - kHalf, -kOne, w * kOne);
            const int64_t cv = std::clamp<int64_t>(sv - kHalf, -kOne, h * kOne);
            bitmap->SamplePixel(static_cast<int32_t>(cu), static_cast<int32_t>(cv), out.lane, &sampling);
        } else {
            const int32_t col = static_cast<int32_t>(std::clamp<int64_t>(su >> 16, 0, w - 1));
            const int32_t r = static_cast<int32_t>(std::clamp<int64_t>(sv >> 16, 0, h - 1));
            bitmap->FetchPixel(col, r, out.lane);
        }
    }
}

void BitmapDrawRun(RFill* fill, int32_t x0, int32_t x1, bool opaque) {
    RPixel span[kSpanPixels];
    for (int32_t a = x0; a < x1; a += kSpanPixels) {
        const int32_t b = std::min(x1, a + kSpanPixels);
        BitmapSpan(fill, a, b, span);
        fill->raster->writeSpan(fill->raster, a, b, span, opaque);
    }
}

void BitmapCompositeSpan(RFill* fill, int32_t x0, int32_t x1, RPixel* span) {
    RPixel own[kSpanPixels];
    const int32_t n = std::min(x1 - x0, kSpanPixels);
    BitmapSpan(fill, x0, x0 + n, own);
    ComposeFillSpan(fill, own, span, n);
}

void BitmapPixelColor(RFill* fill, int32_t x) { BitmapSpan(fill, x, x + 1, &fill->color); }
