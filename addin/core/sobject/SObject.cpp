#include "core/sobject/SObject.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/sobject/ColorTransform.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/REdge.h"
#include "core/sobject/SCharacter.h"

SObject::SObject(CorePlayer* player, DisplayList* display) : m_player(player), m_display(display) {
    m_matrix.a = 0x10000;
    m_matrix.d = 0x10000;
}

bool SObject::LeaveToScript(SObject* child, SObject* formerParent) {
    if (child->GetScriptObject() == nullptr) return false;
    child->m_parent = nullptr;
    child->m_above = nullptr;
    if ((child->m_flags & kPlacedByTimeline) != 0 && s_scriptNodes != nullptr) {
        child->LeaveDisplayList();
        s_scriptNodes->leftTree(child, formerParent);
    }
    return true;
}

DisplayList* SObject::GetOwningDisplayList() const {
    for (const SObject* o = this; o != nullptr; o = o->m_parent)
        if (o->m_display != nullptr) return o->m_display;
    return nullptr;
}

void SObject::LeaveDisplayList(DisplayList* ancestors) {
    // Script-made nodes have no list of their own, yet the list's focus and hit records may name
    // them: the list of the nearest ancestor that has one forgets them.
    DisplayList* list = m_display != nullptr ? m_display : ancestors;
    for (SObject* child = m_bottomChild; child != nullptr; child = child->m_above) child->LeaveDisplayList(list);
    if (list != nullptr) {
        list->NoteTextFocusLeaving(this);
        list->ForgetObject(this);
    }
    m_display = nullptr;
}

SObject::~SObject() {
    if (m_madeCount != nullptr) --*m_madeCount;
    if ((m_flags & kConstructionQueued) != 0 && s_scriptNodes != nullptr) s_scriptNodes->dropped(this);
    SObject* child = m_bottomChild;
    m_bottomChild = nullptr;
    while (child != nullptr) {
        SObject* above = child->m_above;
        // A child with a script object only leaves the tree: that object keeps it.
        if (!LeaveToScript(child, this)) delete child;
        child = above;
    }
    FreeRecordObjects();
    FreeCache();
    // Its field goes with the auxiliary data: the list notes what it needs of it first.
    if (m_display != nullptr) m_display->NoteTextFocusLeaving(this);
    delete m_drawing;
    delete m_auxiliary;
    if (m_maskPartner != nullptr && m_maskPartner->m_maskPartner == this) {
        // The partner shows differently without its mask (or stops being one).
        m_maskPartner->m_maskPartner = nullptr;
        m_maskPartner->m_flags &= ~kIsMask;
        m_maskPartner->Modify(kChangedMaskLinks);
    }
    if (m_display != nullptr) {
        // What it covered must be drawn again, also when it goes with its parent (inside a
        // cached ancestor, its pixels too).
        InvalidateInTargetSurface(this, m_devBounds);
        if (m_cachedSurface != nullptr && !SRECT::IsEmpty(m_cachedSurface->covered))
            InvalidateInTargetSurface(this, m_cachedSurface->covered);
        m_display->ForgetObject(this);
    }
    delete m_cachedSurface;
    delete[] m_name;
}

SObject* SObject::GetDrawingFrameOwner() const {
    DisplayList* list = m_display;
    if (list == nullptr && m_player != nullptr) list = m_player->GetDisplayList();
    return list != nullptr ? list->GetFrameStackTop(0) : nullptr;
}

void SObject::FreeRecordObjects() {
    for (SObject* record = m_recordObjects; record != nullptr;) {
        SObject* above = record->m_above;
        delete record;
        record = above;
    }
    m_recordObjects = nullptr;
    m_recordObjectsMade = 0;
}

void SObject::Modify(uint32_t flags, const SRECT* rect) {
    m_changes |= flags;
    m_flags |= kTelemetryModified;
    for (SObject* up = m_parent; up != nullptr && !(up->m_changes & kChangedBelow); up = up->m_parent)
        up->m_changes |= kChangedBelow;
    if (m_display == nullptr) return;
    // What it covered must be drawn again; the renderer adds where it goes.
    if (!SRECT::IsEmpty(m_devBounds)) InvalidateInTargetSurface(this, m_devBounds);
    if (rect != nullptr && !SRECT::IsEmpty(*rect)) InvalidateInTargetSurface(this, *rect);
    m_display->ClearHitCache();
}

SObjectCachedSurface* SObject::GetSurface(const SObject* object) {
    const SObject* root = object->m_display != nullptr ? object->m_display->Root() : nullptr;
    // A projected object is drawn past the projected pixels of its 3D ancestors unless they keep it.
    const bool projected = object->m_cachedSurface != nullptr && object->m_cachedSurface->ProjectsPixels();
    for (const SObject* up = object->m_parent; up != nullptr && up != root; up = up->m_parent) {
        SObjectCachedSurface* surface = up->m_cachedSurface;
        if (surface == nullptr || !surface->ActiveForDrawing()) continue;
        if (projected && surface->ProjectsPixels() && !surface->HoldsProjectedChildren(up)) continue;
        return surface;
    }
    return nullptr;
}

SObjectCachedSurface* SObject::GetChildTargetSurface(const SObject* object) {
    if (object->m_cachedSurface != nullptr && object->m_cachedSurface->ActiveForDrawing())
        return object->m_cachedSurface;
    return GetSurface(object);
}

void SObject::InvalidateInTargetSurface(SObject* object, const SRECT& rect) {
    if (SRECT::IsEmpty(rect)) return;
    if (SObjectCachedSurface* surface = GetSurface(object); surface != nullptr)
        surface->InvalidateRect(rect);
    else if (object->m_display != nullptr)
        object->m_display->InvalidateRect(rect);
}

void SObject::FreeCache() {
    REdge::FreeList(m_edges);
    REdge::FreeList(m_edges2);
    m_edges = nullptr;
    m_edges2 = nullptr;
    m_fills = nullptr;
    delete m_renderData;
    m_renderData = nullptr;
    if (s_hooks.freeRecordCache != nullptr) s_hooks.freeRecordCache(this);
}

void SObject::MorphBounds(SRECT* bounds) const {
    if (m_character->morph != nullptr && s_hooks.morphBoundsAt != nullptr)
        s_hooks.morphBoundsAt(m_character->morph.get(), m_ratio, bounds);
}

int32_t SObject::GetDwzVersion() const {
    if (m_character == nullptr || m_character->player == nullptr || s_hooks.movieVersion == nullptr)
        return kVersionWithoutMovie;
    return s_hooks.movieVersion(m_character->player);
}

SObject* SObject::FindChild(int32_t depth) const {
    for (SObject* child = m_bottomChild; child != nullptr && child->m_depth <= depth; child = child->m_above) {
        if (child->m_depth == depth) return child;
    }
    return nullptr;
}

namespace {
void Union(SRECT* into, const SRECT& r) {
    if (SRECT::IsEmpty(r)) return;
    if (SRECT::IsEmpty(*into)) {
        *into = r;
        return;
    }
    SRECT::AddPoint(into, SPOINT{r.xmin, r.ymin});
    SRECT::AddPoint(into, SPOINT{r.xmax, r.ymax});
}
}  // namespace

void SObject::CalcBounds(SRECT* out, bool local) const {
    SRECT own;
    if (s_hooks.drawingBounds == nullptr || !s_hooks.drawingBounds(this, &own)) {
        if (m_character != nullptr) own = m_character->bounds;
        if (m_character != nullptr) MorphBounds(&own);
        if (m_character != nullptr && m_character->type == SCharacter::kEditText && s_hooks.fieldBounds != nullptr)
            s_hooks.fieldBounds(this, &own);
    }
    for (SObject* child = m_bottomChild; child != nullptr; child = child->m_above) {
        SRECT childBounds;
        child->CalcBounds(&childBounds, false);
        Union(&own, childBounds);
    }
    if (local || SRECT::IsEmpty(own)) {
        *out = own;
        return;
    }
    GeomMatrix::TransformRect(m_matrix, own, out);
}

void SObject::CalcBoundsIn(SRECT* out, const GeomMatrix* target) const {
    SRECT own;
    CalcBounds(&own, true);
    if (target == nullptr || SRECT::IsEmpty(own)) {
        *out = own;
        return;
    }
    GeomMatrix::TransformRect(*target, own, out);
}

bool SObject::HasAncestor(const SObject* ancestor) const {
    for (const SObject* up = m_parent; up != nullptr; up = up->m_parent) {
        if (up == ancestor) return true;
    }
    return false;
}

void SObject::GetContentMatrix(GeomMatrix* out) const {
    *out = m_matrix;
    if (m_cachedSurface == nullptr) return;
    out->tx = static_cast<int32_t>(int64_t{out->tx} + m_cachedSurface->flatShiftX);
    out->ty = static_cast<int32_t>(int64_t{out->ty} + m_cachedSurface->flatShiftY);
    if (!m_cachedSurface->scrolls) return;
    SPOINT shift;
    GeomMatrix::TransformVector(m_matrix, SPOINT{m_cachedSurface->scrollX, m_cachedSurface->scrollY}, &shift);
    out->tx = static_cast<int32_t>(int64_t{out->tx} - shift.x);
    out->ty = static_cast<int32_t>(int64_t{out->ty} - shift.y);
}

void SObject::GetConcatenatedMatrix(GeomMatrix* out) const {
    GeomMatrix m;
    GetContentMatrix(&m);
    for (const SObject* up = m_parent; up != nullptr; up = up->m_parent) {
        GeomMatrix parent;
        up->GetContentMatrix(&parent);
        GeomMatrix product;
        GeomMatrix::Concat(&m, &parent, &product);
        m = product;
    }
    *out = m;
}

void SObject::GetConcatenatedColorTransform(ColorTransformRecord* out) const {
    ColorTransform t = ColorTransform::FromRecord(m_cxform);
    for (const SObject* up = m_parent; up != nullptr; up = up->m_parent)
        ColorTransform::Concat(&t, ColorTransform::FromRecord(up->m_cxform), t);
    *out = t.ToRecord();
}

bool SObject::GetStageMatrix(GeomMatrix* out, SPOINT* point) const {
    if (m_display == nullptr) return false;
    if (this != m_display->Root() && !HasAncestor(m_display->Root())) return false;
    GeomMatrix local;
    GetConcatenatedMatrix(&local);
    GeomMatrix stage;
    m_display->GetStageMatrix(&stage);
    GeomMatrix::Concat(&local, &stage, out);
    if (point == nullptr) return true;
    GeomMatrix inverse;
    if (!GeomMatrix::Invert(*out, &inverse, nullptr)) return false;
    GeomMatrix::TransformPoint(inverse, *point, point);
    return true;
}

bool SObject::GetOwnerStageMatrix(GeomMatrix* out) const {
    if (GetStageMatrix(out)) return true;
    DisplayList* list = GetOwningDisplayList();
    if (list == nullptr || list->Root() == nullptr || !HasAncestor(list->Root())) return false;
    GeomMatrix local, stage;
    GetConcatenatedMatrix(&local);
    list->GetStageMatrix(&stage);
    GeomMatrix::Concat(&local, &stage, out);
    return true;
}

bool SObject::GetStageBounds(SRECT* out) const {
    GeomMatrix m;
    SRECT::SetEmpty(out);
    if (!GetStageMatrix(&m)) return false;
    CalcBoundsIn(out, &m);
    return true;
}

void SObject::GetPixelBounds(SRECT* out) const {
    GeomMatrix m;
    if (!GetStageMatrix(&m)) GetConcatenatedMatrix(&m);
    SRECT own;
    CalcBounds(&own, true);
    if (SRECT::IsEmpty(own)) own = {0, 0, 0, 0};
    SRECT dev;
    GeomMatrix::TransformRect(m, own, &dev);
    const int64_t aa = DisplayList::GetAntialiasFactor(m_display, m_player);
    auto down = [aa](int64_t v) { return static_cast<int32_t>(v >= 0 ? v / aa : -((-v + aa - 1) / aa)); };
    const int32_t xmin = down(dev.xmin), ymin = down(dev.ymin);
    // The size rounded up, so a partly covered pixel counts.
    const int64_t w = (int64_t{dev.xmax} - dev.xmin + aa - 1) / aa;
    const int64_t h = (int64_t{dev.ymax} - dev.ymin + aa - 1) / aa;
    *out = {xmin, static_cast<int32_t>(xmin + w), ymin, static_cast<int32_t>(ymin + h)};
}

bool SObject::HitTestShape(const SPOINT& p) const {
    if (m_character == nullptr || SRECT::IsEmpty(m_character->bounds)) return false;
    GeomMatrix m;
    if (!GetStageMatrix(&m)) return false;
    SRECT b = m_character->bounds;
    MorphBounds(&b);
    const SPOINT corners[4] = {{b.xmin, b.ymin}, {b.xmax, b.ymin}, {b.xmax, b.ymax}, {b.xmin, b.ymax}};
    SPOINT d[4];
    for (int32_t i = 0; i < 4; ++i) GeomMatrix::TransformPoint(m, corners[i], &d[i]);
    // Inside the (convex) mapped rectangle, edges included: no corner turn disagrees.
    int32_t sign = 0;
    for (int32_t i = 0; i < 4; ++i) {
        const SPOINT& a = d[i];
        const SPOINT& c = d[(i + 1) % 4];
        const int64_t cross = (int64_t{c.x} - a.x) * (int64_t{p.y} - a.y) - (int64_t{c.y} - a.y) * (int64_t{p.x} - a.x);
        if (cross == 0) continue;
        const int32_t s = cross > 0 ? 1 : -1;
        if (sign != 0 && s != sign) return false;
        sign = s;
    }
    if (sign != 0) return true;
    // Every turn is zero: a degenerate rectangle, hit only on its corners' span.
    return false;
}
