#include "core/bmpfilters/BitmapPixelOps.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "core/BackgroundThreadPool.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/bmpfilters/BitmapFilter.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kFloodStackSegments = 16000;

bool Usable(PixelCanvas* canvas) {
    if (canvas == nullptr) return false;
    const int32_t format = canvas->PixelFormat();
    if (format != 0 && format != 1) {
        PlayerTrace("BitmapData: unsupported canvas format %d\n", format);
        return false;
    }
    return canvas->PreparePixels();
}

bool Transparent(PixelCanvas* canvas) { return canvas->PixelFormat() == Canvas::kFormatPremultipliedAlpha; }

uint32_t* At(PixelCanvas* canvas, int32_t x, int32_t y) {
    int32_t stride = 0;
    return reinterpret_cast<uint32_t*>(GetPixelAddress(canvas, MakeRect(x, y, x + 1, y + 1), &stride));
}

// The stored word made plain (unpremultiplied on a transparent canvas).
uint32_t Plain(PixelCanvas* canvas, uint32_t word) { return Transparent(canvas) ? UnpremultiplyPixel(word) : word; }

// A plain result stored: opaque alpha, or premultiplied by its alpha.
uint32_t Stored(PixelCanvas* canvas, uint32_t plain) {
    if (!Transparent(canvas)) return plain | 0xFF000000u;
    return ScalePixelByAlpha(plain | 0xFF000000u, plain >> 24);
}

// Two-canvas work over the clipped rectangles, pixel pair by pixel pair.
template <typename Work>
bool ForPairs(PixelCanvas* src, PixelCanvas* dst, const SRECT& srcRect, int32_t x, int32_t y, Work work) {
    if (!Usable(src) || !Usable(dst)) return false;
    SRECT s, d;
    SPOINT point;
    point.x = x;
    point.y = y;
    if (!ClipCopyRects(src->CanvasWidth(), src->CanvasHeight(), dst->CanvasWidth(), dst->CanvasHeight(), srcRect, point,
                       &s, &d))
        return false;
    if (!src->LockBits(s, 0)) return false;
    if (!dst->LockBits(d, 0)) {
        src->UnlockBits(false);
        return false;
    }
    for (int32_t j = 0; j < s.ymax - s.ymin; ++j)
        for (int32_t i = 0; i < s.xmax - s.xmin; ++i) {
            const uint32_t* in = At(src, s.xmin + i, s.ymin + j);
            uint32_t* out = At(dst, d.xmin + i, d.ymin + j);
            if (in != nullptr && out != nullptr) work(*in, out);
        }
    dst->UnlockBits(true);
    src->UnlockBits(false);
    return true;
}

}  // namespace

uint32_t BitmapPixelOps::GetPixel32(PixelCanvas* canvas, int32_t x, int32_t y) {
    if (canvas == nullptr || x < 0 || y < 0 || x >= canvas->CanvasWidth() || y >= canvas->CanvasHeight()) return 0;
    const uint32_t* p = At(canvas, x, y);
    if (p == nullptr) return 0;
    return Transparent(canvas) ? UnpremultiplyPixel(*p) : *p;
}

void BitmapPixelOps::SetPixel32(PixelCanvas* canvas, int32_t x, int32_t y, uint32_t argb) {
    if (canvas == nullptr || x < 0 || y < 0 || x >= canvas->CanvasWidth() || y >= canvas->CanvasHeight()) return;
    if (uint32_t* p = At(canvas, x, y); p != nullptr)
        *p = Transparent(canvas) ? ScalePixelByAlpha(argb | 0xFF000000u, argb >> 24) : (argb | 0xFF000000u);
}

void BitmapPixelOps::SetPixel(PixelCanvas* canvas, int32_t x, int32_t y, uint32_t rgb) {
    if (canvas == nullptr || x < 0 || y < 0 || x >= canvas->CanvasWidth() || y >= canvas->CanvasHeight()) return;
    if (uint32_t* p = At(canvas, x, y); p != nullptr)
        *p = Transparent(canvas) ? ScalePixelByAlpha(rgb | 0xFF000000u, *p >> 24) : (rgb | 0xFF000000u);
}

bool BitmapPixelOps::FloodFillCanvas(PixelCanvas* canvas, const SRECT& bounds, int32_t x, int32_t y, uint32_t colour,
                                     SRECT* changed) {
    if (changed != nullptr) *changed = SRECT{};
    if (!Usable(canvas)) return false;
    const SRECT area = IntersectRects(bounds, canvas->Bounds());
    if (RectIsEmptyOrDegenerate(area) || x < area.xmin || x >= area.xmax || y < area.ymin || y >= area.ymax)
        return false;
    if (!Transparent(canvas)) colour |= 0xFF000000u;
    if (!canvas->LockBits(area, 0)) return false;
    const uint32_t target = *At(canvas, x, y);
    if (target == colour) {
        canvas->UnlockBits(false);
        return false;
    }
    struct Segment {
        int32_t row, left, right, direction;
    };
    std::vector<Segment> stack;
    stack.reserve(kFloodStackSegments);
    bool full = false;
    const int32_t height = canvas->CanvasHeight();
    auto push = [&](int32_t row, int32_t left, int32_t right, int32_t direction) {
        if (row + direction < 0 || row + direction >= height) return;
        if (static_cast<int32_t>(stack.size()) >= kFloodStackSegments) {
            full = true;
            return;
        }
        stack.push_back({row, left, right, direction});
    };
    int32_t cx0 = INT32_MAX, cx1 = INT32_MIN, cy0 = INT32_MAX, cy1 = INT32_MIN;
    auto belongs = [&](int32_t px, int32_t py) {
        return py >= area.ymin && py < area.ymax && *At(canvas, px, py) == target;
    };
    auto write = [&](int32_t px, int32_t py) {
        *At(canvas, px, py) = colour;
        cx0 = std::min(cx0, px), cx1 = std::max(cx1, px), cy0 = std::min(cy0, py), cy1 = std::max(cy1, py);
    };
    // The seed row first, spreading upward, then the rows below it.
    push(y, x, x, 1);
    push(y + 1, x, x, -1);
    while (!stack.empty() && !full) {
        const Segment seg = stack.back();
        stack.pop_back();
        const int32_t r = seg.row + seg.direction;
        int32_t px = seg.left;
        for (; px >= area.xmin && belongs(px, r); --px) write(px, r);
        int32_t l = 0;
        bool run = true;
        if (px < seg.left) {
            l = px + 1;
            if (l < seg.left) push(r, l, seg.left, -seg.direction);
            px = seg.left + 1;
        } else {
            // The segment's left end did not belong: look for the next run.
            for (++px; px <= seg.right && !belongs(px, r); ++px) {
            }
            l = px;
            run = px <= seg.right;
        }
        while (run) {
            for (; px < area.xmax && belongs(px, r); ++px) write(px, r);
            push(r, l, px - 1, seg.direction);
            if (px > seg.right + 1) push(r, seg.right + 1, px - 1, -seg.direction);
            for (++px; px <= seg.right && !belongs(px, r); ++px) {
            }
            l = px;
            run = px <= seg.right;
        }
    }
    const bool wrote = cx0 != INT32_MAX;
    canvas->UnlockBits(wrote);
    if (wrote && changed != nullptr) *changed = MakeRect(cx0, cy0, cx1 + 1, cy1 + 1);
    return wrote;
}

bool BitmapPixelOps::GetColorBoundsRect(PixelCanvas* canvas, const SRECT& rect, uint32_t mask, uint32_t colour,
                                        SRECT* result, bool findColour) {
    *result = MakeRect(0, 0, 0, 0);
    if (!Usable(canvas)) return false;
    const SRECT area = IntersectRects(rect, canvas->Bounds());
    if (RectIsEmptyOrDegenerate(area) || !canvas->LockBits(area, 0)) return false;
    if (!Transparent(canvas)) {
        mask |= 0xFF000000u;
        colour |= 0xFF000000u;
    }
    auto matches = [&](int32_t x, int32_t y) { return ((*At(canvas, x, y) & mask) == colour) == findColour; };
    int32_t top = -1, bottom = -1, left = INT32_MAX, right = INT32_MIN;
    for (int32_t y = area.ymin; y < area.ymax && top < 0; ++y)
        for (int32_t x = area.xmin; x < area.xmax; ++x)
            if (matches(x, y)) {
                top = y;
                left = x;
                right = x;
                break;
            }
    if (top >= 0) {
        for (int32_t y = area.ymax - 1; y >= top && bottom < 0; --y)
            for (int32_t x = area.xmax - 1; x >= area.xmin; --x)
                if (matches(x, y)) {
                    bottom = y;
                    left = std::min(left, x);
                    right = std::max(right, x);
                    break;
                }
        for (int32_t x = area.xmin; x < left; ++x) {
            bool hit = false;
            for (int32_t y = top; y <= bottom && !hit; ++y) hit = matches(x, y);
            if (hit) {
                left = x;
                break;
            }
        }
        for (int32_t x = area.xmax - 1; x > right; --x) {
            bool hit = false;
            for (int32_t y = top; y <= bottom && !hit; ++y) hit = matches(x, y);
            if (hit) {
                right = x;
                break;
            }
        }
        *result = MakeRect(left - rect.xmin, top - rect.ymin, right + 1 - rect.xmin, bottom + 1 - rect.ymin);
    }
    canvas->UnlockBits(false);
    return true;
}

uint32_t BitmapPixelOps::Threshold(PixelCanvas* src, PixelCanvas* dst, const SRECT& srcRect, int32_t x, int32_t y,
                                   uint32_t threshold, uint32_t colour, uint32_t mask, int32_t operation,
                                   bool copySource) {
    if (operation < kLess || operation > kGreaterEqual) return 0;
    const uint32_t limit = threshold & mask;
    uint32_t count = 0;
    ForPairs(src, dst, srcRect, x, y, [&](uint32_t in, uint32_t* out) {
        const uint32_t v = in & mask;
        bool met = false;
        switch (operation) {
        case kLess: met = v < limit; break;
        case kGreater: met = v > limit; break;
        case kEqual: met = v == limit; break;
        case kNotEqual: met = v != limit; break;
        case kLessEqual: met = v <= limit; break;
        default: met = v >= limit; break;
        }
        if (met) {
            *out = colour;
            ++count;
        } else if (copySource) {
            *out = in;
        }
    });
    return count;
}

namespace {

int32_t ChannelShift(uint32_t channel) {
    switch (channel) {
    case 1: return 16;
    case 2: return 8;
    case 4: return 0;
    case 8: return 24;
    default: return -1;
    }
}

}  // namespace

void BitmapPixelOps::CopyChannel(PixelCanvas* dst, PixelCanvas* src, const SRECT& srcRect, int32_t x, int32_t y,
                                 uint32_t srcChannel, uint32_t dstChannel) {
    const int32_t from = ChannelShift(srcChannel), to = ChannelShift(dstChannel);
    if (src == nullptr || dst == nullptr) return;
    ForPairs(src, dst, srcRect, x, y, [&](uint32_t in, uint32_t* out) {
        const uint32_t byte = from >= 0 ? (Plain(src, in) >> from) & 0xFF : 0;
        uint32_t plain = Plain(dst, *out);
        if (to >= 0) plain = (plain & ~(0xFFu << to)) | byte << to;
        *out = Stored(dst, plain);
    });
}

void BitmapPixelOps::Merge(PixelCanvas* dst, PixelCanvas* src, const SRECT& srcRect, int32_t x, int32_t y, uint32_t red,
                           uint32_t green, uint32_t blue, uint32_t alpha) {
    if (src == nullptr || dst == nullptr) return;
    const uint32_t multipliers[3] = {blue, green, red};
    ForPairs(src, dst, srcRect, x, y, [&](uint32_t in, uint32_t* out) {
        const uint32_t s = Plain(src, in), d = Plain(dst, *out);
        uint32_t result = 0;
        for (int c = 0; c < 3; ++c) {
            const uint32_t m = multipliers[c];
            const uint32_t v = (((d >> (8 * c)) & 0xFF) * (256 - m) + ((s >> (8 * c)) & 0xFF) * m) >> 8;
            result |= (v & 0xFF) << (8 * c);
        }
        if (!Transparent(dst)) {
            *out = result | 0xFF000000u;
            return;
        }
        const uint32_t a = (((d >> 24) * (256 - alpha) + (s >> 24) * alpha) >> 8) & 0xFF;
        *out = ScalePixelByAlpha(result | 0xFF000000u, a);
    });
}

void BitmapPixelOps::PaletteMap(PixelCanvas* src, PixelCanvas* dst, const SRECT& srcRect, int32_t x, int32_t y,
                                const int32_t* red, const int32_t* green, const int32_t* blue, const int32_t* alpha) {
    if (src == nullptr || dst == nullptr) return;
    ForPairs(src, dst, srcRect, x, y, [&](uint32_t in, uint32_t* out) {
        const uint32_t w = Plain(src, in);
        uint32_t sum = 0;
        sum += red != nullptr ? static_cast<uint32_t>(red[(w >> 16) & 0xFF]) : (w & 0xFF0000u);
        sum += green != nullptr ? static_cast<uint32_t>(green[(w >> 8) & 0xFF]) : (w & 0xFF00u);
        sum += blue != nullptr ? static_cast<uint32_t>(blue[w & 0xFF]) : (w & 0xFFu);
        sum += alpha != nullptr ? static_cast<uint32_t>(alpha[w >> 24]) : (w & 0xFF000000u);
        *out = Transparent(dst) ? ScalePixelByAlpha(sum | 0xFF000000u, sum >> 24) : (sum | 0xFF000000u);
    });
}

std::unique_ptr<PixelCanvas> BitmapPixelOps::Compare(PixelCanvas* a, PixelCanvas* b) {
    if (!Usable(a) || !Usable(b)) return nullptr;
    if (a->CanvasWidth() != b->CanvasWidth() || a->CanvasHeight() != b->CanvasHeight()) {
        PlayerTrace("BitmapData.compare: the sizes differ\n");
        return nullptr;
    }
    std::unique_ptr<PixelCanvas> result;
    for (int32_t y = 0; y < a->CanvasHeight(); ++y)
        for (int32_t x = 0; x < a->CanvasWidth(); ++x) {
            uint32_t p = *At(a, x, y), q = *At(b, x, y);
            if (!Transparent(a)) p |= 0xFF000000u;
            if (!Transparent(b)) q |= 0xFF000000u;
            if (p == q) continue;
            if (result == nullptr) {
                result = PixelCanvas::Create(a->CanvasWidth(), a->CanvasHeight(), Canvas::kFormatPremultipliedAlpha);
                if (result == nullptr) return nullptr;
            }
            const uint32_t u = Transparent(a) ? UnpremultiplyPixel(p) : p;
            const uint32_t v = Transparent(b) ? UnpremultiplyPixel(q) : q;
            uint32_t difference;
            if ((u & 0xFFFFFF) != (v & 0xFFFFFF)) {
                difference = 0xFF000000u;
                for (int s = 0; s < 24; s += 8) difference |= ((((u >> s) & 0xFF) - ((v >> s) & 0xFF)) & 0xFF) << s;
            } else {
                difference = (((u >> 24) - (v >> 24)) & 0xFF) << 24 | 0xFFFFFF;
            }
            SetPixel32(result.get(), x, y, difference);
        }
    return result;
}

bool BitmapPixelOps::HitTestPoint(PixelCanvas* canvas, uint32_t threshold, int32_t x, int32_t y, int32_t px,
                                  int32_t py) {
    if (canvas == nullptr) return false;
    if (px < x || py < y || int64_t{px} > int64_t{x} + canvas->CanvasWidth() ||
        int64_t{py} > int64_t{y} + canvas->CanvasHeight())
        return false;
    if (!Transparent(canvas)) return true;
    return (threshold << 24) < GetPixel32(canvas, px - x, py - y);
}

namespace {

// The canvas with its corner at (x, y); a corner near the largest coordinate keeps its far edges
// inside 32 bits.
SRECT PlacedAt(const PixelCanvas* canvas, int32_t x, int32_t y) {
    auto end = [](int32_t from, int32_t size) {
        return static_cast<int32_t>(std::min<int64_t>(int64_t{from} + size, INT32_MAX));
    };
    return MakeRect(x, y, end(x, canvas->CanvasWidth()), end(y, canvas->CanvasHeight()));
}

}  // namespace

bool BitmapPixelOps::HitTestRect(PixelCanvas* canvas, uint32_t threshold, int32_t x, int32_t y, const SRECT& rect) {
    if (canvas == nullptr || SRECT::IsEmpty(rect)) return false;
    const SRECT placed = PlacedAt(canvas, x, y);
    const SRECT overlap = IntersectRects(placed, rect);
    if (RectIsEmptyOrDegenerate(overlap)) return false;
    if (!Transparent(canvas)) return true;
    for (int32_t j = overlap.ymin; j < overlap.ymax; ++j)
        for (int32_t i = overlap.xmin; i < overlap.xmax; ++i)
            if (const uint32_t* p = At(canvas, i - x, j - y); p != nullptr && *p >= (threshold << 24)) return true;
    return false;
}

bool BitmapPixelOps::HitTestBitmap(PixelCanvas* canvas, uint32_t threshold, int32_t x, int32_t y, PixelCanvas* other,
                                   uint32_t otherThreshold, int32_t ox, int32_t oy) {
    if (canvas == nullptr || other == nullptr) return false;
    const SRECT mine = PlacedAt(canvas, x, y), theirs = PlacedAt(other, ox, oy);
    if (!Transparent(canvas) && !Transparent(other))
        return mine.xmin <= theirs.xmax && theirs.xmin <= mine.xmax && mine.ymin <= theirs.ymax &&
               theirs.ymin <= mine.ymax;
    if (!Transparent(other)) return HitTestRect(canvas, threshold, x, y, theirs);
    if (!Transparent(canvas)) return HitTestRect(other, otherThreshold, ox, oy, mine);
    const SRECT overlap = IntersectRects(mine, theirs);
    if (RectIsEmptyOrDegenerate(overlap)) return false;
    for (int32_t j = overlap.ymin; j < overlap.ymax; ++j)
        for (int32_t i = overlap.xmin; i < overlap.xmax; ++i) {
            const uint32_t* p = At(canvas, i - x, j - y);
            const uint32_t* q = At(other, i - ox, j - oy);
            if (p != nullptr && q != nullptr && *p >= (threshold << 24) && *q >= (otherThreshold << 24)) return true;
        }
    return false;
}

void BitmapPixelOps::Scroll(PixelCanvas* canvas, int32_t dx, int32_t dy) {
    if (canvas == nullptr) return;
    ScrollCanvasPixels(canvas, dx, dy, canvas->CanvasHeight(), canvas->CanvasWidth());
}

bool BitmapPixelOps::CopyPixels(PixelCanvas* dst, PixelCanvas* src, SRECT r, SPOINT point, PixelCanvas* alpha,
                                const SPOINT* alphaPoint, bool mergeAlpha, bool guardSplitCopies, SRECT* changed) {
    constexpr int64_t kSplitPixels = 65536;
    SRECT::SetEmpty(changed);
    bool throughCopy = false;
    if (src == dst && !SRECT::IsEmpty(r)) {
        const int64_t w = int64_t{r.xmax} - r.xmin, h = int64_t{r.ymax} - r.ymin;
        const bool inside = point.x >= r.xmin && point.x <= r.xmax && point.y >= r.ymin && point.y <= r.ymax;
        throughCopy = inside && (point.y > r.ymin || point.x > r.xmin);
        if (!throughCopy && guardSplitCopies && GetPhysicalCoreCount() > 1 && w * h > kSplitPixels) {
            // The destination area, edges included, meets the source rectangle.
            throughCopy = int64_t{point.x} <= r.xmax && int64_t{point.x} + w >= r.xmin && int64_t{point.y} <= r.ymax &&
                          int64_t{point.y} + h >= r.ymin;
        }
    }
    std::unique_ptr<PixelCanvas> temporary;
    if (throughCopy) {
        SRECT clipped = IntersectRects(r, src->Bounds());
        if (SRECT::IsEmpty(clipped) || clipped.xmax == clipped.xmin || clipped.ymax == clipped.ymin) return true;
        temporary = PixelCanvas::Create(clipped.xmax - clipped.xmin, clipped.ymax - clipped.ymin, src->PixelFormat());
        if (temporary == nullptr || !temporary->LockBits()) return false;
        CopyCanvasArea(src, clipped, temporary.get(), 0, 0, true);
        const auto moved = [](int32_t at, int32_t from, int32_t to) {
            return static_cast<int32_t>(std::clamp<int64_t>(int64_t{at} + to - from, INT32_MIN, INT32_MAX));
        };
        point.x = moved(point.x, r.xmin, clipped.xmin);
        point.y = moved(point.y, r.ymin, clipped.ymin);
        r = temporary->Bounds();
        src = temporary.get();
    }
    BlitSource blit;
    blit.Attach(src);
    blit.CopyTo(dst, r, point, alpha, alpha != nullptr ? alphaPoint : nullptr, !mergeAlpha, changed);
    blit.Release();
    if (temporary != nullptr) temporary->UnlockBits(false);
    return true;
}

BitmapPixelOps::FilterResult BitmapPixelOps::ApplyFilter(const BitmapFilter& filter, PixelCanvas* src, const SRECT& r,
                                                         SPOINT point, PixelCanvas* dst, int32_t contentVersion,
                                                         SRECT* area) {
    const auto fits = [](int64_t v) {
        return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
    };
    SRECT::SetEmpty(area);
    const SRECT bounds = src->Bounds();
    SRECT out;
    filter.CalcFilterRect(bounds, r, &out, 1, FilterScale{});
    // The output placed where the source rectangle's corner goes.
    const int64_t dx = static_cast<int64_t>(point.x) - r.xmin, dy = static_cast<int64_t>(point.y) - r.ymin;
    const int64_t placed[4] = {out.xmin + dx, out.xmax + dx, out.ymin + dy, out.ymax + dy};
    if (!fits(dx) || !fits(dy) || !std::all_of(std::begin(placed), std::end(placed), fits))
        return FilterResult::kRefused;
    const int64_t width = placed[1] - placed[0], height = placed[3] - placed[2];
    if (!fits(width) || !fits(height) ||
        !CorePlayer::IsValidBitmapSizeForVersion(contentVersion, static_cast<int32_t>(width),
                                                 static_cast<int32_t>(height)))
        return FilterResult::kRefused;
    // The filter writes its output where its reach puts it in a canvas of the output's size; the
    // result is copied to the placed area (so a bitmap may also filter itself).
    std::unique_ptr<PixelCanvas> output =
        PixelCanvas::Create(static_cast<int32_t>(width), static_cast<int32_t>(height), dst->PixelFormat());
    const bool ok = output != nullptr && filter.Apply(src, r, output.get(), out, bounds, FilterScale{});
    if (!ok) return FilterResult::kFailed;
    *area = MakeRect(static_cast<int32_t>(placed[0]), static_cast<int32_t>(placed[2]), static_cast<int32_t>(placed[1]),
                     static_cast<int32_t>(placed[3]));
    CopyCanvasArea(output.get(), output->Bounds(), dst, area->xmin, area->ymin, true);
    return FilterResult::kApplied;
}
