#include "core/mcbmpcache/RenderSurface.h"

#include <algorithm>
#include <vector>

#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {

constexpr char kFilterSpan[] = ".rend.surface.filter";
constexpr int32_t kLastUnsnappedVersion = 8;
constexpr int32_t kFirstClippedOutputVersion = 10;

// The span of one filter: the detail (the filter's class name) goes with the span's name.
class FilterSpan {
public:
    FilterSpan(zvm::PlayerTelemetry* telemetry, const char* detail) : m_telemetry(telemetry), m_detail(detail) {
        if (m_telemetry == nullptr) return;
        ++m_telemetry->nesting;
        if (m_telemetry->active) m_start = m_telemetry->GetTime();
    }
    ~FilterSpan() {
        if (m_telemetry == nullptr) return;
        if (m_telemetry->active) {
            m_telemetry->WriteStringMetric(kFilterSpan, m_detail);
            m_telemetry->WriteSpan(kFilterSpan, m_start, true);
        }
        if (m_telemetry->nesting > 0) --m_telemetry->nesting;
    }
    FilterSpan(const FilterSpan&) = delete;
    FilterSpan& operator=(const FilterSpan&) = delete;

private:
    zvm::PlayerTelemetry* m_telemetry;
    const char* m_detail;
    uint64_t m_start = 0;
};

int32_t FloorTo(int32_t v, int32_t aa) { return v - (((v % aa) + aa) % aa); }
int32_t CeilTo(int32_t v, int32_t aa) { return -FloorTo(-v, aa); }

// Kinds whose output pixels read only the source pixels their reach spans, whatever the source's
// extent: a filter of these kinds gives the same pixels over a window of its source that holds
// everything the wanted outputs read.
bool ReadsOnlyWithinReach(const BitmapFilter& f) {
    switch (f.GetKind()) {
    case BitmapFilter::kDropShadow:
    case BitmapFilter::kBlur:
    case BitmapFilter::kGlow:
    case BitmapFilter::kBevel:
    case BitmapFilter::kGradientGlow:
    case BitmapFilter::kColorMatrix:
    case BitmapFilter::kGradientBevel: return true;
    default: return false;
    }
}

// The source pixels the wanted output pixels of the filter read (both in the source's frame,
// wanted moved by the output's corner): a source pixel reaches the outputs its filter rectangle
// spans, inner kinds' unclipped; a pixel more on each side.
SRECT SourceWanted(const BitmapFilter& f, const SRECT& wanted, const FilterScale& scale) {
    const SRECT reference = MakeRect(0, 0, 1, 1);
    SRECT reach;
    f.CalcFilterRect(MakeRect(SRECT::kUnboundedMin / 4, SRECT::kUnboundedMin / 4, SRECT::kUnboundedMax / 4,
                              SRECT::kUnboundedMax / 4),
                     reference, &reach, 1, scale);
    const int64_t left = std::max(0, -reach.xmin), top = std::max(0, -reach.ymin);
    const int64_t right = std::max(0, reach.xmax - 1), bottom = std::max(0, reach.ymax - 1);
    auto at = [](int64_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, SRECT::kUnboundedMin / 2, SRECT::kUnboundedMax / 2));
    };
    return MakeRect(at(wanted.xmin - right - 1), at(wanted.ymin - bottom - 1), at(wanted.xmax + left + 1),
                    at(wanted.ymax + top + 1));
}

}  // namespace

void RenderSurface::RunFilterChain(const ColorTransform* colourTransform, bool targetHasHardware,
                                   const FilterScale& scale) {
    // Each stage's whole output rectangle (stage 0: bits), its corner in the frame of the stage
    // before, and the part of it later stages read: with a window on the result, each stage
    // before it that feeds only filters reading within their reach keeps just that part, so a
    // far shadow early in the chain costs no more pixels than one at its end.
    std::vector<BitmapFilter*> chain;
    for (BitmapFilter* f = filters.head; f != nullptr; f = f->next) chain.push_back(f);
    const size_t n = chain.size();
    auto rebased = [](const SRECT& r) { return MakeRect(0, 0, r.xmax - r.xmin, r.ymax - r.ymin); };
    std::vector<SRECT> whole(n + 1), kept(n + 1);
    whole[0] = kept[0] = BitsBounds();
    for (size_t k = 1; k <= n; ++k) {
        const SRECT before = rebased(whole[k - 1]);
        chain[k - 1]->CalcFilterRect(before, before, &whole[k], 1, scale);
        kept[k] = rebased(whole[k]);
    }
    if (n > 0 && !SRECT::IsEmpty(filtWindow)) kept[n] = filtWindow;
    if (n > 0 && !SRECT::IsEmpty(filtWindow) && CurrentContentVersion() >= kFirstClippedOutputVersion) {
        for (size_t k = n; k >= 2 && ReadsOnlyWithinReach(*chain[k - 1]); --k) {
            const SRECT wanted = OffsetRect(kept[k], whole[k].xmin, whole[k].ymin);
            const SRECT part = IntersectRects(SourceWanted(*chain[k - 1], wanted, scale), rebased(whole[k - 1]));
            // Nothing of the stage is read: it stays whole, as do those before it.
            if (RectIsEmptyOrDegenerate(part)) break;
            kept[k - 1] = part;
        }
    }
    PixelCanvas* src = bits.get();
    std::unique_ptr<PixelCanvas> intermediate;
    SRECT srcRect = whole[0];
    // The corner of the part of its stage that src holds.
    SPOINT held{0, 0};
    lastIntermediateCount = 0;
    lastIntermediatePixels = 0;
    for (size_t k = 1; k <= n; ++k) {
        BitmapFilter* f = chain[k - 1];
        SRECT outRect;
        f->CalcFilterRect(srcRect, srcRect, &outRect, 1, scale);
        FilterSpan span(telemetry, f->GetScriptClassName());
        PixelCanvas* dst = nullptr;
        std::unique_ptr<PixelCanvas> next;
        // The output moved so that the kept part's corner lands on the canvas's.
        SRECT dstRect = OffsetRect(outRect, held.x - kept[k].xmin, held.y - kept[k].ymin);
        if (k == n) {
            dst = filtBits.get();
        } else if (!RectIsEmptyOrDegenerate(kept[k])) {
            next = PixelCanvas::Create(kept[k].xmax - kept[k].xmin, kept[k].ymax - kept[k].ymin,
                                       Canvas::kFormatPremultipliedAlpha);
            dst = next.get();
            if (dst != nullptr) {
                ++lastIntermediateCount;
                lastIntermediatePixels =
                    std::max(lastIntermediatePixels, int64_t{dst->CanvasWidth()} * dst->CanvasHeight());
            }
        }
        f->Apply(src, srcRect, dst, dstRect, srcRect, scale);
        // The previous intermediate has been read.
        intermediate.reset();
        if (dst != nullptr) {
            srcRect = dst->Bounds();
            held = SPOINT{kept[k].xmin, kept[k].ymin};
            src = dst;
            intermediate = std::move(next);
        } else {
            src = nullptr;
        }
    }
    if (!targetHasHardware && colourTransform != nullptr && !colourTransform->IsIdentity() && filtBits != nullptr)
        ApplyColorTransformToCanvas(filtBits.get(), filtBits->Bounds(), colourTransform);
    ZORVEL_ASSERT(src == filtBits.get());
}

void RenderSurface::RunSingleFilterOnDirtyRects(const ColorTransform* colourTransform, bool targetHasHardware,
                                                const FilterScale& scale) {
    BitmapFilter* f = filters.head;
    if (f == nullptr) return;
    FilterSpan span(telemetry, f->GetScriptClassName());
    const SRECT clip = BitsBounds();
    for (const SRECT& dirty : dirtyRects) {
        const SRECT r =
            MakeRect(dirty.xmin / antialias, dirty.ymin / antialias, dirty.xmax / antialias, dirty.ymax / antialias);
        SRECT outRect;
        f->CalcFilterRect(clip, r, &outRect, 1, scale);
        f->Apply(bits.get(), r, filtBits.get(), outRect, clip, scale);
        if (!targetHasHardware && colourTransform != nullptr && !colourTransform->IsIdentity()) {
            SRECT origin;
            const SRECT reference = MakeRect(0, 0, 100, 100);
            f->CalcFilterRect(reference, reference, &origin, 1, scale);
            ApplyColorTransformToCanvas(filtBits.get(), OffsetRect(outRect, -origin.xmin, -origin.ymin),
                                        colourTransform);
        }
    }
}

SRECT RenderSurface::BitsBounds() const {
    if (bits == nullptr) return MakeRect(0, 0, 0, 0);
    if (bitsSize.x <= 0 || bitsSize.y <= 0) return bits->Bounds();
    return MakeRect(0, 0, std::min(bitsSize.x, bits->CanvasWidth()), std::min(bitsSize.y, bits->CanvasHeight()));
}

RenderSurface::CanvasUsages RenderSurface::ChooseUsages(bool maskedOrThreeD, bool targetHasHardware, bool hasFilters) {
    constexpr uint32_t kBits = kUsageHardwarePixels | kUsagePlainMemory | 0x1;
    constexpr uint32_t kFiltBits = 0x2000 | kUsagePlainMemory | 0x1;
    if (maskedOrThreeD || !targetHasHardware) return {kBits, kFiltBits};
    if (!hasFilters) return {kUsageHardwarePixels, kFiltBits};
    return {kBits, 0x0400};
}

int32_t RenderSurface::WantedBitsFormat(bool rotated) const {
    const bool transparent = filters.count > 0 || (reasons & kReasonOpaqueBackground) == 0 || rotated || alwaysAlpha;
    return transparent ? Canvas::kFormatPremultipliedAlpha : 0;
}

namespace {

int64_t Area(const SPOINT& size) { return int64_t{size.x} * size.y; }

// No usable buffer: a capacity more than 4/3 of the need is dropped for the exact size.
bool NoUsableBuffer(const SPOINT& size, SPOINT* capacity) {
    if (Area(*capacity) * 3 > Area(size) * 4) *capacity = SPOINT{0, 0};
    return true;
}

}  // namespace

bool RenderSurface::BitsNeedRealloc(bool rotated) {
    if (bitsSize.x == 0 || bitsSize.y == 0) return false;
    if (bits == nullptr || !bits->PreparePixels()) return NoUsableBuffer(bitsSize, &bitsCapacity);
    const SPOINT have{bits->CanvasWidth(), bits->CanvasHeight()};
    if (have.x < bitsSize.x || have.y < bitsSize.y) return true;
    if (Area(have) * 3 > Area(bitsSize) * 4) {
        bitsCapacity = SPOINT{0, 0};
        return true;
    }
    return bits->PixelFormat() != WantedBitsFormat(rotated);
}

bool RenderSurface::FiltBitsNeedRealloc() {
    if (filtBitsSize.x == 0 || filtBitsSize.y == 0) return false;
    if (filtBits == nullptr || !filtBits->PreparePixels()) return NoUsableBuffer(filtBitsSize, &filtBitsCapacity);
    const SPOINT have{filtBits->CanvasWidth(), filtBits->CanvasHeight()};
    if (have.x < filtBitsSize.x || have.y < filtBitsSize.y) return true;
    if (have.x > filtBitsSize.x || have.y > filtBitsSize.y || Area(have) * 3 > Area(filtBitsSize) * 4) {
        filtBitsCapacity = SPOINT{0, 0};
        return true;
    }
    return filtBits->PixelFormat() != Canvas::kFormatPremultipliedAlpha;
}

bool RenderSurface::AllocateBitmaps(bool rotated, bool wantBits, bool wantFiltBits, uint32_t wantedBitsUsage,
                                    uint32_t wantedFiltBitsUsage) {
    newBits = false;
    auto make = [this](const SPOINT& size, int32_t format, uint32_t usage) {
        return makeCanvas ? makeCanvas(size.x, size.y, format, usage) : PixelCanvas::Create(size.x, size.y, format);
    };
    if (wantBits && !bitsFailed && BitsNeedRealloc(rotated)) {
        bitsCapacity = SPOINT{std::max(bitsCapacity.x, bitsSize.x), std::max(bitsCapacity.y, bitsSize.y)};
        bits.reset();
        bitsLocked = false;
        bitsFormat = WantedBitsFormat(rotated);
        bits = make(bitsCapacity, bitsFormat, wantedBitsUsage);
        if (bits == nullptr) {
            bitsFailed = true;
            PlayerTrace("FAILED to create surface bits\n");
            return false;
        }
        bitsUsage = wantedBitsUsage;
        if (!bits->PreparePixels()) return false;
        dirtyRects.clear();
        newBits = true;
    } else if (wantBits && bitsFailed) {
        return false;
    }
    if (wantFiltBits && FiltBitsNeedRealloc()) {
        filtBitsCapacity =
            SPOINT{std::max(filtBitsCapacity.x, filtBitsSize.x), std::max(filtBitsCapacity.y, filtBitsSize.y)};
        filtBits.reset();
        filtBitsLocked = false;
        filtBits = make(filtBitsCapacity, Canvas::kFormatPremultipliedAlpha, wantedFiltBitsUsage);
        if (filtBits == nullptr) {
            PlayerTrace("FAILED to create surface filt bits\n");
            return false;
        }
        filtBitsUsage = wantedFiltBitsUsage;
        if (!filtBits->PreparePixels()) return false;
        filtersDirty = true;
    }
    return true;
}

bool RenderSurface::DropUnneededBits(bool rotated) {
    if (bitsSize.x == 0 || bitsSize.y == 0) return false;
    bool dropped = false;
    if (BitsNeedRealloc(rotated)) {
        dropped = bits != nullptr;
        bits.reset();
        bitsLocked = false;
        bitsCapacity = SPOINT{std::max(bitsCapacity.x, bitsSize.x), std::max(bitsCapacity.y, bitsSize.y)};
        bitsFormat = WantedBitsFormat(rotated);
    }
    if (filters.count > 0 && FiltBitsNeedRealloc()) {
        dropped = dropped || filtBits != nullptr;
        filtBits.reset();
        filtBitsLocked = false;
        filtBitsCapacity =
            SPOINT{std::max(filtBitsCapacity.x, filtBitsSize.x), std::max(filtBitsCapacity.y, filtBitsSize.y)};
    }
    return dropped;
}

bool RenderSurface::CanWindowFilteredBits(const FilterScale& scale) const {
    if (filters.head == nullptr) return false;
    if (CurrentContentVersion() >= kFirstClippedOutputVersion) return true;
    const BitmapFilter* last = filters.head;
    while (last->next != nullptr) last = last->next;
    const SRECT reference = MakeRect(0, 0, 100, 100);
    SRECT out;
    last->CalcFilterRect(reference, reference, &out, 1, scale);
    return !SRECT::IsEmpty(out) && !(out == reference);
}

bool RenderSurface::SetBounds(const GeomMatrix& m, SRECT* r, const FilterScale& filterScale, int32_t contentVersion) {
    renderTransform = m;
    // A float coefficient of -0 rotates nothing.
    const bool rotates = (m.b & 0x7FFFFFFF) != 0 || (m.c & 0x7FFFFFFF) != 0;
    const int32_t aa = std::max(antialias, 1);
    if (reasons & kReasonScrollRect) {
        scrollRectLocal = MakeRect(std::min(0, scrollWidth), std::min(0, scrollHeight), std::max(0, scrollWidth),
                                   std::max(0, scrollHeight));
        GeomMatrix::TransformRect(m, scrollRectLocal, r);
    } else if ((reasons & kReasonOpaqueBackground) && rotates) {
        SRECT local = *r;
        GeomMatrix::TransformRect(m, local, r);
        SRECT::SetEmpty(&scrollRectLocal);
    } else {
        SRECT::SetEmpty(&scrollRectLocal);
    }
    bounds = OffsetRect(*r, -m.tx, -m.ty);
    if (SRECT::IsEmpty(bounds)) {
        bounds = MakeRect(0, 0, 0, 0);
    } else {
        bounds = MakeRect(FloorTo(bounds.xmin, aa), FloorTo(bounds.ymin, aa), CeilTo(bounds.xmax, aa),
                          CeilTo(bounds.ymax, aa));
        if (contentVersion <= kLastUnsnappedVersion) {
            bounds.xmax += aa - 1;
            bounds.ymax += aa - 1;
        }
    }
    renderTransform.tx = -bounds.xmin;
    renderTransform.ty = -bounds.ymin;
    filteredBounds = bounds;
    if (filters.count > 0 && bounds.xmax > bounds.xmin && bounds.ymax > bounds.ymin) {
        for (BitmapFilter* f = filters.head; f != nullptr; f = f->next) {
            if (!SRECT::IsEmpty(*r)) f->CalcFilterRect(*r, *r, r, aa, filterScale);
            f->CalcFilterRect(filteredBounds, filteredBounds, &filteredBounds, aa, filterScale);
        }
    }
    return true;
}

void RenderSurface::ApplyAlphaMask(const RenderSurface& mask, bool inside) {
    PixelCanvas* target = bits.get();
    if (target == nullptr || !target->PreparePixels() || !target->LockBits()) return;
    const int32_t aa = std::max(antialias, 1);
    const SRECT whole = BitsBounds();
    const int32_t ox = inside ? 0 : origin.x / aa, oy = inside ? 0 : origin.y / aa;
    const SRECT objectRect = OffsetRect(whole, ox, oy);
    PixelCanvas* maskBits = mask.filters.count > 0 ? mask.filtBits.get() : mask.bits.get();
    if (maskBits == nullptr) {
        PlayerTrace("Missing maskBits for ApplyAlphaMask\n");
        FillCanvasRect(target, whole, 0);
        target->UnlockBits(true);
        return;
    }
    const SRECT maskArea = mask.filters.count > 0 ? maskBits->Bounds() : mask.BitsBounds();
    const SRECT maskRect = OffsetRect(maskArea, mask.filtOrigin.x / aa, mask.filtOrigin.y / aa);
    const SRECT both = IntersectRects(objectRect, maskRect);
    if (RectIsEmptyOrDegenerate(both)) {
        FillCanvasRect(target, whole, 0);
        target->UnlockBits(true);
        return;
    }
    const SRECT inBits = OffsetRect(both, -objectRect.xmin, -objectRect.ymin);
    const SRECT inMask = OffsetRect(both, -maskRect.xmin, -maskRect.ymin);
    if (maskBits->LockBits()) {
        int32_t bitsStride = 0, maskStride = 0;
        uint8_t* row = GetPixelAddress(target, inBits, &bitsStride);
        uint8_t* maskRow = GetPixelAddress(maskBits, inMask, &maskStride);
        const int32_t width = inBits.xmax - inBits.xmin;
        for (int32_t y = inBits.ymin; row != nullptr && maskRow != nullptr && y < inBits.ymax;
             ++y, row += bitsStride, maskRow += maskStride) {
            auto* pixels = reinterpret_cast<uint32_t*>(row);
            const auto* alphas = reinterpret_cast<const uint32_t*>(maskRow);
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t a = alphas[x] >> 24;
                if (a == 255) continue;
                if (a == 0) {
                    pixels[x] = 0;
                    continue;
                }
                uint32_t out = 0;
                for (int shift = 0; shift < 32; shift += 8) out |= ((((pixels[x] >> shift) & 0xFF) * a) >> 8) << shift;
                pixels[x] = out;
            }
        }
        maskBits->UnlockBits(false);
    }
    // Everything outside the meeting area becomes transparent.
    FillCanvasRect(target, MakeRect(0, 0, inBits.xmax, inBits.ymin), 0);
    FillCanvasRect(target, MakeRect(0, inBits.ymax, whole.xmax, whole.ymax), 0);
    FillCanvasRect(target, MakeRect(0, inBits.ymin, inBits.xmin, inBits.ymax), 0);
    FillCanvasRect(target, MakeRect(inBits.xmax, 0, whole.xmax, inBits.ymax), 0);
    target->UnlockBits(true);
}

bool RenderSurface::HitTestPoint(GeomMatrix* m, SPOINT* p) {
    if (threeD) PlayerTrace("RenderSurface::HitTestPoint on a 3D surface\n");
    GeomMatrix::Concat(&toBitsMatrix, m, m);
    if (SRECT::IsEmpty(bitsRect) || p->x < bitsRect.xmin || p->x > bitsRect.xmax || p->y < bitsRect.ymin ||
        p->y > bitsRect.ymax)
        return false;
    if (active) {
        p->x -= origin.x;
        p->y -= origin.y;
    }
    if (!(reasons & kReasonScrollRect)) return true;
    if (active && !m->IsRotatedOrSkewed()) return true;
    // Even-odd against the clip's edges.
    bool inside = false;
    for (const ClipEdge& e : scrollClipEdges) {
        if (e.y0 == e.y1) continue;
        const bool down = e.y0 < e.y1;
        const int32_t top = down ? e.y0 : e.y1, bottom = down ? e.y1 : e.y0;
        if (p->y < top || p->y >= bottom) continue;
        if (e.x0 >= p->x && e.x1 >= p->x) {
            inside = !inside;
            continue;
        }
        const double x = e.x0 + double(e.x1 - e.x0) * double(p->y - e.y0) / double(e.y1 - e.y0);
        if (x >= p->x) inside = !inside;
    }
    return inside;
}

void RenderSurface::ReleaseBits(bool reset) {
    bitsPurged = false;
    if (!bitsBorrowed) {
        bits.reset();
        bitsLocked = false;
    } else {
        // Borrowed pixels belong to their owner: only let go of them.
        (void)bits.release();
    }
    filtBits.reset();
    filtBitsLocked = false;
    if (reset) {
        bitsSize.x = bitsSize.y = -1;
        bitsCapacity.x = bitsCapacity.y = -1;
        bitsFormat = 2;
        active = false;
    }
}

bool RenderSurface::CanPurge(bool filteredBits, int32_t characterKind) const {
    static constexpr int32_t kKeptKinds[] = {4, 9, 14};
    if (inUpdate) return false;
    for (int32_t kind : kKeptKinds)
        if (characterKind == kind) return false;
    if (filteredBits) return !filtBitsLocked;
    return !projected3D && !bitsLocked;
}
