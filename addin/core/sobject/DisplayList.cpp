#include "core/sobject/DisplayList.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/CorePlayer/CorePlayer.h"
#include "core/GeomMatrix.h"
#include "core/PlayerHost/View.h"
#include "core/sobject/ButtonStateHooks.h"
#include "core/sobject/PlaceFlags.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "platform/PlayerTrace.h"

namespace {
// Supersampled device units to the window pixels that cover them.
int32_t FloorDiv(int32_t v, int32_t d) { return static_cast<int32_t>(v >= 0 ? v / d : -((-int64_t{v} + d - 1) / d)); }
int32_t CeilDiv(int32_t v, int32_t d) { return -FloorDiv(-v, d); }

int32_t DirtyWindowRects(DisplayList* display, SRECT* rects) {
    const int32_t aa = std::max(DisplayList::GetAntialiasFactor(display, display->GetCorePlayer()), 1);
    const auto toPixels = [aa](const SRECT& r) {
        return SRECT{FloorDiv(r.xmin, aa), CeilDiv(r.xmax, aa), FloorDiv(r.ymin, aa), CeilDiv(r.ymax, aa)};
    };
    if (SRECT::IsEmpty(display->DirtyBounds())) return 0;
    const int32_t count = display->DirtyRectCount();
    if (count == 0) {
        rects[0] = toPixels(display->DirtyBounds());
        return 1;
    }
    for (int32_t i = 0; i < count; ++i) rects[i] = toPixels(display->DirtyRect(i));
    return count;
}

// The View reaches the list's dirty region and mapping through these.
void InstallViewStageHooks() {
    ViewStageHooks& hooks = View::s_stage;
    hooks.antialiasFactor = [](DisplayList* d) { return DisplayList::GetAntialiasFactor(d, d->GetCorePlayer()); };
    hooks.invalidateRect = [](DisplayList* d, const SRECT& r) { d->InvalidateRect(r); };
    hooks.invalidateStage = [](DisplayList* d) { d->InvalidateStage(); };
    hooks.getDirtyRects = DirtyWindowRects;
    hooks.resetDirtyRects = [](DisplayList* d) { d->ResetDirty(); };
    hooks.resizeView = [](DisplayList* d) { d->ResizeView(0); };
    hooks.contentsScale = [](DisplayList* d) { return d->m_scaleFactors.Get(ScaleFactorSet::kContentsScale); };
    hooks.setContentsScale = [](DisplayList* d, float scale) { d->SetScaleFactor(scale); };
    hooks.stageMatrix = [](DisplayList* d, GeomMatrix* out) { d->GetStageMatrix(out); };
    hooks.mayPan = [](DisplayList* d) { return !SRECT::IsEmpty(d->zoomRect) && !d->IsTextFocusTracking(); };
    hooks.panBy = [](DisplayList* d, const SPOINT& from, const SPOINT& to) { d->PanBy(from, to); };
    hooks.windowToStage = [](DisplayList* d, const SPOINT& pixel) {
        // Window pixels are device units over the antialias factor; the stage matrix maps twips there.
        const int64_t aa = DisplayList::GetAntialiasFactor(d, d->GetCorePlayer());
        GeomMatrix stage;
        GeomMatrix inverse;
        d->GetStageMatrix(&stage);
        SPOINT out = pixel;
        if (!GeomMatrix::Invert(stage, &inverse, nullptr)) return out;
        const auto device = [aa](int32_t v) {
            return static_cast<int32_t>(std::clamp<int64_t>(v * aa, INT32_MIN / 2, INT32_MAX / 2));
        };
        GeomMatrix::TransformPoint(inverse, SPOINT{device(pixel.x), device(pixel.y)}, &out);
        return out;
    };
}
}  // namespace

void DisplayList::InstallPlayerAndViewHooks() {
    CorePlayer::s_hooks.resizeView = [](DisplayList* display, int32_t redrawKind) { display->ResizeView(redrawKind); };
    InstallViewStageHooks();
}

DisplayList::DisplayList(CorePlayer* player) : m_player(player), m_root(new SObject(player, this)) {
    m_stageMatrix.a = 0x10000;
    m_stageMatrix.d = 0x10000;
}

DisplayList::~DisplayList() {
    SObject* root = m_root;
    m_root = nullptr;
    delete root;
}

void DisplayList::Insert(SObject* parent, SObject* child) {
    SObject** link = &parent->m_bottomChild;
    while (*link != nullptr && (*link)->m_depth < child->m_depth) link = &(*link)->m_above;
    child->m_above = *link;
    *link = child;
    child->m_parent = parent;
}

void DisplayList::Apply(SObject* object, const PlaceObject& p) {
    if (p.flags & kPlaceHasCharacter) {
        object->m_character = p.character;
        object->m_type = p.character->type;
    }
    if (p.flags & kPlaceHasMatrix) object->m_matrix = p.matrix;
    if (p.flags & kPlaceHasColorTransform) object->m_cxform = p.cxform;
    if (p.flags & kPlaceHasRatio) object->m_ratio = p.ratio;
    if (p.flags & kPlaceHasClipDepth) object->m_clipDepth = p.clipDepth;
    if ((p.flags & kPlaceHasName) && p.name != nullptr) {
        delete[] object->m_name;
        size_t n = std::strlen(p.name) + 1;
        object->m_name = new char[n];
        std::memcpy(object->m_name, p.name, n);
    }
    if (p.Has(kPlaceHasBlendMode)) object->m_blendMode = p.blendMode;
    if (p.Has(kPlaceHasVisible))
        object->m_flags = p.visible ? object->m_flags | SObject::kVisible : object->m_flags & ~SObject::kVisible;
    // A move that gives a matrix alone (a timeline's tween) changes only where the object shows.
    const uint32_t given = p.flags & ~static_cast<uint32_t>(kPlaceMove);
    object->Modify(given == kPlaceHasMatrix && (p.flags & kPlaceMove) ? SObject::kChangedPosition
                                                                      : SObject::kChangedDrawing);
    if ((p.Has(kPlaceHasFilterList) || p.Has(kPlaceHasCacheAsBitmap) || p.Has(kPlaceHasOpaqueBackground)) &&
        s_hooks.placementSurface != nullptr)
        s_hooks.placementSurface(object, p);
}

SObject* DisplayList::PlaceObjectAt(const PlaceObject& p) {
    SObject* parent = p.parent != nullptr ? p.parent : m_root;
    bool hasCharacter = (p.flags & kPlaceHasCharacter) && p.character != nullptr;
    PlaceObject given = p;
    if (!hasCharacter) given.flags &= ~static_cast<uint32_t>(kPlaceHasCharacter);
    SObject* existing = parent->FindChild(p.depth);
    if (p.flags & kPlaceMove) {
        if (existing == nullptr) return nullptr;
        const SCharacter* before = existing->m_character;
        Apply(existing, given);
        if (s_hooks.objectPlaced != nullptr && existing->m_character != before) s_hooks.objectPlaced(existing);
        return existing;
    }
    if (existing != nullptr || !hasCharacter) return nullptr;
    SObject* object = new SObject(m_player, this);
    object->m_depth = p.depth;
    object->m_flags |= SObject::kPlacedByTimeline;
    Insert(parent, object);
    Apply(object, given);
    if (s_hooks.characterGrid != nullptr && !SRECT::IsEmpty(p.character->scalingGrid))
        s_hooks.characterGrid(object, p.character->scalingGrid);
    if (s_hooks.objectPlaced != nullptr) s_hooks.objectPlaced(object);
    return object;
}

bool DisplayList::RemoveObject(SObject* parent, int32_t depth) {
    if (parent == nullptr) parent = m_root;
    for (SObject** link = &parent->m_bottomChild; *link != nullptr; link = &(*link)->m_above) {
        if ((*link)->m_depth != depth) continue;
        SObject* gone = *link;
        *link = gone->m_above;
        gone->m_above = nullptr;
        InvalidateRect(gone->m_devBounds);
        parent->Modify(SObject::kChangedDrawing);
        // A node bound to a script object goes on as that object's; the rest goes now.
        if (!SObject::LeaveToScript(gone, parent)) delete gone;
        return true;
    }
    return false;
}

void DisplayList::ClearChildren(SObject* parent) {
    if (parent == nullptr) parent = m_root;
    SObject* child = parent->m_bottomChild;
    parent->m_bottomChild = nullptr;
    // Children that script added are not the timelines' to clear: they stay, in order. What the
    // timelines placed goes, to its script object when it has one.
    SObject** kept = &parent->m_bottomChild;
    while (child != nullptr) {
        SObject* above = child->m_above;
        child->m_above = nullptr;
        // So are the root objects of movies loaded into levels: the player's level list owns them.
        const bool levelRoot = child->m_thread != nullptr && child->m_character != nullptr &&
                               child->m_character->id == CorePlayer::kLoadedMovieCharacterId;
        if ((child->GetScriptObject() != nullptr && (child->m_flags & SObject::kPlacedByTimeline) == 0) || levelRoot) {
            *kept = child;
            kept = &child->m_above;
        } else {
            InvalidateRect(child->m_devBounds);
            if (!SObject::LeaveToScript(child, parent)) delete child;
        }
        child = above;
    }
    parent->Modify(SObject::kChangedDrawing);
}

int32_t DisplayList::CountChildren(const SObject* parent) const {
    int32_t n = 0;
    for (const SObject* child = (parent != nullptr ? parent : m_root)->m_bottomChild; child != nullptr;
         child = child->m_above)
        ++n;
    return n;
}

void DisplayList::SetStageMatrix(const GeomMatrix& matrix) {
    if (matrix == m_stageMatrix) return;
    m_stageMatrix = matrix;
    InvalidateStage();
    ClearHitCache();
}

int32_t DisplayList::GetAntialiasFactor(const DisplayList* list, CorePlayer* /*player*/) {
    return list != nullptr ? list->m_antialiasFactor : 4;
}

namespace {

// In doubles: device rectangles of hostile content may span the whole 32-bit range.
double Area(const SRECT& r) { return (static_cast<double>(r.xmax) - r.xmin) * (static_cast<double>(r.ymax) - r.ymin); }

SRECT Union(const SRECT& a, const SRECT& b) {
    return SRECT{std::min(a.xmin, b.xmin), std::max(a.xmax, b.xmax), std::min(a.ymin, b.ymin),
                 std::max(a.ymax, b.ymax)};
}

// Rectangles that touch, or whose union is no larger than the two apart, are drawn as one.
bool BetterTogether(const SRECT& a, const SRECT& b) {
    const bool touch = a.xmin <= b.xmax && b.xmin <= a.xmax && a.ymin <= b.ymax && b.ymin <= a.ymax;
    return touch || Area(Union(a, b)) <= Area(a) + Area(b);
}

}  // namespace

void DisplayList::InvalidateRect(const SRECT& rect) {
    if (SRECT::IsEmpty(rect)) return;
    SRECT::AddPoint(&m_dirty, {rect.xmin, rect.ymin});
    SRECT::AddPoint(&m_dirty, {rect.xmax, rect.ymax});
    if (m_dirtyWhole) return;
    // Merged with every rectangle it belongs with; when all are taken and it belongs with none,
    // with the one whose union grows least. Each merge removes a rectangle, so this ends.
    SRECT added{std::min(rect.xmin, rect.xmax), std::max(rect.xmin, rect.xmax), std::min(rect.ymin, rect.ymax),
                std::max(rect.ymin, rect.ymax)};
    for (;;) {
        int32_t merge = -1;
        for (int32_t i = 0; i < m_dirtyRectCount && merge < 0; ++i)
            if (BetterTogether(m_dirtyRects[static_cast<size_t>(i)], added)) merge = i;
        if (merge < 0 && m_dirtyRectCount < kMaxDirtyRects) {
            m_dirtyRects[static_cast<size_t>(m_dirtyRectCount++)] = added;
            return;
        }
        if (merge < 0) {
            double least = 0;
            for (int32_t i = 0; i < m_dirtyRectCount; ++i) {
                const SRECT& r = m_dirtyRects[static_cast<size_t>(i)];
                const double growth = Area(Union(r, added)) - Area(r);
                if (merge < 0 || growth < least) least = growth, merge = i;
            }
        }
        added = Union(m_dirtyRects[static_cast<size_t>(merge)], added);
        m_dirtyRects[static_cast<size_t>(merge)] = m_dirtyRects[static_cast<size_t>(--m_dirtyRectCount)];
    }
}

void DisplayList::InvalidateStage() {
    SRECT::SetUnbounded(&m_dirty);
    m_dirtyWhole = true;
    m_dirtyRectCount = 0;
}

void DisplayList::ForgetObject(const SObject* object) {
    ++m_objectsGone;
    if (m_hitObject == object) ClearHitCache();
    for (SObject** held : {&focusObject, &tabFocusObject, &lastTabFocusObject, &textFocusObject, &buttonFocusObject})
        if (*held == object) *held = nullptr;
    for (int32_t i = 0; i < m_heldFocusCount; ++i)
        if (m_heldFocus[i] == object) m_heldFocus[i] = nullptr;
    if (m_player != nullptr) m_player->ForgetFocusObject(object);
    for (SObject*& drawing : m_frameStack)
        if (drawing == object) drawing = nullptr;
}

void DisplayList::PushDrawingFrame(SObject* owner) {
    (void)m_frameCount.Get();  // the check copy first
    m_frameStack.push_back(owner);
    m_frameCount.Set(static_cast<int32_t>(m_frameStack.size()));
}

void DisplayList::PopDrawingFrame() {
    const int32_t count = m_frameCount.Get();
    if (count <= 0) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    m_frameStack.resize(static_cast<size_t>(count - 1));
    m_frameCount.Set(count - 1);
}

SObject* DisplayList::GetFrameStackTop(int32_t which) const {
    if (which != 0) {
        ZORVEL_ASSERT_FAILED();
        return nullptr;
    }
    const int32_t count = m_frameCount.Get();
    return count > 0 && static_cast<size_t>(count) <= m_frameStack.size() ? m_frameStack[count - 1] : nullptr;
}

void DisplayList::ForgetSubtree(const SObject* root) {
    for (const SObject* child = root->m_bottomChild; child != nullptr; child = child->m_above) ForgetSubtree(child);
    ForgetObject(root);
}

namespace {
// The topmost visible object of the subtree under the point, children above their parent's own
// content and masks never hit.
SObject* FindAt(SObject* object, const SPOINT& p) {
    if (!(object->m_flags & SObject::kVisible) || (object->m_flags & SObject::kIsMask)) return nullptr;
    SObject* hit = nullptr;
    for (SObject* child = object->m_bottomChild; child != nullptr; child = child->m_above) {
        if (child->m_clipDepth != 0) continue;  // clip layers mask, they are not hit
        if (SObject* found = FindAt(child, p)) hit = found;
    }
    if (hit != nullptr) return hit;
    return object->HitTestShape(p) ? object : nullptr;
}
}  // namespace

SObject* DisplayList::FindObjectAtPoint(const SPOINT& devicePoint) const {
    if (s_hooks.shapeHitTest != nullptr) return s_hooks.shapeHitTest(this, devicePoint);
    SObject* hit = nullptr;
    for (SObject* child = m_root->m_bottomChild; child != nullptr; child = child->m_above) {
        if (child->m_clipDepth != 0) continue;
        if (SObject* found = FindAt(child, devicePoint)) hit = found;
    }
    return hit;
}

SObject* DisplayList::HitTestPoint(const SPOINT& point, uint8_t flags) {
    if (m_hitValid && m_hitPoint == point && m_hitFlags == flags) return m_hitObject;
    SObject* hit = nullptr;
    const SRECT& s = m_stageRect;
    if (!SRECT::IsEmpty(s) && point.x >= s.xmin && point.x < s.xmax && point.y >= s.ymin && point.y < s.ymax) {
        SPOINT device;
        GeomMatrix::TransformPoint(m_stageMatrix, point, &device);
        hit = FindObjectAtPoint(device);
    }
    m_hitValid = true;
    m_hitPoint = point;
    m_hitFlags = flags;
    m_hitObject = hit;
    return hit;
}

void DisplayList::SetCamera(const SRECT& source, const SRECT& viewIn, int32_t quality, uint32_t mode) {
    const int32_t level = std::clamp(quality, 0, kMaxQuality);
    SRECT view = viewIn;
    if (SRECT::IsEmpty(view) || view.xmax <= view.xmin || view.ymax <= view.ymin)
        view = {source.xmin / 20, source.xmax / 20, source.ymin / 20, source.ymax / 20};
    Camera camera;
    camera.source = source;
    camera.view = view;
    camera.quality = level;
    camera.mode = mode;
    // Without alignment (the full-screen source rectangle) one stage pixel is one view pixel.
    camera.scale = (mode & kNoAlignment) ? 1.0f : m_contentScale * m_scaleFactors.Get(ScaleFactorSet::kProduct);
    camera.bitmapFlags = (level != 0 && !m_noBitmapSmoothing ? kBitmapSmoothing : 0) |
                         (m_bestBitmapFiltering ? kBitmapBestFiltering : 0);
    camera.floatRules = m_root->GetDwzVersion() >= 8;
    if (camera == m_camera) return;
    m_camera = camera;
    m_antialiasFactor = 1 << level;
    m_bitmapFlags = camera.bitmapFlags;

    const double unit = m_antialiasFactor;
    const double vx = view.xmin * unit, vy = view.ymin * unit;
    const double vw = (static_cast<double>(view.xmax) - view.xmin) * unit,
                 vh = (static_cast<double>(view.ymax) - view.ymin) * unit;
    const double sw = std::max<double>(static_cast<double>(source.xmax) - source.xmin, kMinCameraSource);
    const double sh = std::max<double>(static_cast<double>(source.ymax) - source.ymin, kMinCameraSource);
    // Fixed-point content keeps its scales in 16.16, rounded.
    auto quantize = [&](double v) { return camera.floatRules ? v : std::round(v * 65536.0) / 65536.0; };
    double sx = quantize(vw / sw), sy = quantize(vh / sh);
    switch (mode & kScaleModeMask) {
    case kNoScale: sx = sy = quantize(unit * camera.scale / 20.0); break;
    case kNoBorder: sx = sy = std::max(sx, sy); break;
    case kExactFit: break;
    default: {
        // showAll, unless the aspect ratios are within two pixels of each other.
        const double s = std::min(sx, sy);
        if (std::abs(sw * s - vw) >= 2 * unit || std::abs(sh * s - vh) >= 2 * unit) sx = sy = s;
        break;
    }
    }
    const double w = sw * sx, h = sh * sy;
    double tx, ty;
    if (mode & kNoAlignment) {
        tx = -vx;
        ty = -vy;
    } else {
        tx = (mode & kAlignLeft) ? vx : (mode & kAlignRight) ? vx + vw - w : vx + (vw - w) / 2;
        ty = (mode & kAlignTop) ? vy : (mode & kAlignBottom) ? vy + vh - h : vy + (vh - h) / 2;
    }
    tx -= source.xmin * sx;
    ty -= source.ymin * sy;
    // Whole pixels: the offsets go down to a multiple of the antialias factor.
    auto align = [&](double v) {
        const int64_t i = std::clamp<int64_t>(std::llround(v), INT32_MIN, INT32_MAX);
        return static_cast<int32_t>(i & ~int64_t{m_antialiasFactor - 1});
    };
    GeomMatrix m;
    m.kind = camera.floatRules ? GeomMatrix::kFloat : GeomMatrix::kFixed;
    m.Set(sx, 0, 0, sy, align(tx), align(ty));
    SetStageMatrix(m);
    // The stage points the view shows: pointer queries outside them hit nothing.
    auto twips = [](double v) {
        return static_cast<int32_t>(std::clamp<double>(std::floor(v), -kMaxStageTwips, kMaxStageTwips));
    };
    const double ox = align(tx), oy = align(ty);
    if (sx <= 0 || sy <= 0)
        SRECT::SetEmpty(&m_stageRect);
    else
        m_stageRect = {twips((vx - ox) / sx), twips((vx + vw - ox) / sx), twips((vy - oy) / sy),
                       twips((vy + vh - oy) / sy)};
    ClearHitCache();
}

namespace {

// The subtree's drawn places are drawn again and forgotten, so that the renderer sees the nodes as
// new wherever they show up next.
// Inside a cached surface the surface itself must learn where the old state drew.
void ForgetDrawnBounds(SObject* object, int32_t nesting) {
    constexpr int32_t kMaxNesting = 256;
    if (nesting >= kMaxNesting) return;
    SObject::InvalidateInTargetSurface(object, object->m_devBounds);
    SRECT::SetEmpty(&object->m_devBounds);
    for (SObject* c = object->m_bottomChild; c != nullptr; c = c->m_above) ForgetDrawnBounds(c, nesting + 1);
}

}  // namespace

void DisplayList::SetButtonState(SObject* button, int32_t state, bool force) {
    if (button == nullptr || SObject::s_hooks.buttonStates == nullptr || state < kButtonUp || state > kButtonOutDown)
        return;
    if (!force && button->m_buttonState == state) return;
    CorePlayer* player = button->GetCorePlayer();
    DisplayList* display = button->GetDisplayList();
    if (display == nullptr && player != nullptr) display = player->GetDisplayList();
    if (display != nullptr) {
        for (SObject* c = button->m_bottomChild; c != nullptr; c = c->m_above) ForgetDrawnBounds(c, 0);
        display->ClearHitCache();
    }
    const int32_t before = button->m_buttonState;
    button->m_buttonState = static_cast<uint8_t>(state);
    SObject::s_hooks.buttonStates->show(button, state);
    button->Modify(SObject::kChangedDrawing);
    if (s_hooks.buttonSound != nullptr) s_hooks.buttonSound(button, before, state);
}

void DisplayList::SetRecordButtonState(SObject* button, int32_t state) {
    if (button == nullptr || button->m_buttonState != 0 || state < kButtonUp || state > kButtonOutDown) return;
    const int32_t shown = button->m_recordState == 0 ? kButtonUp : button->m_recordState;
    if (shown == state) return;
    button->m_recordState = static_cast<uint8_t>(state);
    if (s_hooks.buttonSound != nullptr) s_hooks.buttonSound(button, shown, state);
    // Records with effects draw through objects of their own, made again for the new state; what
    // they drew is drawn again.
    for (SObject* r = button->m_recordObjects; r != nullptr; r = r->m_above) ForgetDrawnBounds(r, 0);
    button->FreeRecordObjects();
    // Its edges are those of the old state's records.
    button->FreeCache();
    button->Modify(SObject::kChangedDrawing);
}
