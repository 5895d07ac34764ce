#include "core/bmpfilters/BlurBitmapFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/BackgroundThreadPool.h"
#include "core/bmpfilters/BoxBlur.h"
#include "core/bmpfilters/FilterRecords.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"

namespace {

constexpr double kNoBlur = 1.00001;
constexpr int64_t kInPlacePixels = 4000;
constexpr int32_t kFirstClippedBlurVersion = 10;

}  // namespace

BlurBitmapFilter::BlurBitmapFilter(SParser* parser) { ReadBlurRecord(parser, this); }

BlurBitmapFilter::~BlurBitmapFilter() {
    blurX = 0;
    blurY = 0;
    quality = 0;
}

bool BlurBitmapFilter::Equals(const BitmapFilter& other) const {
    if (other.GetKind() != kBlur) return false;
    const auto& o = static_cast<const BlurBitmapFilter&>(other);
    return blurX == o.blurX && blurY == o.blurY && quality == o.quality;
}

void BlurBitmapFilter::Margins(const FilterScale& scale, int32_t* mx, int32_t* my) const {
    const double bx = (blurX - 1) * scale.x + 1, by = (blurY - 1) * scale.y + 1;
    const double f = static_cast<double>(BlurReachFactor(quality));
    *mx = static_cast<int32_t>(std::lrint(std::max(bx, 1.0) * f + 1)) >> 1;
    *my = static_cast<int32_t>(std::lrint(std::max(by, 1.0) * f + 1)) >> 1;
}

void BlurBitmapFilter::CalcFilterRect(const SRECT&, const SRECT& src, SRECT* out, int32_t multiplier,
                                      const FilterScale& scale) const {
    if (SRECT::IsEmpty(src)) {
        *out = src;
        return;
    }
    int32_t mx = 0, my = 0;
    Margins(scale, &mx, &my);
    *out = MakeRect(src.xmin - mx * multiplier, src.ymin - my * multiplier, src.xmax + mx * multiplier,
                    src.ymax + my * multiplier);
}

bool BlurBitmapFilter::Apply(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, const SRECT& dstRect,
                             const SRECT& clip, const FilterScale& scale) const {
    if (src == nullptr || dst == nullptr) return false;
    int32_t mx = 0, my = 0;
    Margins(scale, &mx, &my);
    const SRECT area = OffsetRect(dstRect, mx, my);
    if (RectIsEmptyOrDegenerate(area) || RectIsEmptyOrDegenerate(IntersectRects(area, dst->Bounds()))) return false;
    const double bx = (blurX - 1) * scale.x + 1, by = (blurY - 1) * scale.y + 1;
    const int32_t areaW = area.xmax - area.xmin, areaH = area.ymax - area.ymin;
    const SRECT dstBounds = dst->Bounds();
    const bool inside = area.xmin >= 0 && area.ymin >= 0 && area.xmax <= dstBounds.xmax && area.ymax <= dstBounds.ymax;
    bool inPlace = false;
    if (inside) {
        if (CurrentContentVersion() < kFirstClippedBlurVersion) {
            inPlace = true;
        } else if (bx <= areaW * 0.5 && by <= areaH * 0.5) {
            BackgroundThreadPool* pool = GetFilterEnvironment().pool;
            const int idle = pool != nullptr ? pool->AcquireThreads(15, nullptr, false) : 0;
            inPlace = RectPixels(srcRect) <= kInPlacePixels || !UseWorkerThreads() ||
                      blurY * scale.y > (src->CanvasHeight() / (idle + 1.0));
        }
    }
    // Where the source's corner lands: the area's corner plus the margins.
    const int32_t srcW = srcRect.xmax - srcRect.xmin, srcH = srcRect.ymax - srcRect.ymin;
    if (inPlace) {
        const SRECT placed = MakeRect(area.xmin + mx, area.ymin + my, area.xmin + mx + srcW, area.ymin + my + srcH);
        SRECT strips[4];
        const int count = RectDifference(placed, area, strips);
        for (int i = 0; i < count; ++i) FillCanvasRect(dst, strips[i], 0);
        const SRECT copied = IntersectRects(placed, area);
        if (!RectIsEmptyOrDegenerate(copied))
            CopyCanvasArea(src, MapClipped(srcRect, placed, copied), dst, copied.xmin, copied.ymin, true);
        if (!dst->LockBits()) return false;
        ApplyBand(dst, area, dst, area, clip, scale, nullptr, area);
        dst->UnlockBits(true);
        return true;
    }
    const int64_t tempW = int64_t{areaW} + 2 * int64_t{mx} + 2, tempH = int64_t{areaH} + 2 * int64_t{my} + 2;
    if (tempW > PixelCanvas::kMaxSide || tempH > PixelCanvas::kMaxSide) return false;
    auto temp = PixelCanvas::Create(static_cast<int32_t>(tempW), static_cast<int32_t>(tempH), dst->PixelFormat());
    if (temp == nullptr) return false;
    // Temporary pixel (x, y) is destination pixel (area corner - margin - 1) + (x, y).
    const int32_t ox = area.xmin - mx - 1, oy = area.ymin - my - 1;
    const SRECT placed = MakeRect(2 * mx + 1, 2 * my + 1, 2 * mx + 1 + srcW, 2 * my + 1 + srcH);
    if (!temp->LockBits()) return false;
    CopyCanvasArea(src, srcRect, temp.get(), placed.xmin, placed.ymin, true);
    BlurArea(temp.get(), temp->Bounds(), temp.get(), 0, 0, scale);
    temp->UnlockBits(true);
    const SRECT target = IntersectRects(area, dst->Bounds());
    CopyCanvasArea(temp.get(), OffsetRect(target, -ox, -oy), dst, target.xmin, target.ymin, true);
    return true;
}

bool BlurBitmapFilter::ApplyBand(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, const SRECT& dstRect,
                                 const SRECT&, const FilterScale& scale, void*, const SRECT&) const {
    BlurArea(src, srcRect, dst, dstRect.xmin, dstRect.ymin, scale);
    return true;
}

void BlurBitmapFilter::BlurArea(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, int32_t x, int32_t y,
                                const FilterScale& scale) const {
    if (src == nullptr || dst == nullptr || RectIsEmptyOrDegenerate(srcRect)) return;
    SRECT s = srcRect;
    SRECT d = MakeRect(x, y, x + (srcRect.xmax - srcRect.xmin), y + (srcRect.ymax - srcRect.ymin));
    if (!ClipBlitRects(src->CanvasWidth(), src->CanvasHeight(), dst, &s, &d)) return;
    const int32_t dstFormat = dst->PixelFormat();
    if (dstFormat != 0 && dstFormat != 1) return;
    const double bx = (blurX - 1) * scale.x + 1, by = (blurY - 1) * scale.y + 1;
    if (quality == 0 || !(bx > kNoBlur || by > kNoBlur)) {
        CopyCanvasArea(src, s, dst, d.xmin, d.ymin, true);
        return;
    }
    std::unique_ptr<PixelCanvas> converted;
    PixelCanvas* source = src;
    if (src->PixelFormat() != dstFormat) {
        converted = PixelCanvas::Create(s.xmax - s.xmin, s.ymax - s.ymin, dstFormat);
        if (converted == nullptr) return;
        CopyCanvasArea(src, s, converted.get(), 0, 0, true);
        source = converted.get();
        s = converted->Bounds();
    }
    if (!dst->PreparePixels() || !source->PreparePixels()) return;
    int32_t sStride = 0, dStride = 0;
    const uint8_t* sBits = GetPixelAddress(source, s, &sStride);
    uint8_t* dBits = GetPixelAddress(dst, d, &dStride);
    if (sBits == nullptr || dBits == nullptr) return;
    const int32_t width = s.xmax - s.xmin, height = s.ymax - s.ymin;
    const int64_t workBytes = int64_t{width} * height * 4;
    if (int64_t{height} * 4 > INT32_MAX || workBytes > PixelCanvas::kMaxBytes) return;
    std::vector<uint8_t> work;
    try {
        work.resize(static_cast<size_t>(workBytes));
    } catch (const std::bad_alloc&) {
        return;
    }
    BlurLines32(sBits, sStride, work.data(), height * 4, width, height, std::max(bx, 1.0), quality);
    BlurLines32(work.data(), height * 4, dBits, dStride, height, width, std::max(by, 1.0), quality);
}
