#include "core/mcbmpcache/CachedDisplaySurface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/CorePlayer/CorePlayer.h"
#include "core/QuadCurve.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "core/mcbmpcache/CachedSurfaceHooks.h"
#include "core/mcbmpcache/ProjectedSurface.h"
#include "core/mcbmpcache/ThreeDChain.h"
#include "core/raster/BitmapFill.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/RFill.h"
#include "core/raster/RRaster.h"
#include "core/sdisplay/DisplayBounds.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/DisplaySetters.h"
#include "core/sdisplay/EditTextAdvancedGlyphs.h"
#include "core/sdisplay/ObjectEdges.h"
#include "core/sdisplay/RenderState.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/REdge.h"
#include "core/splay/DwzTags.h"
#include "core/splay/SParser.h"
#include "platform/PlayerTrace.h"

namespace {

// A moved object's pixels are shown again while the bounds a redraw would have stay within this
// many pixels of theirs.
constexpr int64_t kMoveTolerancePixels = 1;

int32_t FloorDiv(int32_t v, int32_t d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }

// The union of the subtree's device bounds (supersampled units), each taken in by inset (the
// device bounds reach a pixel beyond the shapes for their antialiased edges).
void SubtreeBounds(const SObject* object, SRECT* out, int32_t inset, int32_t nesting) {
    if (nesting >= DisplayRenderer::kMaxNesting || (object->m_flags & SObject::kVisible) == 0) return;
    auto add = [out](const SRECT& b, int32_t in) {
        if (SRECT::IsEmpty(b) || b.xmax - b.xmin <= 2 * in || b.ymax - b.ymin <= 2 * in) return;
        SRECT::AddPoint(out, SPOINT{b.xmin + in, b.ymin + in});
        SRECT::AddPoint(out, SPOINT{b.xmax - in, b.ymax - in});
    };
    add(object->m_devBounds, inset);
    // A surface inside (its bounds are already up to date) brings its filters' reach.
    if (nesting > 0 && object->m_cachedSurface != nullptr) add(object->m_cachedSurface->covered, 0);
    for (const SObject* r = object->m_recordObjects; r != nullptr; r = r->m_above)
        SubtreeBounds(r, out, inset, nesting + 1);
    for (const SObject* c = object->m_bottomChild; c != nullptr; c = c->m_above)
        SubtreeBounds(c, out, inset, nesting + 1);
}

// Two line edges on the sides of a device rectangle, filled with fill, put before *list.
void AddRectEdges(const SRECT& d, RFill* fill, REdge** list) {
    const SPOINT ends[2][2] = {{{d.xmin, d.ymin}, {d.xmin, d.ymax}}, {{d.xmax, d.ymin}, {d.xmax, d.ymax}}};
    const int8_t dirs[2] = {1, -1};
    for (int i = 0; i < 2; ++i) {
        QuadCurve q;
        QuadCurve::SetLine(&q, ends[i][0], ends[i][1]);
        auto* edge = new REdge;
        edge->anchor1 = q.anchor1;
        edge->control = q.control;
        edge->anchor2 = q.anchor2;
        edge->isLine = 1;
        edge->dir = dirs[i];
        edge->rule = REdge::kRuleWinding;
        edge->fill1 = fill;
        edge->next = *list;
        *list = edge;
    }
}

// Surfaces being drawn into whose pixels are projected and leave the 3D objects below them to the
// target: those objects are drawn there after them, not into their pixels.
thread_local int32_t t_projectedRedraws = 0;

SRECT ScaleUp(const SRECT& r, int32_t aa) { return MakeRect(r.xmin * aa, r.ymin * aa, r.xmax * aa, r.ymax * aa); }

// Filter sizes are in stage pixels: they grow with the stage's scale.
FilterScale StageFilterScale(const DisplayList* display) {
    GeomMatrix stage;
    display->GetStageMatrix(&stage);
    const double perPixel = 20.0 / std::max(display->m_antialiasFactor, 1);
    return {std::hypot(stage.GetA(), stage.GetB()) * perPixel, std::hypot(stage.GetC(), stage.GetD()) * perPixel};
}

void CopyRows(const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride, int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(dst + static_cast<size_t>(y) * dstStride, src + static_cast<size_t>(y) * srcStride,
                    static_cast<size_t>(width) * 4);
}

// Where the subtree was last drawn is drawn again in the object's target: a surface that starts
// or stops holding the subtree, or cuts it to a smaller box, leaves those pixels to be covered.
void InvalidateSubtree(SObject* object) {
    if (object->GetDisplayList() == nullptr) return;
    SRECT drawn;
    SRECT::SetEmpty(&drawn);
    SubtreeBounds(object, &drawn, 0, 0);
    SObject::InvalidateInTargetSurface(object, drawn);
}

// How far the filters of the surfaces around the object reach (pixels, the larger side): what the
// object shows that far beyond the canvas can still be brought onto it by them.
int32_t EnclosingReach(const SObject* object, const FilterScale& scale) {
    int64_t reach = 0;
    int32_t nesting = 0;
    for (const SObject* p = object->m_parent; p != nullptr && nesting < DisplayRenderer::kMaxNesting;
         p = p->m_parent, ++nesting) {
        if (p->m_cachedSurface == nullptr) continue;
        const auto* around = static_cast<const CachedDisplaySurface*>(p->m_cachedSurface);
        const SRECT reference = MakeRect(0, 0, 1, 1);
        for (const BitmapFilter* f = around->Surface().filters.head; f != nullptr; f = f->next) {
            SRECT r;
            f->CalcFilterRect(reference, reference, &r, 1, scale);
            if (!SRECT::IsEmpty(r))
                reach += std::max(
                    {int64_t{0}, -int64_t{r.xmin}, -int64_t{r.ymin}, int64_t{r.xmax} - 1, int64_t{r.ymax} - 1});
        }
    }
    return static_cast<int32_t>(std::min<int64_t>(reach, SRECT::kUnboundedMax / 2));
}

}  // namespace

CachedDisplaySurface* CachedDisplaySurface::Attach(SObject* object) {
    if (object->m_cachedSurface == nullptr) {
        auto* record = new CachedDisplaySurface();
        // Until its first drawing the record reports the factor of the list it will be drawn in.
        if (const DisplayList* display = DisplayListAbove(object))
            record->m_surface.antialias = std::max(display->m_antialiasFactor, 1);
        object->m_cachedSurface = record;
        object->Modify(SObject::kChangedDrawing);
    }
    return static_cast<CachedDisplaySurface*>(object->m_cachedSurface);
}

void CachedDisplaySurface::Detach(SObject* object) {
    auto* record = static_cast<CachedDisplaySurface*>(object->m_cachedSurface);
    if (record == nullptr) return;
    // Where the filtered pixels were must be drawn again.
    if (DisplayList* display = object->GetDisplayList();
        display != nullptr && record->m_area.xmax > record->m_area.xmin)
        SObject::InvalidateInTargetSurface(object, ScaleUp(record->m_area, display->m_antialiasFactor));
    object->m_cachedSurface = nullptr;
    delete record;
    InvalidateSubtree(object);
    object->Modify(SObject::kChangedDrawing);
}

void CachedDisplaySurface::InstallPlacementSettings() { DisplayList::s_hooks.placementSurface = ApplyPlacement; }

void InstallCachedSurfaceHooks() {
    // Timeline placements give their objects the filters and cache flag they carry, in both
    // engines' movies.
    CachedDisplaySurface::InstallPlacementSettings();
    SObjectAuxiliaryData::InstallCharacterGrids();
    InstallFrameCacheAging();
    InstallPrintBands();
    InstallPlayerProjection();
}

void CachedDisplaySurface::UninstallPlacementSettings() { DisplayList::s_hooks.placementSurface = nullptr; }

void CachedDisplaySurface::ApplyPlacement(SObject* object, const PlaceObject& p) {
    FilterList filters;
    const bool hasFilters = p.Has(kPlaceHasFilterList) && p.filterList != nullptr;
    if (hasFilters) {
        // The bytes were measured by the tag reader; a list cut short keeps what it read.
        SParser parser;
        parser.Attach(p.filterList, 0, p.filterListLength);
        filters.ReadFromParser(&parser);
    }
    const bool hasCache = p.Has(kPlaceHasCacheAsBitmap);
    const bool hasBackground = p.Has(kPlaceHasOpaqueBackground);
    auto* record = static_cast<CachedDisplaySurface*>(object->m_cachedSurface);
    if (record == nullptr && filters.count == 0 && !(hasCache && p.cacheAsBitmap) && !hasBackground) return;
    if (record == nullptr) record = Attach(object);
    if (hasBackground) record->SetOpaqueBackground(object, true, p.backgroundColor & 0xFFFFFF);
    if (hasFilters && !FilterList::Equals(filters, record->m_surface.filters)) record->SetFilters(object, filters);
    const bool cached = (record->m_surface.reasons & RenderSurface::kReasonCacheAsBitmap) != 0;
    if (hasCache && cached != p.cacheAsBitmap) record->SetCacheAsBitmap(object, p.cacheAsBitmap);
}

CachedDisplaySurface::CachedDisplaySurface() : m_bitsEntry(this, false), m_filtBitsEntry(this, true) {
    m_projector.AddBoundsListener(ProjectedBoundsChanged, this);
}

CachedDisplaySurface::~CachedDisplaySurface() {
    FreeComposite();
    REdge::FreeList(m_scrollClipEdges);
}

std::unique_ptr<CachedDisplaySurface> CachedDisplaySurface::CopySettings() const {
    std::unique_ptr<CachedDisplaySurface> copy(new CachedDisplaySurface());
    copy->m_surface.filters.Assign(m_surface.filters);
    copy->m_surface.reasons = m_surface.reasons;
    copy->m_opaqueColor = m_opaqueColor;
    copy->scrolls = scrolls;
    copy->scrollX = scrollX, copy->scrollY = scrollY;
    copy->scrollWidth = scrollWidth, copy->scrollHeight = scrollHeight;
    copy->m_surface.scrollWidth = m_surface.scrollWidth;
    copy->m_surface.scrollHeight = m_surface.scrollHeight;
    copy->m_surface.filtersDirty = true;
    return copy;
}

void CachedDisplaySurface::FreeComposite() {
    m_projector.ReleaseDrawing();
    REdge::FreeList(m_edges);
    m_edges = nullptr;
    m_fill.reset();
    REdge::FreeList(m_backgroundEdges);
    m_backgroundEdges = nullptr;
    m_backgroundFill.reset();
}

void CachedDisplaySurface::AddBackground(RRaster* raster, RenderState* state, RFill* clip) {
    if (m_content.xmax <= m_content.xmin || m_content.ymax <= m_content.ymin) return;
    REdge::FreeList(m_backgroundEdges);
    m_backgroundEdges = nullptr;
    if (m_backgroundFill == nullptr) m_backgroundFill = std::make_unique<RFill>();
    m_backgroundFill->FreeCache();
    m_backgroundFill->SetColor(static_cast<uint8_t>((m_opaqueColor >> 16) & 0xFF),
                               static_cast<uint8_t>((m_opaqueColor >> 8) & 0xFF),
                               static_cast<uint8_t>(m_opaqueColor & 0xFF), 0xFF);
    if (m_backgroundTurned)
        m_backgroundEdges = RectangleEdges(state->matrix, m_backgroundBox, m_backgroundFill.get());
    else
        AddRectEdges(ScaleUp(m_content, raster->aa), m_backgroundFill.get(), &m_backgroundEdges);
    m_backgroundFill->BuildPaint(raster);
    raster->AddEdges(m_backgroundEdges, m_backgroundFill.get(), clip, state->LayersOrNull());
}

void CachedDisplaySurface::SetOpaqueBackground(SObject* object, bool on, uint32_t rgb) {
    const uint32_t color = 0xFF000000u | rgb;
    const bool was = (m_surface.reasons & RenderSurface::kReasonOpaqueBackground) != 0;
    if (was == on && (!on || color == m_opaqueColor)) return;
    m_surface.reasons = (m_surface.reasons & ~RenderSurface::kReasonOpaqueBackground) |
                        (on ? RenderSurface::kReasonOpaqueBackground : 0u);
    if (on) m_opaqueColor = color;
    InvalidateSubtree(object);
    m_stale = true;
    object->Modify(SObject::kChangedDrawing);
}

void CachedDisplaySurface::SetScrollRect(SObject* object, bool on, int32_t x, int32_t y, int32_t width,
                                         int32_t height) {
    if (!on) x = y = width = height = 0;
    if (scrolls == on && x == scrollX && y == scrollY && width == scrollWidth && height == scrollHeight) return;
    if (on && scrolls && width == scrollWidth && height == scrollHeight && ScrollPixels(object, x, y)) return;
    InvalidateSubtree(object);
    scrolls = on;
    scrollX = x, scrollY = y, scrollWidth = width, scrollHeight = height;
    m_surface.scrollWidth = width, m_surface.scrollHeight = height;
    m_surface.reasons =
        (m_surface.reasons & ~RenderSurface::kReasonScrollRect) | (on ? RenderSurface::kReasonScrollRect : 0u);
    m_stale = true;
    object->Modify(SObject::kChangedDrawing);
}

namespace {

void OffsetSubtreeBounds(SObject* object, const SPOINT& by, int32_t nesting) {
    if (nesting >= DisplayRenderer::kMaxNesting) return;
    if (!SRECT::IsEmpty(object->m_devBounds)) object->m_devBounds = OffsetRect(object->m_devBounds, by.x, by.y);
    for (SObject* r = object->m_recordObjects; r != nullptr; r = r->m_above) OffsetSubtreeBounds(r, by, nesting + 1);
    for (SObject* c = object->m_bottomChild; c != nullptr; c = c->m_above) OffsetSubtreeBounds(c, by, nesting + 1);
}

}  // namespace

bool CachedDisplaySurface::ScrollPixels(SObject* object, int32_t x, int32_t y) {
    // Only pixels drawn whole and up to date can be moved, and only by whole pixels of an
    // unrotated place.
    DisplayList* display = object->GetDisplayList();
    if (display == nullptr || !ActiveForDrawing() || m_stale || m_surface.bits == nullptr) return false;
    GeomMatrix m;
    if (!object->GetStageMatrix(&m) || m.IsRotatedOrSkewed()) return false;
    const int32_t aa = std::max(display->m_antialiasFactor, 1);
    const int64_t twipsX = int64_t{scrollX} - x, twipsY = int64_t{scrollY} - y;
    if (twipsX < SRECT::kUnboundedMin || twipsX > SRECT::kUnboundedMax || twipsY < SRECT::kUnboundedMin ||
        twipsY > SRECT::kUnboundedMax)
        return false;
    SPOINT device;
    GeomMatrix::TransformVector(m, SPOINT{static_cast<int32_t>(twipsX), static_cast<int32_t>(twipsY)}, &device);
    if (device.x % aa != 0 || device.y % aa != 0) return false;
    const SPOINT pixels{device.x / aa, device.y / aa};
    const int32_t w = m_content.xmax - m_content.xmin, h = m_content.ymax - m_content.ymin;
    if (std::abs(pixels.x) >= w || std::abs(pixels.y) >= h) return false;
    scrollX = x, scrollY = y;
    // What the subtree drew moves with the pixels: only what changed besides is dirtied.
    OffsetSubtreeBounds(object, device, 0);
    if (!SRECT::IsEmpty(m_dirty)) m_dirty = OffsetRect(m_dirty, device.x, device.y);
    m_pendingScroll.x += pixels.x, m_pendingScroll.y += pixels.y;
    object->Modify(0);
    return true;
}

SRECT CachedDisplaySurface::ScrollBox() const {
    const int64_t x0 = scrollX, y0 = scrollY;
    const int64_t x1 = x0 + scrollWidth, y1 = y0 + scrollHeight;
    auto clamp = [](int64_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, SRECT::kUnboundedMin + 1, SRECT::kUnboundedMax - 1));
    };
    return MakeRect(clamp(std::min(x0, x1)), clamp(std::min(y0, y1)), clamp(std::max(x0, x1)), clamp(std::max(y0, y1)));
}

void CachedDisplaySurface::SetFilters(SObject* object, const FilterList& filters) {
    InvalidateSubtree(object);
    m_surface.filters.Assign(filters);
    m_surface.reasons =
        (m_surface.reasons & ~RenderSurface::kReasonFilters) | (filters.count > 0 ? RenderSurface::kReasonFilters : 0u);
    m_surface.filtersDirty = true;
    m_stale = true;
    object->Modify(SObject::kChangedDrawing);
}

void CachedDisplaySurface::SetPurgeableCache(PurgeableCache* cache) {
    m_cache = cache;
    if (cache == nullptr) {
        m_bitsEntry.Unlink();
        m_filtBitsEntry.Unlink();
    }
}

// A surface given no cache of its own counts its pixels in the accounts of the player whose display
// it is drawn in, asked at each redraw (no hook, or a null answer: nowhere).
PurgeableCache* CachedDisplaySurface::AccountsFor(const DisplayRenderer& renderer) const {
    PurgeableCache* (*playerCache)(const CorePlayer*) = DisplaySetters::s_hooks.playerCache;
    if (m_cache != nullptr || playerCache == nullptr || renderer.Display() == nullptr) return m_cache;
    return playerCache(renderer.Display()->GetCorePlayer());
}

void CachedDisplaySurface::PurgePixels(bool filtered) {
    // The composite the rasterizer may still hold stays: only what made it goes.
    // Either purge makes the next full render start afresh (its subpixel phase included).
    m_surface.bitsPurged = true;
    if (filtered) {
        ZORVEL_ASSERT(!m_surface.filtBitsLocked);
        m_surface.filtBits.reset();
        m_surface.filtBitsLocked = false;
    } else {
        ZORVEL_ASSERT(!m_surface.bitsLocked);
        m_surface.bits.reset();
        m_surface.bitsLocked = false;
    }
}

void CachedDisplaySurface::AddReasons(SObject* object, uint32_t reasons) {
    InvalidateSubtree(object);
    m_surface.reasons |= reasons;
    m_stale = true;
    object->Modify(SObject::kChangedDrawing);
}

void CachedDisplaySurface::ClearReasons(SObject* object, uint32_t reasons) {
    // The filters reason stays only while there are filters to run.
    if (m_surface.filters.count == 0) reasons |= RenderSurface::kReasonFilters;
    InvalidateSubtree(object);
    m_surface.reasons &= ~reasons;
    m_stale = true;
    object->Modify(SObject::kChangedDrawing);
}

void CachedDisplaySurface::SetCacheAsBitmap(SObject* object, bool on) {
    InvalidateSubtree(object);
    m_surface.reasons =
        (m_surface.reasons & ~RenderSurface::kReasonCacheAsBitmap) | (on ? RenderSurface::kReasonCacheAsBitmap : 0u);
    object->Modify(SObject::kChangedDrawing);
}

void CachedDisplaySurface::InvalidateRect(const SRECT& rect) {
    if (SRECT::IsEmpty(rect) || rect.xmax <= rect.xmin || rect.ymax <= rect.ymin) return;
    SRECT::AddPoint(&m_dirty, SPOINT{rect.xmin, rect.ymin});
    SRECT::AddPoint(&m_dirty, SPOINT{rect.xmax, rect.ymax});
}

bool CachedDisplaySurface::MovedOnly(const SObject* object, const GeomMatrix& matrix, const SRECT& content,
                                     const SRECT& area, const SRECT& shown, int32_t aa, SPOINT* by,
                                     bool* phaseChanged) const {
    // Pixels that depend on more than the subtree (a mask's alpha, a projection, a scroll this
    // pass), that are not all there, or whose hardware copy holds them where they were drawn, are
    // drawn again.
    if (m_stale || m_surface.bits == nullptr || m_fill == nullptr || !SRECT::IsEmpty(m_part) || m_scrolledBits ||
        m_hardwareCopy != nullptr || transform3D != nullptr || object->m_maskPartner != nullptr ||
        (object->m_flags & SObject::kIsMask) != 0 || m_maskSeen != nullptr || content.xmax <= content.xmin ||
        content.ymax <= content.ymin)
        return false;
    const GeomMatrix& last = m_lastMatrix;
    if (matrix.kind != last.kind || matrix.a != last.a || matrix.b != last.b || matrix.c != last.c ||
        matrix.d != last.d)
        return false;
    const int64_t dtx = int64_t{matrix.tx} - last.tx, dty = int64_t{matrix.ty} - last.ty;
    if (dtx == 0 && dty == 0) return false;
    // The pixels move by the translation rounded to whole pixels; the bounds snapped at the new
    // phase must stay within a pixel of them on every side (the antialiased fringe the bounds
    // hold), so that the pixels still cover what shows.
    const auto dx = static_cast<int32_t>(std::llround(static_cast<double>(dtx) / aa));
    const auto dy = static_cast<int32_t>(std::llround(static_cast<double>(dty) / aa));
    auto near = [](const SRECT& now, const SRECT& kept) {
        return std::abs(int64_t{now.xmin} - kept.xmin) <= kMoveTolerancePixels &&
               std::abs(int64_t{now.xmax} - kept.xmax) <= kMoveTolerancePixels &&
               std::abs(int64_t{now.ymin} - kept.ymin) <= kMoveTolerancePixels &&
               std::abs(int64_t{now.ymax} - kept.ymax) <= kMoveTolerancePixels;
    };
    if (!near(content, OffsetRect(m_content, dx, dy)) || !near(area, OffsetRect(m_area, dx, dy)) ||
        !near(shown, OffsetRect(m_shown, dx, dy)))
        return false;
    *by = SPOINT{dx, dy};
    *phaseChanged = int64_t{dx} * aa != dtx || int64_t{dy} * aa != dty;
    return true;
}

void CachedDisplaySurface::MoveComposite(const SRECT& shown, int32_t aa) {
    auto* data = static_cast<BitmapFillData*>(m_fill->typeData);
    data->inverse.tx = (m_compositeBorder - shown.xmin) * 0x10000;
    data->inverse.ty = (m_compositeBorder - shown.ymin) * 0x10000;
    REdge::FreeList(m_edges);
    m_edges = nullptr;
    AddRectEdges(ScaleUp(shown, aa), m_fill.get(), &m_edges);
}

void CachedDisplaySurface::UpdateBounds(DisplayRenderer& renderer, SObject* object, const GeomMatrix& matrix,
                                        bool changed, bool drawingChanged, bool changedBelow) {
    // In render mode 2 every surface keeps alpha: bits of another format are drawn again.
    const CorePlayer* player = renderer.Display() != nullptr ? renderer.Display()->GetCorePlayer() : nullptr;
    // The filters' reach and windows follow the player's content version.
    FilterEnvironmentScope filterEnvironment(player);
    const bool alwaysAlpha = player != nullptr && player->GetRenderMode() == CorePlayer::kRenderModeGpu;
    if (alwaysAlpha != m_surface.alwaysAlpha) {
        m_surface.alwaysAlpha = alwaysAlpha;
        m_stale = true;
    }
    DisplayList* display = renderer.Display();
    const int32_t aa = std::max(display->m_antialiasFactor, 1);
    // An opaque background fills the subtree's own box, its pixels snapped outwards (content of
    // version 8 and older one pixel wider and higher); other surfaces take in the antialiased
    // edges too.
    const bool opaque = (m_surface.reasons & RenderSurface::kReasonOpaqueBackground) != 0;
    SRECT device;
    SRECT::SetEmpty(&device);
    SubtreeBounds(object, &device, opaque ? aa : 0, 0);
    // Under a turned matrix the background is the turned box of the content (or of the scroll
    // rectangle), not the box around it.
    m_backgroundTurned = opaque && matrix.IsRotatedOrSkewed();
    if (m_backgroundTurned) {
        if (scrolls) {
            m_backgroundBox = ScrollBox();
        } else {
            GeomMatrix identity;
            GeomMatrix::SetIdentity(&identity, nullptr);
            DisplayBounds::CalcBoundsInSpace(object, identity, &m_backgroundBox, true, false);
        }
        if (SRECT::IsEmpty(m_backgroundBox))
            SRECT::SetEmpty(&device);
        else
            GeomMatrix::TransformRect(matrix, m_backgroundBox, &device);
    }
    if (scrolls) {
        // Only what lies inside the scroll rectangle shows; a background fills all of it.
        SRECT box;
        GeomMatrix::TransformRect(matrix, ScrollBox(), &box);
        if (opaque || SRECT::IsEmpty(device) || SRECT::IsEmpty(box) || ActiveForDrawing()) {
            // Pixels of their own cover the whole rectangle, so that a scroll can move them.
            device = box;
        } else {
            device = MakeRect(std::max(device.xmin, box.xmin), std::max(device.ymin, box.ymin),
                              std::min(device.xmax, box.xmax), std::min(device.ymax, box.ymax));
            if (device.xmax <= device.xmin || device.ymax <= device.ymin) SRECT::SetEmpty(&device);
        }
    }
    const FilterScale scale = StageFilterScale(display);
    SRECT content = MakeRect(0, 0, 0, 0);
    SRECT area = content;
    if (!SRECT::IsEmpty(device)) {
        const int32_t grow = opaque && object->GetDwzVersion() <= 8 ? 1 : 0;
        // The pixels left of and above the target's origin are not drawn anyway.
        content = MakeRect(std::max(0, FloorDiv(device.xmin, aa)), std::max(0, FloorDiv(device.ymin, aa)),
                           FloorDiv(device.xmax + aa - 1, aa) + grow, FloorDiv(device.ymax + aa - 1, aa) + grow);
        if (content.xmax <= content.xmin || content.ymax <= content.ymin) content = MakeRect(0, 0, 0, 0);
    }
    // A 3D object's flat pixels show wherever its projection puts them: none are cut.
    const bool projects = ProjectsPixels();
    if (content.xmax > content.xmin && !projects) {
        // Content farther right or below the canvas than the filters reach back cannot show: it
        // is not drawn (an object far off the stage would otherwise ask for a huge surface).
        SRECT reach = MakeRect(0, 0, 1, 1);
        for (BitmapFilter* f = m_surface.filters.head; f != nullptr; f = f->next)
            f->CalcFilterRect(reach, reach, &reach, 1, scale);
        content.xmax = std::min(content.xmax, renderer.CanvasWidth() - reach.xmin);
        content.ymax = std::min(content.ymax, renderer.CanvasHeight() - reach.ymin);
        if (content.xmax <= content.xmin || content.ymax <= content.ymin) content = MakeRect(0, 0, 0, 0);
    }
    if (content.xmax > content.xmin) {
        SRECT r = MakeRect(0, 0, content.xmax - content.xmin, content.ymax - content.ymin);
        for (BitmapFilter* f = m_surface.filters.head; f != nullptr; f = f->next) f->CalcFilterRect(r, r, &r, 1, scale);
        area = OffsetRect(r, content.xmin, content.ymin);
    }
    // Filters can reach far beyond anything that shows (a shadow's distance): only the part of the
    // filtered area on the canvas, or that surfaces around can bring onto it, gets pixels.
    SRECT shown = area;
    if (m_surface.filters.count > 0 && area.xmax > area.xmin && !projects && m_surface.CanWindowFilteredBits(scale)) {
        const int64_t margin = EnclosingReach(object, scale);
        shown = MakeRect(
            std::max(area.xmin, static_cast<int32_t>(std::max<int64_t>(SRECT::kUnboundedMin, -margin))),
            std::max(area.ymin, static_cast<int32_t>(std::max<int64_t>(SRECT::kUnboundedMin, -margin))),
            std::min(area.xmax,
                     static_cast<int32_t>(std::min<int64_t>(SRECT::kUnboundedMax, renderer.CanvasWidth() + margin))),
            std::min(area.ymax,
                     static_cast<int32_t>(std::min<int64_t>(SRECT::kUnboundedMax, renderer.CanvasHeight() + margin))));
        if (shown.xmax <= shown.xmin || shown.ymax <= shown.ymin) shown = MakeRect(0, 0, 0, 0);
    }
    if (m_pendingScroll.x != 0 || m_pendingScroll.y != 0) {
        // A scroll by whole pixels moves what bits hold; only the strips it uncovers are drawn.
        const SPOINT by = m_pendingScroll;
        m_pendingScroll = SPOINT{0, 0};
        const int32_t w = content.xmax - content.xmin, h = content.ymax - content.ymin;
        if (!changed && !m_stale && m_surface.bits != nullptr && content == m_content && area == m_area &&
            shown == m_shown && std::abs(by.x) < w && std::abs(by.y) < h) {
            ScrollCanvasPixels(m_surface.bits.get(), by.x, by.y, h, w);
            if (by.x != 0)
                InvalidateRect(ScaleUp(by.x > 0
                                           ? MakeRect(content.xmin, content.ymin, content.xmin + by.x, content.ymax)
                                           : MakeRect(content.xmax + by.x, content.ymin, content.xmax, content.ymax),
                                       aa));
            if (by.y != 0)
                InvalidateRect(ScaleUp(by.y > 0
                                           ? MakeRect(content.xmin, content.ymin, content.xmax, content.ymin + by.y)
                                           : MakeRect(content.xmin, content.ymax + by.y, content.xmax, content.ymax),
                                       aa));
            if (area.xmax > area.xmin) renderer.InvalidateInTarget(object, ScaleUp(area, aa));
            ++m_pixelScrolls;
            m_scrolledBits = true;
        } else {
            m_stale = true;
            if (m_area.xmax > m_area.xmin) renderer.InvalidateInTarget(object, ScaleUp(m_area, aa));
            if (area.xmax > area.xmin) renderer.InvalidateInTarget(object, ScaleUp(area, aa));
        }
    }
    // A change below that left nothing dirty (what changed drew nowhere before or after) redraws
    // the whole surface: there is no telling where it shows.
    const bool dirty = !SRECT::IsEmpty(m_dirty);
    bool phaseChanged = false;
    SPOINT by{0, 0};
    if (!drawingChanged && !changedBelow && MovedOnly(object, matrix, content, area, shown, aa, &by, &phaseChanged)) {
        // Only the placement moved: the pixels stay, shown where they were moved by whole pixels;
        // what the subtree's move dirtied inside is the same content.
        content = OffsetRect(m_content, by.x, by.y);
        area = OffsetRect(m_area, by.x, by.y);
        shown = OffsetRect(m_shown, by.x, by.y);
        renderer.InvalidateInTarget(object, ScaleUp(m_area, aa));
        renderer.InvalidateInTarget(object, ScaleUp(area, aa));
        MoveComposite(shown, aa);
        m_phaseShifted = m_phaseShifted || phaseChanged;
        ++m_pixelMoves;
    } else if (changed || !(content == m_content) || !(area == m_area) || !(shown == m_shown) ||
               (changedBelow && !dirty) || (m_phaseShifted && dirty)) {
        // Pixels shown at another subpixel phase take no partial redraw: their parts would not meet.
        if (m_area.xmax > m_area.xmin) renderer.InvalidateInTarget(object, ScaleUp(m_area, aa));
        if (area.xmax > area.xmin) renderer.InvalidateInTarget(object, ScaleUp(area, aa));
        m_stale = true;
    } else if (dirty) {
        // Only the changed pixels are drawn again (none while the whole surface waits for a
        // redraw, or draws the usual way); the filters spread them as far as they reach.
        SRECT part = MakeRect(std::max(content.xmin, FloorDiv(m_dirty.xmin, aa)),
                              std::max(content.ymin, FloorDiv(m_dirty.ymin, aa)),
                              std::min(content.xmax, FloorDiv(m_dirty.xmax + aa - 1, aa)),
                              std::min(content.ymax, FloorDiv(m_dirty.ymax + aa - 1, aa)));
        if (part.xmax > part.xmin && part.ymax > part.ymin) {
            if (!m_stale) {
                if (SRECT::IsEmpty(m_part)) {
                    m_part = part;
                } else {
                    SRECT::AddPoint(&m_part, SPOINT{part.xmin, part.ymin});
                    SRECT::AddPoint(&m_part, SPOINT{part.xmax, part.ymax});
                }
            }
            SRECT bounds = MakeRect(0, 0, content.xmax - content.xmin, content.ymax - content.ymin);
            SRECT reach = OffsetRect(part, -content.xmin, -content.ymin);
            for (BitmapFilter* f = m_surface.filters.head; f != nullptr; f = f->next) {
                f->CalcFilterRect(bounds, reach, &reach, 1, scale);
                f->CalcFilterRect(bounds, bounds, &bounds, 1, scale);
            }
            reach = OffsetRect(reach, content.xmin, content.ymin);
            reach = MakeRect(std::max(reach.xmin, area.xmin), std::max(reach.ymin, area.ymin),
                             std::min(reach.xmax, area.xmax), std::min(reach.ymax, area.ymax));
            if (reach.xmax > reach.xmin && reach.ymax > reach.ymin)
                renderer.InvalidateInTarget(object, ScaleUp(reach, aa));
        }
        // What the object drew outside its pixels (drawn the usual way) is drawn again as it is.
        renderer.InvalidateInTarget(object, m_dirty);
    }
    SRECT::SetEmpty(&m_dirty);
    if (m_stale) SRECT::SetEmpty(&m_part);
    m_content = content;
    m_area = area;
    m_shown = shown;
    m_lastMatrix = matrix;
    m_boundsRenderer = &renderer;
    if (area.xmax > area.xmin)
        covered = ScaleUp(area, aa);
    else
        SRECT::SetEmpty(&covered);
    m_surface.antialias = aa;
    if (ProjectsPixels()) {
        UpdateProjection(renderer, object, matrix, changed);
    } else if (m_projected) {
        renderer.InvalidateInTarget(object, ScaleUp(m_projectedPixels, aa));
        m_projected = false;
    }
}

namespace {

// The target pixels around an update rectangle (raster units), grown by one for antialiased edges.
SRECT PixelBox(const SRECT& rect, int32_t aa) {
    return MakeRect(FloorDiv(rect.xmin, aa) - 1, FloorDiv(rect.ymin, aa) - 1, FloorDiv(rect.xmax + aa - 1, aa) + 1,
                    FloorDiv(rect.ymax + aa - 1, aa) + 1);
}

}  // namespace

void CachedDisplaySurface::ProjectedBoundsChanged(void* context, const SRECT& rect, int32_t scale) {
    auto* self = static_cast<CachedDisplaySurface*>(context);
    if (self->m_boundsTarget != nullptr)
        self->m_boundsTarget->InvalidateInTarget(self->m_boundsObject, ScaleUp(PixelBox(rect, scale), scale));
}

void CachedDisplaySurface::UpdateProjection(DisplayRenderer& renderer, SObject* object, const GeomMatrix& matrix,
                                            bool changed) {
    const int32_t aa = std::max(renderer.Display()->m_antialiasFactor, 1);
    ProjectedVertex before[PerspectiveRenderer::kMaxVertices];
    const int32_t beforeCount = m_projector.VertexCount();
    for (int32_t i = 0; i < beforeCount; ++i) before[i] = m_projector.Vertex(i);
    PerspectiveProjection projection = PerspectiveProjection::Orthographic(1.0f);
    bool seen = m_shown.xmax > m_shown.xmin && m_shown.ymax > m_shown.ymin &&
                PlaceProjectedSurface(object, matrix, aa, &m_projector, &projection);
    SRECT bounds;
    if (seen) {
        m_projector.SetBitmapSize(m_shown.xmax - m_shown.xmin, m_shown.ymax - m_shown.ymin);
        seen = m_projector.ProjectBounds(&projection, m_shown, &bounds, true) && m_projector.VertexCount() >= 3;
    }
    bool moved = seen != m_projected || (seen && beforeCount != m_projector.VertexCount());
    for (int32_t i = 0; seen && !moved && i < beforeCount; ++i)
        moved = std::memcmp(&before[i], &m_projector.Vertex(i), sizeof before[i]) != 0;
    if (m_projected && (moved || changed)) renderer.InvalidateInTarget(object, ScaleUp(m_projectedPixels, aa));
    // The new place is invalidated as the renderer reports it.
    m_boundsTarget = &renderer;
    m_boundsObject = object;
    const SRECT update = seen ? m_projector.UpdateSurfaceBounds(aa, moved || changed ? 1 : 0) : SRECT{0, 0, 0, 0};
    m_boundsTarget = nullptr;
    m_projected = seen;
    m_projectedPixels = seen ? PixelBox(update, aa) : SRECT{};
    if (seen)
        covered = ScaleUp(m_projectedPixels, aa);
    else
        SRECT::SetEmpty(&covered);
}

HardwareSurface* CachedDisplaySurface::HardwareCopyFor(bool partial) {
    if (s_hooks.makeHardwareCopy == nullptr) return nullptr;
    const SPOINT size{m_content.xmax, m_content.ymax};
    if (m_hardwareCopy != nullptr && size.x == m_hardwareCopySize.x && size.y == m_hardwareCopySize.y)
        return m_hardwareCopy.get();
    // A part drawn into a new copy would leave the rest of it empty: the next whole redraw makes it.
    m_hardwareCopy.reset();
    m_hardwareCopySize = SPOINT{0, 0};
    if (partial || size.x <= 0 || size.y <= 0) return nullptr;
    m_hardwareCopy = s_hooks.makeHardwareCopy(size.x, size.y);
    if (m_hardwareCopy != nullptr) m_hardwareCopySize = size;
    return m_hardwareCopy.get();
}

bool CachedDisplaySurface::Redraw(DisplayRenderer& renderer, SObject* object, RRaster* raster, const RenderState& state,
                                  int32_t nesting, const SRECT* part) {
    FreeComposite();
    // A surface whose bits could not be made once draws the usual way from then on.
    if (m_surface.bitsFailed) return false;
    if (part != nullptr && m_surface.bits == nullptr) {
        // The memory cache took the pixels around the part: they are drawn again whole.
        PlayerTrace("Missing surface->bits for UpdateSurface\n");
        part = nullptr;
    }
    const SRECT& drawn = part != nullptr ? *part : m_content;
    const int32_t w = m_content.xmax - m_content.xmin, h = m_content.ymax - m_content.ymin;
    // The subtree is drawn over transparent pixels in its own place, so that the device bounds of
    // its objects hold for this raster too. The colour transform comes after the filters or with
    // the composite, so that a new one needs no redraw.
    MemoryCanvas canvas;
    if (!canvas.Allocate(drawn.xmax, drawn.ymax)) return false;
    HardwareSurface* copy = HardwareCopyFor(part != nullptr);
    if (copy != nullptr) {
        // The redrawn pixels are replaced, not composed over: cleared on the copy first.
        copy->Fill(drawn, 0);
        canvas.SetHardwareSurface(copy);
    }
    // The target's version rules (run depth, sampling, colour tables) and player hold here too.
    RRaster off(nullptr);
    off.contentVersion = raster->contentVersion;
    off.player = raster->player;
    off.Attach(&canvas, &drawn, raster->aa);
    off.bitmapFlags = raster->bitmapFlags;
    off.gradRamps = raster->gradRamps;
    off.ResetEdgeTable();
    if ((m_surface.reasons & RenderSurface::kReasonOpaqueBackground) != 0 && !m_backgroundTurned) {
        const uint8_t bgr[3] = {static_cast<uint8_t>(m_opaqueColor & 0xFF),
                                static_cast<uint8_t>((m_opaqueColor >> 8) & 0xFF),
                                static_cast<uint8_t>((m_opaqueColor >> 16) & 0xFF)};
        off.SetBackground(bgr, false, nullptr, 0);
    } else {
        const uint8_t none[3] = {0, 0, 0};
        off.SetBackground(none, true, nullptr, 0);
    }
    RenderState own;
    own.matrix = state.matrix;
    if ((m_surface.reasons & RenderSurface::kReasonOpaqueBackground) != 0 && m_backgroundTurned)
        AddBackground(&off, &own, nullptr);
    std::unique_ptr<RFill> scrollClip;
    REdge* scrollEdges = nullptr;
    RFill* clip =
        scrolls ? renderer.AddRectClip(state.matrix, ScrollBox(), &off, nullptr, &scrollClip, &scrollEdges) : nullptr;
    const bool leavesProjected = ProjectsPixels() && !HoldsProjectedChildren(object);
    t_projectedRedraws += leavesProjected ? 1 : 0;
    renderer.UpdateObject(object, &off, &own, clip, nesting);
    t_projectedRedraws -= leavesProjected ? 1 : 0;
    // Straight into the copy, the staging pixels left as the plain flush leaves them.
    if (copy != nullptr)
        off.FlushToHardwareSurface();
    else
        off.Flush();
    REdge::FreeList(scrollEdges);

    if (part != nullptr) {
        // The pixels around the part stay as they were drawn.
        PixelCanvas* bits = m_surface.bits.get();
        CopyRows(canvas.Bits() + static_cast<size_t>(drawn.ymin) * canvas.RowBytes() + drawn.xmin * 4,
                 canvas.RowBytes(),
                 bits->BaseBits() + static_cast<size_t>(drawn.ymin - m_content.ymin) * bits->RowBytes() +
                     static_cast<size_t>(drawn.xmin - m_content.xmin) * 4,
                 bits->RowBytes(), drawn.xmax - drawn.xmin, drawn.ymax - drawn.ymin);
        m_lastPart = drawn;
        ++m_partialRedraws;
        return true;
    }
    // The buffer is kept while it is large enough and mostly used.
    m_surface.bitsSize = SPOINT{w, h};
    const RenderSurface::CanvasUsages usages = RenderSurface::ChooseUsages(
        object->m_maskPartner != nullptr || transform3D != nullptr, false, m_surface.filters.count > 0);
    if (!m_surface.AllocateBitmaps(state.matrix.IsRotatedOrSkewed(), true, false, usages.bits, usages.filtBits)) {
        if (m_surface.bits == nullptr) {
            PlayerTrace("AllocateBitmaps for surface=0x%x failed to create the src bits\n",
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
            m_surface.active = false;
        }
        return false;
    }
    CopyRows(canvas.Bits() + static_cast<size_t>(m_content.ymin) * canvas.RowBytes() + m_content.xmin * 4,
             canvas.RowBytes(), m_surface.bits->BaseBits(), m_surface.bits->RowBytes(), w, h);
    m_stale = false;
    m_phaseShifted = false;
    ++m_redraws;
    m_bitsEntry.characterKind = object->m_type;
    m_bitsEntry.Record(AccountsFor(renderer), int64_t{m_surface.bits->RowBytes()} * m_surface.bits->CanvasHeight());
    return true;
}

bool CachedDisplaySurface::Filter(DisplayRenderer& renderer, RRaster* raster, const ColorTransform& cxform,
                                  const SRECT* part) {
    // The filters split over the player's pool and follow its content version.
    FilterEnvironmentScope filterEnvironment(renderer.Display() != nullptr ? renderer.Display()->GetCorePlayer()
                                                                           : nullptr);
    FreeComposite();
    PixelCanvas* result = m_surface.bits.get();
    if (result == nullptr) return false;
    // One filter over pixels of which only a part changed filters that part again (its reach in
    // the filtered pixels), the rest of them as they were.
    const bool single = part != nullptr && m_surface.filters.count == 1 && !m_surface.filtersDirty &&
                        cxform == m_cxform && m_surface.filtBits != nullptr && m_shown == m_area &&
                        m_surface.filtBits->CanvasWidth() == m_area.xmax - m_area.xmin &&
                        m_surface.filtBits->CanvasHeight() == m_area.ymax - m_area.ymin;
    if (single) {
        const int32_t aa = std::max(m_surface.antialias, 1);
        m_surface.dirtyRects.assign(1, ScaleUp(OffsetRect(*part, -m_content.xmin, -m_content.ymin), aa));
        m_surface.RunSingleFilterOnDirtyRects(&cxform, false, StageFilterScale(renderer.Display()));
        m_surface.dirtyRects.clear();
        result = m_surface.filtBits.get();
        ++m_partialRefilters;
    } else if (m_surface.filters.count == 0) {
        m_surface.filtBits.reset();
    }
    if (!single && m_surface.filters.count > 0) {
        if (m_shown.xmax <= m_shown.xmin || m_shown.ymax <= m_shown.ymin) return false;
        m_surface.filtBitsSize = SPOINT{m_shown.xmax - m_shown.xmin, m_shown.ymax - m_shown.ymin};
        const bool kept = m_surface.filtBits != nullptr && !m_surface.FiltBitsNeedRealloc();
        const RenderSurface::CanvasUsages usages = RenderSurface::ChooseUsages(false, false, true);
        if (!m_surface.AllocateBitmaps(false, false, true, usages.bits, usages.filtBits)) return false;
        // A kept buffer starts as clear as a new one.
        if (kept) FillCanvasRect(m_surface.filtBits.get(), m_surface.filtBits->Bounds(), 0);
        if (m_shown == m_area)
            SRECT::SetEmpty(&m_surface.filtWindow);
        else
            m_surface.filtWindow = OffsetRect(m_shown, -m_area.xmin, -m_area.ymin);
        m_surface.RunFilterChain(&cxform, false, StageFilterScale(renderer.Display()));
        result = m_surface.filtBits.get();
        ++m_refilters;
        m_filtBitsEntry.characterKind = m_bitsEntry.characterKind;
        m_filtBitsEntry.Record(AccountsFor(renderer), int64_t{result->CanvasWidth()} * result->CanvasHeight() * 4);
    }
    m_surface.filtersDirty = false;
    m_cxform = cxform;
    const SRECT used = result == m_surface.bits.get() ? m_surface.BitsBounds() : result->Bounds();
    // A 3D object's pixels go through a perspective fill, which needs a transparent border.
    const int32_t border = transform3D != nullptr ? kProjectedBorder : 0;
    if (!m_composite.AllocBits(SBitmap::kFormat32Bit, used.xmax + 2 * border, used.ymax + 2 * border)) return false;
    // Opaque bits need no blending.
    m_composite.m_hasTransparency = result->PixelFormat() != 0 || border > 0;
    m_composite.m_noMipmap = true;
    m_compositeBorder = border;
    CopyRows(result->BaseBits(), result->RowBytes(),
             m_composite.GetBits() + static_cast<size_t>(border) * m_composite.GetRowBytes() + border * 4,
             m_composite.GetRowBytes(), used.xmax, used.ymax);

    // One rectangle over the area, filled with the pixels one to one (the colour transform here
    // when no filter pass took it).
    m_fill = std::make_unique<RFill>();
    const bool transformHere = m_surface.filters.count == 0 && !cxform.IsIdentity();
    BitmapFillData* data = m_fill->SetBitmap(&m_composite, true, false, transformHere ? &cxform : nullptr);
    data->inverse.kind = GeomMatrix::kFixed;
    data->inverse.a = 0x10000, data->inverse.b = 0, data->inverse.c = 0, data->inverse.d = 0x10000;
    data->inverse.tx = (border - m_shown.xmin) * 0x10000, data->inverse.ty = (border - m_shown.ymin) * 0x10000;
    AddRectEdges(ScaleUp(m_shown, raster->aa), m_fill.get(), &m_edges);
    return true;
}

bool CachedDisplaySurface::SizesAllowed(const SObject* object) const {
    const int32_t version = object->GetDwzVersion();
    return CorePlayer::IsValidBitmapSizeForVersion(version, m_content.xmax - m_content.xmin,
                                                   m_content.ymax - m_content.ymin) &&
           CorePlayer::IsValidBitmapSizeForVersion(version, m_area.xmax - m_area.xmin, m_area.ymax - m_area.ymin);
}

namespace {

// Whether the edge lies in the raster's buckets.
bool EdgeInRaster(const RRaster& raster, const REdge* edge) {
    const SRECT& clip = raster.clip;
    if (raster.edgeBuckets == nullptr || raster.bucketCount <= 0 || clip.xmin >= clip.xmax || clip.ymin >= clip.ymax ||
        edge->FirstRow() > clip.ymax || edge->EndRow() <= clip.ymin)
        return false;
    const int64_t index = std::clamp<int64_t>(int64_t{edge->FirstRow()} - clip.ymin, 0, raster.bucketCount - 1);
    for (const REdge* e = raster.edgeBuckets[index]; e != nullptr; e = e->bucketNext)
        if (e == edge) return true;
    return false;
}

bool ConflictsBelow(const SObject* mask, const RRaster& raster, int32_t nesting) {
    if (nesting >= DisplayRenderer::kMaxNesting) return false;
    for (const REdge* list : {mask->m_edges, mask->m_edges2})
        for (const REdge* e = list; e != nullptr; e = e->next)
            if (EdgeInRaster(raster, e)) return true;
    for (const SObject* c = mask->m_bottomChild; c != nullptr; c = c->m_above)
        if (ConflictsBelow(c, raster, nesting + 1)) return true;
    return false;
}

}  // namespace

bool MaskConflictsWithRaster(const SObject* mask, const RFill* clip, const RRaster& raster) {
    const auto* edges = dynamic_cast<const ObjectEdges*>(mask->m_renderData);
    if (RFill::IsChainFill(clip) && edges != nullptr && edges->maskFill != nullptr) {
        for (const RFill* layer = clip; RFill::IsChainFill(layer); layer = layer->clipLink)
            if (layer == edges->maskFill.get()) return true;
    }
    return ConflictsBelow(mask, raster, 0);
}

bool CachedDisplaySurface::MaskedByPixels(const DisplayRenderer& renderer, SObject* object, SObject* mask,
                                          const RRaster& raster, const RFill* clip) const {
    const auto* m = static_cast<const CachedDisplaySurface*>(mask->m_cachedSurface);
    // A mask that is the object, one of its ancestors or a mask being drawn now would have its
    // pixels drawn from inside their own drawing.
    for (const SObject* o = object; o != nullptr; o = o->m_parent)
        if (o == mask) return false;
    if (m != nullptr && m->m_surface.inUpdate) return false;
    // Backgrounds make masks hard-edged: they clip by outline.
    constexpr uint32_t kBackground = RenderSurface::kReasonOpaqueBackground;
    return m != nullptr && ActiveForDrawing() && m->ActiveForDrawing() && (object->m_flags & SObject::kIsMask) == 0 &&
           mask->m_clipDepth == 0 && ((m_surface.reasons | m->m_surface.reasons) & kBackground) == 0 &&
           m_boundsRenderer == &renderer && m->m_boundsRenderer == &renderer && m->m_content.xmax > m->m_content.xmin &&
           m->m_content.ymax > m->m_content.ymin && SizesAllowed(object) && m->SizesAllowed(mask) &&
           !MaskConflictsWithRaster(mask, clip, raster);
}

bool CachedDisplaySurface::PrepareMaskPixels(DisplayRenderer& renderer, SObject* mask, RRaster* raster,
                                             int32_t nesting) {
    if (!SizesAllowed(mask)) return false;
    m_surface.inUpdate = true;
    bool ready = true, changed = false;
    if (m_stale || m_surface.bits == nullptr || !SRECT::IsEmpty(m_part) || m_phaseShifted) {
        RenderState state;
        state.matrix = m_lastMatrix;
        ready = Redraw(renderer, mask, raster, state, nesting, nullptr);
        SRECT::SetEmpty(&m_part);
        changed = true;
    }
    if (ready && m_surface.filters.count > 0 && (changed || m_surface.filtersDirty || m_surface.filtBits == nullptr)) {
        ready = Filter(renderer, raster, ColorTransform());
        changed = true;
    }
    m_surface.inUpdate = false;
    if (changed) ++m_maskSerial;
    const int32_t aa = std::max(m_surface.antialias, 1);
    const SRECT& at = m_surface.filters.count > 0 ? m_shown : m_content;
    m_surface.filtOrigin = SPOINT{at.xmin * aa, at.ymin * aa};
    return ready;
}

bool CachedDisplaySurface::ProjectsPixels() const {
    return transform3D != nullptr && (m_surface.reasons & kActiveReasons) != 0;
}

void CachedDisplaySurface::PlaceContent(DisplayRenderer& renderer, SObject* object, const GeomMatrix& parentMatrix) {
    if (!ProjectsPixels()) {
        flatShiftX = flatShiftY = 0;
        return;
    }
    const int32_t aa = std::max(renderer.Display()->m_antialiasFactor, 1);
    GeomMatrix identity;
    GeomMatrix::SetIdentity(&identity, nullptr);
    SRECT local;
    DisplayBounds::CalcBoundsInSpace(object, identity, &local, true, false);
    if (SRECT::IsEmpty(local)) return;
    flatShiftX = flatShiftY = 0;
    GeomMatrix content;
    object->GetContentMatrix(&content);
    SRECT device;
    GeomMatrix::TransformRect(ThenMatrix(content, parentMatrix), local, &device);
    // A margin for antialiased edges and for what the filters reach to the left and above.
    SRECT reach = MakeRect(0, 0, 1, 1);
    for (BitmapFilter* f = m_surface.filters.head; f != nullptr; f = f->next)
        f->CalcFilterRect(reach, reach, &reach, 1, StageFilterScale(renderer.Display()));
    const int64_t margin = (int64_t{2} + std::max({int32_t{0}, -reach.xmin, -reach.ymin})) * aa;
    // Whole pixels, so that a move keeps the flat pixels on the same grid.
    const auto wholePixels = [aa](int64_t v) { return static_cast<double>(v - v % aa); };
    const double dx = wholePixels(margin - device.xmin), dy = wholePixels(margin - device.ymin);
    // The device offset back into the parent's space.
    const double a = parentMatrix.GetA(), b = parentMatrix.GetB(), c = parentMatrix.GetC(), d = parentMatrix.GetD();
    const double det = a * d - b * c;
    if (det == 0 || !std::isfinite(det)) return;
    const double tx = (d * dx - c * dy) / det, ty = (a * dy - b * dx) / det;
    constexpr double kLimit = 1 << 28;
    if (!(std::fabs(tx) < kLimit && std::fabs(ty) < kLimit)) return;
    flatShiftX = static_cast<int32_t>(std::lround(tx));
    flatShiftY = static_cast<int32_t>(std::lround(ty));
}

bool CachedDisplaySurface::HoldsProjectedChildren(const SObject* owner) const {
    return m_surface.filters.count > 0 || owner->m_blendMode > DisplayRenderer::kModeNormal;
}

bool CachedDisplaySurface::Draw(DisplayRenderer& renderer, SObject* object, RRaster* raster, RenderState* state,
                                RFill* clip, int32_t nesting) {
    const bool projects = ProjectsPixels();
    if (projects && t_projectedRedraws > 0) return true;
    if (!DrawOwnPixels(renderer, object, raster, state, clip, nesting)) return false;
    if (projects && !HoldsProjectedChildren(object)) {
        for (SObject* child = object->m_bottomChild; child != nullptr; child = child->m_above)
            if (IsThreeD(child)) renderer.Render(child, raster, *state, clip, nesting + 1);
    }
    return true;
}

bool CachedDisplaySurface::DrawUncachedObject(DisplayRenderer& renderer, SObject* object, RRaster* raster,
                                              RenderState* state, RFill* clip, int32_t nesting) {
    if ((m_surface.reasons & RenderSurface::kReasonOpaqueBackground) != 0) AddBackground(raster, state, clip);
    if (!scrolls) return false;
    // A scroll rectangle alone: the content drawn directly, cut to the rectangle.
    RFill* inside =
        renderer.AddRectClip(state->matrix, ScrollBox(), raster, clip, &m_scrollClipFill, &m_scrollClipEdges);
    renderer.UpdateObject(object, raster, state, inside, nesting);
    return true;
}

bool CachedDisplaySurface::DrawOwnPixels(DisplayRenderer& renderer, SObject* object, RRaster* raster,
                                         RenderState* state, RFill* clip, int32_t nesting) {
    // Without a reason the object draws the usual way; with an opaque background alone, over it.
    if ((m_surface.reasons & kActiveReasons) == 0) return false;
    if ((m_surface.reasons & kPixelReasons) == 0)
        return DrawUncachedObject(renderer, object, raster, state, clip, nesting);
    object->m_flags |= SObject::kDrawnThisPass;
    if (m_shown.xmax <= m_shown.xmin || m_shown.ymax <= m_shown.ymin) return true;
    // A 3D object shows where its projection puts it, or nowhere when it cannot be seen.
    const bool threeD = ProjectsPixels();
    if (threeD && !m_projected) return true;
    if (!raster->BoundsIntersect(ScaleUp(threeD ? m_projectedPixels : m_shown, raster->aa))) return true;
    // Sizes the content's version refuses as bitmaps, and pixels that cannot be had, leave the
    // object to the usual walk.
    if (!SizesAllowed(object)) return false;
    // Pixels the memory cache took are drawn again only when the pass needs them.
    bool redraw = m_stale || (m_surface.bits == nullptr && m_fill == nullptr);
    bool partly = !SRECT::IsEmpty(m_part);
    // A mask with pixels multiplies bits by its alpha: bits are drawn again whole, and again
    // whenever the mask's pixels change.
    SObject* mask = object->m_maskPartner;
    CachedDisplaySurface* maskSurface = mask != nullptr && MaskedByPixels(renderer, object, mask, *raster, clip)
                                            ? static_cast<CachedDisplaySurface*>(mask->m_cachedSurface)
                                            : nullptr;
    if (maskSurface != nullptr) {
        maskSurface->PrepareMaskPixels(renderer, mask, raster, nesting);
        if (maskSurface != m_maskSeen || maskSurface->m_maskSerial != m_maskSeenSerial || partly) redraw = true;
        partly = false;
    } else if (m_maskSeen != nullptr) {
        redraw = true;
    }
    m_maskSeen = nullptr;
    bool refilter = m_fill == nullptr || m_surface.filtersDirty || !(state->cxform == m_cxform) || partly;
    uint64_t regionStart = 0;
    const CorePlayer* regionPlayer = renderer.RecordingRegions(&regionStart);
    m_surface.inUpdate = true;
    bool ready = true;
    // Whether the pixels are drawn or filtered again below.
    const bool updating = redraw || partly || (refilter && (m_surface.bits == nullptr || m_surface.filters.count > 0));
    if (redraw || (refilter && m_surface.bits == nullptr)) {
        // Bits the memory cache took are drawn again whole.
        ready = Redraw(renderer, object, raster, *state, nesting, nullptr);
        m_fill.reset();
        if (ready && maskSurface != nullptr) {
            const int32_t aa = std::max(m_surface.antialias, 1);
            m_surface.origin = SPOINT{m_content.xmin * aa, m_content.ymin * aa};
            m_surface.ApplyAlphaMask(maskSurface->m_surface, false);
        }
    } else if (partly) {
        ready = Redraw(renderer, object, raster, *state, nesting, &m_part);
    }
    const SRECT part = m_part;
    SRECT::SetEmpty(&m_part);
    if (maskSurface != nullptr) {
        m_maskSeen = maskSurface;
        m_maskSeenSerial = maskSurface->m_maskSerial;
    }
    const bool onlyPart = partly && !m_scrolledBits && maskSurface == nullptr;
    m_scrolledBits = false;
    if (ready && (m_fill == nullptr || refilter))
        ready = Filter(renderer, raster, state->cxform, onlyPart ? &part : nullptr);
    m_surface.inUpdate = false;
    if (!ready) return false;
    // The peer hears of the surface's pixels drawn or filtered again, after the objects drawn
    // into them.
    if (updating && regionPlayer != nullptr && DisplayRenderer::s_regions.drawn != nullptr)
        DisplayRenderer::s_regions.drawn(regionPlayer, DisplayRenderer::kSurfaceRegion, object,
                                         ScaleUp(m_area, raster->aa), raster->aa, regionStart);
    if (updating && regionPlayer != nullptr) renderer.RecordingRegions(&regionStart);
    // Shown one to one without clip, blend layer or a colour transform still to apply: the pixels
    // are put on the canvas directly.
    const bool cxformApplied = m_surface.filters.count > 0 || state->cxform.IsIdentity();
    if (threeD) {
        // Through the 2.5D renderer: the projected polygon with a perspective fill of the
        // composite, whose transparent border keeps samples at its edges from wrapping round.
        const bool transformHere = m_surface.filters.count == 0 && !m_cxform.IsIdentity();
        if (m_compositeBorder > 0 && m_composite.GetBits() != nullptr)
            m_projector.DrawProjected(raster, &m_composite, m_compositeBorder, transformHere ? &m_cxform : nullptr,
                                      clip, state->LayersOrNull());
    } else if (!(renderer.BitmapFastPath() && clip == nullptr && state->layers.count == 0 && cxformApplied &&
                 BlitToTarget(raster))) {
        m_fill->FreeCache();
        m_fill->BuildPaint(raster);
        raster->AddEdges(m_edges, m_fill.get(), clip, state->LayersOrNull());
    }
    // And of the new pixels put where the surface is shown.
    if (updating && regionPlayer != nullptr && DisplayRenderer::s_regions.drawn != nullptr)
        DisplayRenderer::s_regions.drawn(regionPlayer, DisplayRenderer::kCachedSurfaceRegion, object,
                                         ScaleUp(m_area, raster->aa), raster->aa, regionStart);
    return true;
}

bool CachedDisplaySurface::GetSnapOffsets(SnapOffsets* out) const {
    if (!m_surface.inUpdate || m_content.xmax <= m_content.xmin || m_content.ymax <= m_content.ymin) return false;
    const int32_t aa = std::max(m_surface.antialias, 1);
    out->x = m_content.xmin * aa;
    out->y = m_content.ymin * aa;
    out->bottom = m_content.ymax * aa;
    return true;
}

bool CachedDisplaySurface::NeedsGreyGlyphs() const {
    return (m_surface.reasons & RenderSurface::kReasonOpaqueBackground) == 0 || m_surface.filters.count > 0 ||
           transform3D != nullptr;
}

bool CachedDisplaySurface::BlitToTarget(RRaster* raster) {
    MemoryCanvas* canvas = raster->canvas;
    if (canvas == nullptr || m_composite.GetBits() == nullptr) return false;
    const int32_t aa = std::max(raster->aa, 1);
    const SRECT pixels{std::max(raster->clip.xmin / aa, 0), std::min(raster->clip.xmax / aa, canvas->Width()),
                       std::max(raster->clip.ymin / aa, 0), std::min(raster->clip.ymax / aa, canvas->Height())};
    const SRECT dest{std::max(m_shown.xmin, pixels.xmin), std::min(m_shown.xmax, pixels.xmax),
                     std::max(m_shown.ymin, pixels.ymin), std::min(m_shown.ymax, pixels.ymax)};
    if (dest.xmin >= dest.xmax || dest.ymin >= dest.ymax) return true;
    // An opaque background with nothing around it hides what was queued under it.
    const bool opaque =
        (m_surface.reasons & RenderSurface::kReasonOpaqueBackground) != 0 && m_surface.filters.count == 0;
    if (opaque && dest == pixels) {
        raster->ResetEdgeTable();
        raster->hasContent = 1;
    } else {
        raster->Flush();
    }
    const int32_t count = dest.xmax - dest.xmin;
    for (int32_t y = dest.ymin; y < dest.ymax; ++y) {
        const auto* from = reinterpret_cast<const uint32_t*>(m_composite.GetBits() +
                                                             static_cast<size_t>(y - m_shown.ymin + m_compositeBorder) *
                                                                 m_composite.GetRowBytes()) +
                           (dest.xmin - m_shown.xmin + m_compositeBorder);
        auto* to =
            reinterpret_cast<uint32_t*>(canvas->Bits() + static_cast<size_t>(y) * canvas->RowBytes()) + dest.xmin;
        BlendRowOver(to, from, count);
    }
    ++m_blits;
    return true;
}
