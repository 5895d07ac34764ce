#include "core/bmpfilters/ShadowBitmapFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/bmpfilters/BoxBlur.h"
#include "core/bmpfilters/FilterRecords.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "core/raster/Gradient.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr double kNoBlur = 1.00001;
constexpr double kQuarterTurn = 1.57079632;
constexpr int32_t kFirstClippedOriginVersion = 10;

struct Weights {
    int32_t w00, w01, w10, w11;
};

Weights BilinearWeights(int32_t fx, int32_t fy) {
    Weights w;
    w.w00 = ((256 - fx) * (256 - fy)) >> 8;
    w.w01 = (fy * (256 - fx)) / 256;
    w.w10 = (fx * (256 - fy)) / 256;
    w.w11 = 256 - w.w00 - w.w01 - w.w10;
    return w;
}

// E over a colour taken as opaque: per channel e + (u * (256 - Ea)) >> 8.
uint32_t Over(uint32_t e, uint32_t under) {
    const uint32_t ea = e >> 24;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t c = ((e >> shift) & 0xFF) + ((((under >> shift) & 0xFF) * (256 - ea)) >> 8);
        out |= std::min<uint32_t>(255, c) << shift;
    }
    return out;
}

uint32_t ReadPixel(PixelCanvas* canvas, int32_t x, int32_t y) {
    int32_t stride = 0;
    const uint8_t* p = GetPixelAddress(canvas, MakeRect(x, y, x + 1, y + 1), &stride);
    if (p == nullptr) return 0;
    uint32_t pixel;
    std::memcpy(&pixel, p, 4);
    return pixel;
}

// A work plane of one band, or the part of it at (x0, y0) of w x h bytes.
struct Plane {
    int64_t x0 = 0, y0 = 0, w = 0, h = 0;
    uint8_t* bytes = nullptr;
    explicit Plane(size_t size) : bytes(static_cast<uint8_t*>(std::malloc(size))) {}
    Plane(int64_t x, int64_t y, int64_t width, int64_t height)
        : x0(x), y0(y), w(width), h(height),
          bytes(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * static_cast<size_t>(height)))) {}
    ~Plane() { std::free(bytes); }
    Plane(const Plane&) = delete;
    Plane& operator=(const Plane&) = delete;
    int32_t At(int64_t x, int64_t y) const { return bytes[(y - y0) * w + (x - x0)]; }
};

// A half-open range of plane positions along one axis.
struct Span {
    int64_t lo = 0, hi = 0;
    bool Empty() const { return lo >= hi; }
};

// How far the blur of one plane axis carries a sample, and the shortest line whose box is the
// whole line's (the box is at most 254 wide and at most half the line).
struct AxisBlur {
    int64_t reach = 0;
    int64_t minLength = 1;
};

AxisBlur AxisBlurOf(bool blurs, double size, int32_t passes, int64_t length) {
    const double x = std::min({size, 254.0, static_cast<double>(length) * 0.5});
    if (!blurs || passes <= 0 || !(x > 1.0)) return {};
    const auto perPass = static_cast<int64_t>(x * 0.5 - 0.5) + 1;
    return {perPass * passes + 1, static_cast<int64_t>(std::ceil(2 * std::min(size, 254.0))) + 1};
}

// The positions of a plane axis whose blurred values are the whole plane's on the sampled range:
// the blocks wholly inside the plane grown by the blur's reach. A shadow offset far beyond the
// object thus blurs only what its samples read, however long the whole plane is. Empty when no
// block lies inside (every sample is then 0).
Span CropSpan(Span sampled, int64_t length, const AxisBlur& blur) {
    sampled.lo = std::max<int64_t>(sampled.lo, 0);
    sampled.hi = std::min(sampled.hi, length);
    if (sampled.Empty()) return {};
    Span s{std::max<int64_t>(0, sampled.lo - blur.reach), std::min(length, sampled.hi + blur.reach)};
    if (s.hi - s.lo < blur.minLength) {
        s.hi = std::min(length, s.lo + blur.minLength);
        s.lo = std::max<int64_t>(0, s.hi - blur.minLength);
    }
    return s;
}

}  // namespace

ShadowBitmapFilter::~ShadowBitmapFilter() {
    color = shadowColor = 0;
    blurX = blurY = angle = distance = 0;
    quality = strength = 0;
    inner = knockout = compositeSource = isBevel = onTop = 0;
}

bool ShadowBitmapFilter::Equals(const BitmapFilter& other) const {
    if (other.GetKind() != GetKind()) return false;
    const auto& o = static_cast<const ShadowBitmapFilter&>(other);
    return color == o.color && shadowColor == o.shadowColor && quality == o.quality && strength == o.strength &&
           inner == o.inner && knockout == o.knockout && compositeSource == o.compositeSource && isBevel == o.isBevel &&
           onTop == o.onTop && blurX == o.blurX && blurY == o.blurY && angle == o.angle && distance == o.distance;
}

void ShadowBitmapFilter::Margins(const FilterScale& scale, int32_t* hx, int32_t* hy) const {
    const double bx = (blurX - 1) * scale.x + 1, by = (blurY - 1) * scale.y + 1;
    const double f = static_cast<double>(BlurReachFactor(quality));
    *hx = static_cast<int32_t>(std::lrint((std::max(bx, 1.0) * f + 1) * 0.5));
    *hy = static_cast<int32_t>(std::lrint((std::max(by, 1.0) * f + 1) * 0.5));
}

ShadowOffset ShadowBitmapFilter::Offset(const FilterScale& scale) const {
    const double dist = std::isnan(distance) ? 0.0 : distance;
    const double a = (std::isnan(angle) ? 0.0 : angle) + kQuarterTurn;
    const double s = std::sin(a) * dist * scale.x, c = std::cos(a) * dist * scale.y;
    const double len = std::sqrt(s * s + c * c), theta = std::atan2(s, c);
    const auto x = static_cast<int32_t>(std::lrint(std::sin(theta) * len * 256 + 65536));
    const auto y = static_cast<int32_t>(std::lrint(65536 - std::cos(theta) * len * 256));
    ShadowOffset o;
    o.ox = x / 256 - 256;
    o.oy = y / 256 - 256;
    o.fx = x - 256 * (x / 256);
    o.fy = y - 256 * (y / 256);
    return o;
}

void ShadowBitmapFilter::CalcFilterRect(const SRECT& clip, const SRECT& src, SRECT* out, int32_t multiplier,
                                        const FilterScale& scale) const {
    SRECT r = src;
    if (!SRECT::IsEmpty(r)) {
        int32_t hx = 0, hy = 0;
        Margins(scale, &hx, &hy);
        ShadowOffset o = Offset(scale);
        hx *= multiplier;
        hy *= multiplier;
        o.ox *= multiplier;
        o.oy *= multiplier;
        if (isBevel) {
            r.xmin -= hx + std::abs(o.ox);
            r.xmax += hx + std::abs(o.ox);
            r.ymin -= hy + std::abs(o.oy);
            r.ymax += hy + std::abs(o.oy);
        } else {
            if (o.ox - hx < 0) r.xmin += o.ox - hx;
            if (o.ox + hx > 0) r.xmax += o.ox + hx;
            if (o.oy - hy < 0) r.ymin += o.oy - hy;
            if (o.oy + hy > 0) r.ymax += o.oy + hy;
        }
    }
    if (inner) r = IntersectRects(clip, r);
    *out = r;
}

bool ShadowBitmapFilter::Apply(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, const SRECT& dstRect,
                               const SRECT& clip, const FilterScale& scale) const {
    if (src == nullptr || dst == nullptr || dst->PixelFormat() != Canvas::kFormatPremultipliedAlpha) return false;
    std::unique_ptr<PixelCanvas> copy;
    if (!knockout && !inner && !onTop && compositeSource && src == dst) {
        copy = PixelCanvas::Create(src->CanvasWidth(), src->CanvasHeight(), src->PixelFormat());
        if (copy == nullptr) return false;
        CopyCanvasArea(src, src->Bounds(), copy.get(), 0, 0, true);
        src = copy.get();
    }
    int32_t rx = 0, ry = 0;
    if (!inner) {
        SRECT reach;
        CalcFilterRect(clip, MakeRect(0, 0, 100, 100), &reach, 1, scale);
        rx = -reach.xmin;
        ry = -reach.ymin;
    }
    SRECT out;
    CalcFilterRect(clip, srcRect, &out, 1, scale);
    if (SRECT::IsEmpty(out) || SRECT::IsEmpty(dstRect)) return true;
    const SRECT s = MakeRect(out.xmin, out.ymin, out.xmin + (dstRect.xmax - dstRect.xmin),
                             out.ymin + (dstRect.ymax - dstRect.ymin));
    const SRECT d = OffsetRect(dstRect, rx, ry);
    const SRECT dc = IntersectRects(d, dst->Bounds());
    if (RectIsEmptyOrDegenerate(dc)) return true;
    const SRECT sc = MapClipped(s, d, dc);
    if (sc.xmin > sc.xmax || sc.ymin > sc.ymax) return false;
    const SRECT origin = CurrentContentVersion() >= kFirstClippedOriginVersion ? sc : s;
    if (!src->LockBits()) return false;
    if (!dst->LockBits()) {
        src->UnlockBits(false);
        return false;
    }
    const bool result = ApplyFilterBands(*this, src, sc, dst, dc, clip, scale, nullptr, origin);
    dst->UnlockBits(true);
    src->UnlockBits(false);
    return result;
}

uint32_t ShadowBitmapFilter::EffectColor(int32_t value, uint32_t highlight, uint32_t shadow) const {
    const auto e = static_cast<uint32_t>(std::min<int64_t>(255, (int64_t{std::abs(value)} * strength) >> 8));
    return ScalePixelByAlpha(value >= 0 ? highlight : shadow, e);
}

bool ShadowBitmapFilter::ApplyBand(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, const SRECT& dstRect,
                                   const SRECT& clip, const FilterScale& scale, void*,
                                   const SRECT& sourceOrigin) const {
    if (src == nullptr || dst == nullptr) return false;
    const double bx = (blurX - 1) * scale.x + 1, by = (blurY - 1) * scale.y + 1;
    const ShadowOffset o = Offset(scale);
    int32_t hx = 0, hy = 0;
    Margins(scale, &hx, &hy);
    const bool finalBlit = !knockout && !inner && !onTop && compositeSource;
    auto drawSourceOver = [&] {
        if (finalBlit) CopyCanvasArea(src, srcRect, dst, dstRect.xmin, dstRect.ymin, false);
        return true;
    };
    if (RectIsEmptyOrDegenerate(srcRect) || RectIsEmptyOrDegenerate(dstRect)) return drawSourceOver();
    SRECT t = isBevel ? MakeRect(srcRect.xmin - std::abs(o.ox), srcRect.ymin - std::abs(o.oy),
                                 srcRect.xmax + std::abs(o.ox), srcRect.ymax + std::abs(o.oy))
                      : OffsetRect(srcRect, -o.ox, -o.oy);
    if (!knockout && compositeSource && (inner || onTop))
        CopyCanvasArea(src, srcRect, dst, dstRect.xmin, dstRect.ymin, true);
    if (!dst->PreparePixels() || !src->PreparePixels()) return drawSourceOver();
    int64_t g = hx + 1, j = hy + 1;
    if (hx < -1 || hy < -1) g = j = 0;
    const int64_t wb = int64_t{t.xmax} - t.xmin + 2 * g + 1;
    int64_t hb = int64_t{t.ymax} - t.ymin + 2 * j + 1;
    if (by > static_cast<double>(hb / 2)) {
        const int64_t e = std::lrint(by - static_cast<double>(hb / 2));
        hb += 2 * e;
        j += e;
    }
    if (wb > INT32_MAX || hb > INT32_MAX || !IsBitmapSizeAllowed(static_cast<int32_t>(wb), static_cast<int32_t>(hb)))
        return false;
    const int64_t kx0 = int64_t{t.xmin} - g - 1, kx1 = int64_t{t.xmax} + g;
    const int64_t ky0 = int64_t{t.ymin} - j - 1, ky1 = int64_t{t.ymax} + j;
    if (kx0 < INT32_MIN || ky0 < INT32_MIN || kx1 > INT32_MAX || ky1 > INT32_MAX) return false;
    const SRECT k = MakeRect(static_cast<int32_t>(kx0), static_cast<int32_t>(ky0), static_cast<int32_t>(kx1),
                             static_cast<int32_t>(ky1));
    const SRECT kc = IntersectRects(k, clip);
    const int32_t kind = GetKind();
    const bool invert = (kind == kDropShadow || kind == kGlow) && inner;
    const int32_t planeW = static_cast<int32_t>(wb), planeH = static_cast<int32_t>(hb);
    if (wb <= 0 || hb <= 0) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    const int32_t width = std::min(dstRect.xmax - dstRect.xmin, srcRect.xmax - srcRect.xmin);
    const int32_t height = std::min(dstRect.ymax - dstRect.ymin, srcRect.ymax - srcRect.ymin);
    // Only the blocks read by the samples are built and blurred: those at p - (ox + 1, oy + 1)
    // and, for bevels, those at p + (ox, oy), p ranging over the band from p0.
    const int64_t p0x = int64_t{srcRect.xmin} - k.xmin, p0y = int64_t{srcRect.ymin} - k.ymin;
    const bool blurs = bx > kNoBlur || by > kNoBlur;
    const AxisBlur alongX = AxisBlurOf(blurs, std::max(bx, 1.0), quality, wb);
    const AxisBlur alongY = AxisBlurOf(blurs, std::max(by, 1.0), quality, hb);
    const Span behindX = CropSpan({p0x - o.ox - 1, p0x - o.ox + width}, wb, alongX);
    const Span behindY = CropSpan({p0y - o.oy - 1, p0y - o.oy + height}, hb, alongY);
    Span aheadX, aheadY;
    if (isBevel) {
        aheadX = CropSpan({p0x + o.ox, p0x + o.ox + width + 1}, wb, alongX);
        aheadY = CropSpan({p0y + o.oy, p0y + o.oy + height + 1}, hb, alongY);
    }
    const bool behindEmpty = behindX.Empty() || behindY.Empty(), aheadEmpty = aheadX.Empty() || aheadY.Empty();
    // Two crops far apart are built each on its own; near each other, as one crop around both.
    bool separate = isBevel && !behindEmpty && !aheadEmpty;
    Span oneX = behindX, oneY = behindY;
    if (isBevel && behindEmpty) oneX = aheadX, oneY = aheadY;
    if (separate) {
        const Span bothX{std::min(behindX.lo, aheadX.lo), std::max(behindX.hi, aheadX.hi)};
        const Span bothY{std::min(behindY.lo, aheadY.lo), std::max(behindY.hi, aheadY.hi)};
        auto area = [](Span x, Span y) { return (x.hi - x.lo) * (y.hi - y.lo); };
        separate = area(behindX, behindY) + area(aheadX, aheadY) < area(bothX, bothY);
        if (!separate) oneX = bothX, oneY = bothY;
    }
    auto build = [&](Span xs, Span ys) -> std::unique_ptr<Plane> {
        if (xs.Empty() || ys.Empty()) return std::make_unique<Plane>(0, 0, 0, 0);
        auto plane = std::make_unique<Plane>(xs.lo, ys.lo, xs.hi - xs.lo, ys.hi - ys.lo);
        if (plane->bytes == nullptr) {
            ZORVEL_ASSERT_FAILED();
            return nullptr;
        }
        const size_t size = static_cast<size_t>(plane->w) * static_cast<size_t>(plane->h);
        std::memset(plane->bytes, invert ? 255 : 0, size);
        const SRECT part =
            IntersectRects(kc, MakeRect(static_cast<int32_t>(k.xmin + xs.lo), static_cast<int32_t>(k.ymin + ys.lo),
                                        static_cast<int32_t>(k.xmin + xs.hi), static_cast<int32_t>(k.ymin + ys.hi)));
        const auto stride = static_cast<int32_t>(plane->w);
        if (!RectIsEmptyOrDegenerate(part)) {
            uint8_t* at = plane->bytes + (int64_t{part.ymin} - k.ymin - ys.lo) * stride + (part.xmin - k.xmin - xs.lo);
            if (src->PixelFormat() == Canvas::kFormatPremultipliedAlpha) {
                ExtractAlpha(src, at, part, stride, invert);
            } else {
                for (int32_t y = part.ymin; y < part.ymax; ++y, at += stride)
                    std::memset(at, invert ? 0 : 255, static_cast<size_t>(part.xmax - part.xmin));
            }
        }
        Plane scratch(size);
        if (scratch.bytes == nullptr) {
            ZORVEL_ASSERT_FAILED();
            return nullptr;
        }
        if (blurs) {
            const auto h = static_cast<int32_t>(plane->h);
            BlurLines8(plane->bytes, stride, scratch.bytes, h, stride, h, std::max(bx, 1.0), quality);
            BlurLines8(scratch.bytes, h, plane->bytes, stride, h, stride, std::max(by, 1.0), quality);
        }
        return plane;
    };
    const std::unique_ptr<Plane> behind = build(oneX, oneY);
    if (behind == nullptr) return false;
    std::unique_ptr<Plane> ahead;
    if (separate) {
        ahead = build(aheadX, aheadY);
        if (ahead == nullptr) return false;
    }
    const Plane& a = *behind;
    const Plane& a1 = separate ? *ahead : *behind;  // the bevel's samples ahead of p
    const Weights w = BilinearWeights(o.fx, o.fy);
    ZORVEL_ASSERT(w.w00 + w.w01 + w.w10 + w.w11 == 256);
    auto blockInside = [&](int64_t x, int64_t y) { return x >= 0 && y >= 0 && x + 1 < planeW && y + 1 < planeH; };
    const uint32_t pc1 = ScalePixelByAlpha(color | 0xFF000000u, color >> 24);
    const uint32_t pc2 = ScalePixelByAlpha(shadowColor | 0xFF000000u, shadowColor >> 24);
    const int32_t srcW = src->CanvasWidth(), srcH = src->CanvasHeight();
    const int32_t clipW = clip.xmax - clip.xmin, clipH = clip.ymax - clip.ymin;
    for (int32_t r = 0; r < height; ++r) {
        int32_t stride = 0;
        auto* row = reinterpret_cast<uint32_t*>(GetPixelAddress(
            dst, MakeRect(dstRect.xmin, dstRect.ymin + r, dstRect.xmax, dstRect.ymin + r + 1), &stride));
        if (row == nullptr) continue;
        const int32_t sy = sourceOrigin.ymin + r;
        if (inner && (sy < 0 || sy >= srcH)) {
            std::memset(row, 0, static_cast<size_t>(width) * 4);
            continue;
        }
        int32_t lastU = INT32_MIN;
        uint32_t e = 0;
        for (int32_t i = 0; i < width; ++i) {
            const int64_t px = int64_t{srcRect.xmin} + i - k.xmin, py = int64_t{srcRect.ymin} + r - k.ymin;
            int32_t u = 0;
            if (!isBevel) {
                const int64_t x = px - o.ox, y = py - o.oy;
                if (blockInside(x - 1, y - 1))
                    u = (a.At(x - 1, y - 1) * w.w11 + a.At(x, y - 1) * w.w01 + a.At(x - 1, y) * w.w10 +
                         a.At(x, y) * w.w00) >>
                        8;
            } else {
                int32_t s1 = 0, s2 = 0;
                const int64_t x1 = px + o.ox, y1 = py + o.oy;
                if (blockInside(x1, y1))
                    s1 = (a1.At(x1, y1) * w.w00 + a1.At(x1 + 1, y1) * w.w10 + a1.At(x1, y1 + 1) * w.w01 +
                          a1.At(x1 + 1, y1 + 1) * w.w11) >>
                         8;
                const int64_t x2 = px - (o.ox + 1), y2 = py - (o.oy + 1);
                if (blockInside(x2, y2))
                    s2 = (a.At(x2, y2) * w.w11 + a.At(x2 + 1, y2) * w.w01 + a.At(x2, y2 + 1) * w.w10 +
                          a.At(x2 + 1, y2 + 1) * w.w00) /
                         256;
                u = s1 - s2;
            }
            if (u != lastU) {
                e = EffectColor(u, pc1, pc2);
                lastU = u;
            }
            const int32_t sx = sourceOrigin.xmin + i;
            uint32_t& p = row[i];
            if (inner) {
                if (sx < 0 || sx >= srcW) {
                    p = 0;
                    continue;
                }
                const uint32_t sa = ReadPixel(src, sx, sy) >> 24;
                if (!compositeSource || knockout) {
                    p = ScalePixelByAlpha(e, sa);
                } else if ((p >> 24) < 255) {
                    p = ScalePixelByAlpha(Over(e, UnpremultiplyPixel(p) | 0xFF000000u), p >> 24);
                } else {
                    p = Over(e, p);
                }
                continue;
            }
            const bool insideClip = sx >= 0 && sy >= 0 && sx < clipW && sy < clipH;
            if (knockout) {
                if (onTop)
                    p = e;
                else
                    p = insideClip ? ScalePixelByAlpha(e, 255 - (ReadPixel(src, sx, sy) >> 24)) : e;
            } else {
                p = (onTop && insideClip) ? Over(e, p) : e;
            }
        }
    }
    return drawSourceOver();
}

void ExtractAlpha(PixelCanvas* canvas, uint8_t* out, const SRECT& rect, int32_t outStride, bool invert) {
    // The counted lock: bands extract from one source canvas at once.
    if (canvas == nullptr || !canvas->PreparePixels() ||
        RectIsEmptyOrDegenerate(IntersectRects(rect, canvas->Bounds())) || !canvas->LockBits())
        return;
    int32_t stride = 0;
    const uint8_t* row = GetPixelAddress(canvas, rect, &stride);
    const int32_t width = rect.xmax - rect.xmin;
    for (int32_t y = rect.ymin; row != nullptr && y < rect.ymax; ++y, row += stride, out += outStride) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t alpha = row[x * 4 + 3];
            out[x] = invert ? static_cast<uint8_t>(255 - alpha) : alpha;
        }
    }
    canvas->UnlockBits(false);
}

GlowBitmapFilter::GlowBitmapFilter() {
    color = 0xFFFF0000;
    blurX = blurY = 6.0;
    strength = 512;
    angle = 0;
    distance = 0;
}

BevelBitmapFilter::BevelBitmapFilter() {
    color = 0xFFFFFFFF;
    inner = 1;
    isBevel = 1;
}

GradientBitmapFilter::GradientBitmapFilter(bool bevel) {
    inner = 1;
    isBevel = bevel ? 1 : 0;
}

GradientBitmapFilter::~GradientBitmapFilter() {
    stops = GradientStops{};
    std::memset(ramp, 0, sizeof(ramp));
}

const char* GradientBitmapFilter::GetScriptClassName() const {
    return isBevel ? "zorvel.filters.GradientBevelFilter" : "zorvel.filters.GradientGlowFilter";
}

bool GradientBitmapFilter::Equals(const BitmapFilter& other) const {
    if (!ShadowBitmapFilter::Equals(other)) return false;
    const auto& o = static_cast<const GradientBitmapFilter&>(other);
    if (stops.count != o.stops.count) return false;
    for (int i = 0; i < stops.count && i < GradientStops::kMaxStops; ++i)
        if (stops.colors[i] != o.stops.colors[i] || stops.ratios[i] != o.stops.ratios[i]) return false;
    return true;
}

void GradientBitmapFilter::RebuildRamp() {
    GradientRecord record;
    record.count = std::min<uint8_t>(stops.count, GradientStops::kMaxStops);
    for (int i = 0; i < record.count; ++i) {
        record.ratio[i] = stops.ratios[i];
        record.colour[i] = stops.colors[i];
    }
    if (record.count == 0) {
        std::memset(ramp, 0, sizeof(ramp));
        return;
    }
    uint32_t built[257] = {};
    BuildGradientRamp(record, built, 0);
    std::memcpy(ramp, built, sizeof(ramp));
}

uint32_t GradientBitmapFilter::EffectColor(int32_t value, uint32_t, uint32_t) const {
    int64_t k = (int64_t{value} * strength) >> 8;
    if (isBevel) k = (k + 256) / 2;
    return ramp[std::clamp<int64_t>(k, 0, 255)];
}
