#include "core/bmpfilters/DisplacementMapBitmapFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "platform/PlayerTrace.h"

namespace {

// The smoothing the map's scaled copy is drawn with.
constexpr int32_t kSmoothMap = 4;

constexpr int32_t kFirstCopiedVersion = 9;

// The byte of a channel selector; -1 for none.
int32_t ChannelShift(uint32_t selector) {
    switch (selector) {
    case DisplacementMapBitmapFilter::kRed: return 16;
    case DisplacementMapBitmapFilter::kGreen: return 8;
    case DisplacementMapBitmapFilter::kBlue: return 0;
    case DisplacementMapBitmapFilter::kAlpha: return 24;
    default: return -1;
    }
}

uint32_t ReadAt(PixelCanvas* canvas, int32_t x, int32_t y) {
    int32_t stride = 0;
    const uint8_t* p = GetPixelAddress(canvas, MakeRect(x, y, x + 1, y + 1), &stride);
    if (p == nullptr) return 0;
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

int32_t Wrap(int32_t c, int32_t size) {
    if (c < 0) c = size + (c % size);
    if (c >= size) c %= size;
    return c;
}

}  // namespace

int32_t DisplacementMapBitmapFilter::ModeFromName(const char* name) {
    if (name == nullptr) return kWrap;
    if (std::strcmp(name, "clamp") == 0) return kClamp;
    if (std::strcmp(name, "color") == 0) return kColor;
    if (std::strcmp(name, "ignore") == 0) return kIgnore;
    return kWrap;
}

const char* DisplacementMapBitmapFilter::ModeName(int32_t value) {
    switch (value) {
    case kWrap: return "wrap";
    case kClamp: return "clamp";
    case kIgnore: return "ignore";
    case kColor: return "color";
    default: return "unknown";
    }
}

void DisplacementMapBitmapFilter::SetMap(std::shared_ptr<BitmapDataStore> map) {
    mapBitmap = std::move(map);
    analysed = 0;
}

void DisplacementMapBitmapFilter::SetComponents(uint32_t x, uint32_t y) {
    componentX = x;
    componentY = y;
    analysed = 0;
}

bool DisplacementMapBitmapFilter::Equals(const BitmapFilter& other) const {
    if (other.GetKind() != kDisplacementMap) return false;
    const auto& o = static_cast<const DisplacementMapBitmapFilter&>(other);
    return mapBitmap == o.mapBitmap && mapPointX == o.mapPointX && mapPointY == o.mapPointY &&
           componentX == o.componentX && componentY == o.componentY && scaleX == o.scaleX && scaleY == o.scaleY &&
           mode == o.mode && color == o.color;
}

void DisplacementMapBitmapFilter::Analyse() const {
    // A disposed map is analysed again once it has pixels.
    PixelCanvas* map = mapBitmap != nullptr ? mapBitmap->Canvas() : nullptr;
    if (map == nullptr) return;
    maxOffsetX = maxOffsetY = 0;
    if (map->PreparePixels() && map->LockBits(map->Bounds(), 0)) {
        const int32_t sx = ChannelShift(componentX), sy = ChannelShift(componentY);
        const bool premultiplied = map->PixelFormat() == Canvas::kFormatPremultipliedAlpha;
        for (int32_t y = 0; y < map->CanvasHeight(); ++y)
            for (int32_t x = 0; x < map->CanvasWidth(); ++x) {
                uint32_t p = ReadAt(map, x, y);
                if (premultiplied) p = UnpremultiplyPixel(p);
                if (sx >= 0) maxOffsetX = std::max(maxOffsetX, std::abs(static_cast<int32_t>((p >> sx) & 0xFF) - 128));
                if (sy >= 0) maxOffsetY = std::max(maxOffsetY, std::abs(static_cast<int32_t>((p >> sy) & 0xFF) - 128));
            }
        map->UnlockBits(false);
    }
    analysed = 1;
}

void DisplacementMapBitmapFilter::CalcFilterRect(const SRECT& clip, const SRECT& src, SRECT* out, int32_t multiplier,
                                                 const FilterScale& scale) const {
    SRECT r = src;
    if (mode != kColor && src == clip) {
        *out = r;
        return;
    }
    if (!analysed) Analyse();
    const double dx = std::fabs(std::trunc(maxOffsetX * (double{scaleX} * scale.x) / 256)) * multiplier;
    const double dy = std::fabs(std::trunc(maxOffsetY * (double{scaleY} * scale.y) / 256)) * multiplier;
    if (!SRECT::IsEmpty(r)) {
        const auto gx = static_cast<int32_t>(dx), gy = static_cast<int32_t>(dy);
        r = MakeRect(r.xmin - gx, r.ymin - gy, r.xmax + gx, r.ymax + gy);
    }
    if (mode != kColor) r = IntersectRects(r, clip);
    *out = r;
}

bool DisplacementMapBitmapFilter::Apply(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, const SRECT& dstRect,
                                        const SRECT& clip, const FilterScale& scale) const {
    if (src == nullptr || dst == nullptr) return false;
    PixelCanvas* map = mapBitmap != nullptr ? mapBitmap->Canvas() : nullptr;
    if (map != nullptr) {
        const auto w = static_cast<int32_t>(map->CanvasWidth() * scale.x + 0.99);
        const auto h = static_cast<int32_t>(map->CanvasHeight() * scale.y + 0.99);
        // The map's scaled copy is kept with it for the next pass at this scale.
        if (w != map->CanvasWidth() || h != map->CanvasHeight()) {
            map = mapBitmap->GetScaledCanvas(w, h, kSmoothMap);
            if (map == nullptr) return false;
        }
    }
    int32_t mx = 0, my = 0;
    if (mode == kColor) {
        mx = static_cast<int32_t>(std::fabs(std::trunc(maxOffsetX * double{scaleX} * scale.x / 256)));
        my = static_cast<int32_t>(std::fabs(std::trunc(maxOffsetY * double{scaleY} * scale.y / 256)));
    }
    SRECT grown;
    CalcFilterRect(clip, srcRect, &grown, 1, scale);
    if (SRECT::IsEmpty(grown) || RectIsEmptyOrDegenerate(dstRect)) return true;
    const int32_t leftGrowth = srcRect.xmin - grown.xmin, topGrowth = srcRect.ymin - grown.ymin;
    const uint32_t premultipliedColor = ScalePixelByAlpha(color | 0xFF000000u, color >> 24);
    const SRECT d = OffsetRect(dstRect, mx, my);
    // Source coordinates plus (shiftX, shiftY) are destination coordinates.
    const int32_t shiftX = d.xmin + leftGrowth - srcRect.xmin, shiftY = d.ymin + topGrowth - srcRect.ymin;
    const SRECT b = OffsetRect(clip, shiftX, shiftY);
    std::unique_ptr<PixelCanvas> copy;
    if (src == dst) {
        // Older content read the canvas it wrote; every version reads a copy here so that bands
        // never read rows another band writes.
        (void)kFirstCopiedVersion;
        copy = PixelCanvas::Create(src->CanvasWidth(), src->CanvasHeight(), src->PixelFormat());
        if (copy == nullptr) return false;
        CopyCanvasArea(src, src->Bounds(), copy.get(), 0, 0, true);
        src = copy.get();
    }
    SRECT strips[4];
    const int count = RectDifference(b, d, strips);
    for (int i = 0; i < count; ++i) FillCanvasRect(dst, strips[i], premultipliedColor);
    if (map == nullptr) {
        CopyCanvasArea(src, srcRect, dst, d.xmin, d.ymin, true);
        return true;
    }
    const auto left = static_cast<int64_t>(std::trunc(mapPointX * scale.x));
    const auto top = static_cast<int64_t>(std::trunc(mapPointY * scale.y));
    const int64_t right = left + map->CanvasWidth(), bottom = top + map->CanvasHeight();
    if (left < INT32_MIN || top < INT32_MIN || right > INT32_MAX || bottom > INT32_MAX) return true;
    const SRECT mapInSource = MakeRect(static_cast<int32_t>(left), static_cast<int32_t>(top),
                                       static_cast<int32_t>(right), static_cast<int32_t>(bottom));
    const SRECT mapRect = OffsetRect(mapInSource, shiftX, shiftY);
    // What the map does not cover is copied unchanged.
    const SRECT inside = IntersectRects(d, b);
    const int parts = RectDifference(mapRect, inside, strips);
    for (int i = 0; i < parts && !RectIsEmptyOrDegenerate(inside); ++i) {
        if (RectIsEmptyOrDegenerate(strips[i])) continue;
        CopyCanvasArea(src, OffsetRect(strips[i], -shiftX, -shiftY), dst, strips[i].xmin, strips[i].ymin, true);
    }
    const SRECT area = IntersectRects(IntersectRects(mapRect, d), dst->Bounds());
    if (RectIsEmptyOrDegenerate(area)) return true;
    const SRECT areaSource = OffsetRect(area, -shiftX, -shiftY);
    const SRECT areaMap = OffsetRect(area, -mapRect.xmin, -mapRect.ymin);
    if (!src->LockBits()) return false;
    if (!dst->LockBits()) {
        src->UnlockBits(false);
        return false;
    }
    if (!map->LockBits()) {
        dst->UnlockBits(false);
        src->UnlockBits(false);
        return false;
    }
    // A band filter reads only its own members; the colour goes with the map as the extra word.
    struct Extra {
        PixelCanvas* map;
        uint32_t color;
    } extra{map, premultipliedColor};
    ApplyFilterBands(*this, src, areaSource, dst, area, clip, scale, &extra, areaMap, true);
    map->UnlockBits(false);
    dst->UnlockBits(true);
    src->UnlockBits(false);
    return true;
}

bool DisplacementMapBitmapFilter::ApplyBand(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst,
                                            const SRECT& dstRect, const SRECT& clip, const FilterScale& scale,
                                            void* extraWord, const SRECT& mapRect) const {
    if (src == nullptr || dst == nullptr || extraWord == nullptr) return false;
    struct Extra {
        PixelCanvas* map;
        uint32_t color;
    };
    const auto* extra = static_cast<const Extra*>(extraWord);
    PixelCanvas* map = extra->map;
    const double sx = double{scaleX} * scale.x, sy = double{scaleY} * scale.y;
    if (sx >= 65536 || sy >= 65536) ZORVEL_ASSERT_FAILED();
    const int32_t w = clip.xmax - clip.xmin, h = clip.ymax - clip.ymin;
    if (RectIsEmptyOrDegenerate(dstRect) || w <= 0 || h <= 0) return true;
    if (!dst->PreparePixels() || !src->PreparePixels() || !map->PreparePixels()) return true;
    const auto kx = static_cast<int64_t>(std::trunc(sx * 256)), ky = static_cast<int64_t>(std::trunc(sy * 256));
    const int32_t shiftX = ChannelShift(componentX), shiftY = ChannelShift(componentY);
    const bool premultipliedMap = map->PixelFormat() == Canvas::kFormatPremultipliedAlpha;
    auto sample = [&](int32_t x, int32_t y) -> uint32_t {
        switch (mode) {
        case kWrap: return ReadAt(src, Wrap(x, w), Wrap(y, h));
        case kClamp:
        case kIgnore: return ReadAt(src, std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1));
        case kColor: return (x < 0 || y < 0 || x >= w || y >= h) ? extra->color : ReadAt(src, x, y);
        default: return 0;
        }
    };
    if (mode < kWrap || mode > kColor) ZORVEL_ASSERT_FAILED();
    const int32_t rows = dstRect.ymax - dstRect.ymin, columns = dstRect.xmax - dstRect.xmin;
    for (int32_t i = 0; i < rows; ++i) {
        int32_t stride = 0;
        auto* out = reinterpret_cast<uint32_t*>(GetPixelAddress(
            dst, MakeRect(dstRect.xmin, dstRect.ymin + i, dstRect.xmax, dstRect.ymin + i + 1), &stride));
        if (out == nullptr) return false;
        for (int32_t j = 0; j < columns; ++j) {
            uint32_t m = ReadAt(map, mapRect.xmin + j, mapRect.ymin + i);
            if (premultipliedMap) m = UnpremultiplyPixel(m);
            const int64_t ox = shiftX >= 0 ? ((static_cast<int64_t>((m >> shiftX) & 0xFF) - 128) * kx) >> 8 : 0;
            const int64_t oy = shiftY >= 0 ? ((static_cast<int64_t>((m >> shiftY) & 0xFF) - 128) * ky) >> 8 : 0;
            auto x = static_cast<int32_t>(
                std::clamp<int64_t>(int64_t{srcRect.xmin} + j + (ox >> 8), INT32_MIN / 2, INT32_MAX / 2));
            auto y = static_cast<int32_t>(
                std::clamp<int64_t>(int64_t{srcRect.ymin} + i + (oy >> 8), INT32_MIN / 2, INT32_MAX / 2));
            const auto fx = static_cast<uint32_t>(ox & 255), fy = static_cast<uint32_t>(oy & 255);
            if (mode == kIgnore) {
                if (x < 0 || x >= w) x = srcRect.xmin + j;
                if (y < 0 || y >= h) y = srcRect.ymin + i;
            }
            const uint32_t p00 = sample(x, y);
            if (fx == 0 && fy == 0) {
                out[j] = p00;
                continue;
            }
            const uint32_t p10 = sample(x + 1, y), p01 = sample(x, y + 1), p11 = sample(x + 1, y + 1);
            const uint32_t w00 = ((256 - fx) * (256 - fy)) >> 8, w10 = (fx * (256 - fy)) >> 8;
            const uint32_t w01 = ((256 - fx) * fy) >> 8, w11 = (fx * fy) >> 8;
            uint32_t result = 0;
            for (int s = 0; s < 32; s += 8) {
                const uint32_t v = (w00 * ((p00 >> s) & 0xFF) + w10 * ((p10 >> s) & 0xFF) + w01 * ((p01 >> s) & 0xFF) +
                                    w11 * ((p11 >> s) & 0xFF)) >>
                                   8;
                result |= std::min<uint32_t>(255, v) << s;
            }
            out[j] = result;
        }
    }
    return true;
}
