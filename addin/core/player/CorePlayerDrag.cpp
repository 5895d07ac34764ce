// Stage and object coordinates, and dragging an object with the pointer; points of objects drawn
// through a 3-D projection go through the projection's hook.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/GeomMatrix.h"
#include "core/player/PlayerProjection.h"
#include "core/player/StageHitTest.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptThread.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr uint32_t kBeingDragged = 0x4;
constexpr uint32_t kLockCentre = 0x100;
constexpr int32_t kWalkDetachedCompatibility = 9;
constexpr int32_t kTwipsPerPixel = 20;
constexpr size_t kMaxPathBytes = 1024;
constexpr int32_t kMaxBoundTwips = SRECT::kEmptyMarker - 1;
constexpr char kNonInvertible[] = "Non-invertible matrix in MatrixInvert (see geom.h for details)\n";

// The object's display list; a node that script made and added knows none of its own, and is in
// the player's when its tree hangs from that list's root.
DisplayList* ListOf(const CorePlayer* player, const SObject* object) {
    if (object->GetDisplayList() != nullptr) return object->GetDisplayList();
    const SObject* top = object;
    while (top->m_parent != nullptr) top = top->m_parent;
    DisplayList* list = player->displayList;
    return list != nullptr && top == list->Root() ? list : nullptr;
}

// Whether the object is in the tree of the player's display list, found by address alone: it
// may have been freed.
bool InPlayerTree(const CorePlayer* player, const SObject* object) {
    if (object == nullptr || player->displayList == nullptr) return false;
    std::vector<const SObject*> pending{player->displayList->Root()};
    while (!pending.empty()) {
        const SObject* node = pending.back();
        pending.pop_back();
        if (node == object) return true;
        for (const SObject* child = node->m_bottomChild; child != nullptr; child = child->m_above)
            pending.push_back(child);
    }
    return false;
}

bool OnDisplayList(const CorePlayer* player, const SObject* object) {
    const SObject* top = object;
    while (top->m_parent != nullptr) top = top->m_parent;
    const DisplayList* list = ListOf(player, object);
    return list != nullptr && top == list->Root();
}

// The matrices from the object (or, with parentsOnly, its parent) up to below the root, then the
// stage matrix when asked. With threeD, the walk stops below the first object drawn through a 3D
// projection, which *threeD names (null when there is none), and the stage matrix is left out.
// An object drawn from a cached surface adds the surface's placement (its scroll offset), as its
// drawing does, except the one whose bounds are being measured (boundsOf).
GeomMatrix Accumulate(CorePlayer* player, SObject* object, bool parentsOnly, bool withStageMatrix,
                      const SObject** threeD = nullptr, const SObject* boundsOf = nullptr) {
    GeomMatrix m;
    GeomMatrix::SetIdentity(&m, nullptr);
    if (threeD != nullptr) *threeD = nullptr;
    const bool onList = OnDisplayList(player, object);
    DisplayList* list = ListOf(player, object);
    if (onList || player->compatibilityNumber >= kWalkDetachedCompatibility) {
        const SObject* root = onList ? list->Root() : nullptr;
        for (SObject* o = parentsOnly ? object->m_parent : object; o != nullptr && o != root; o = o->m_parent) {
            if (threeD != nullptr && PlayerProjection::isThreeD != nullptr && PlayerProjection::isThreeD(o)) {
                *threeD = o;
                return m;
            }
            GeomMatrix own = o->m_matrix, out;
            if (o != boundsOf) o->GetContentMatrix(&own);
            GeomMatrix::Concat(&m, &own, &out);
            m = out;
        }
    }
    if (withStageMatrix && player->hitTest != nullptr && list != nullptr) {
        GeomMatrix stage, out;
        player->hitTest->GetStageMatrix(list, &stage);
        GeomMatrix::Concat(&m, &stage, &out);
        m = out;
    }
    return m;
}

// The slash path of the named timeline an object belongs to ("/group/a"), into out; empty for an
// unnamed one. A fixed buffer: this runs inside a player entry.
void SlashPath(const SObject* object, char* out, size_t size) {
    out[0] = 0;
    const SObject* named = object;
    while (named != nullptr && (named->m_thread == nullptr || named->m_name == nullptr)) named = named->m_parent;
    if (named == nullptr || named->m_parent == nullptr) return;
    const SObject* chain[ScriptThread::kMaxSpriteNesting + 1];
    size_t n = 0;
    for (const SObject* o = named; o->m_parent != nullptr && n < std::size(chain); o = o->m_parent) chain[n++] = o;
    size_t at = 0;
    while (n > 0 && at + 1 < size) {
        const char* name = chain[--n]->m_name != nullptr ? chain[n]->m_name : "";
        const int written = std::snprintf(out + at, size - at, "/%s", name);
        if (written < 0) break;
        at = std::min(size - 1, at + static_cast<size_t>(written));
    }
}

// The constraint of a drag from its rectangle in pixels (any corner order); empty without one.
SRECT DragBounds(int32_t constrain, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    SRECT bounds;
    SRECT::SetEmpty(&bounds);
    if (constrain != 1) return bounds;
    // In 64 bits, then held below the empty marker so that a far bound stays a bound.
    const auto twips = [](int32_t pixels) {
        return static_cast<int32_t>(
            std::clamp<int64_t>(int64_t{pixels} * kTwipsPerPixel, -kMaxBoundTwips, kMaxBoundTwips));
    };
    return SRECT{std::min(twips(left), twips(right)), std::max(twips(left), twips(right)),
                 std::min(twips(top), twips(bottom)), std::max(twips(top), twips(bottom))};
}

// A float twip coordinate as the pointer's int, held in range (NaN as 0).
int32_t TouchTwips(float value) {
    if (std::isnan(value)) return 0;
    return static_cast<int32_t>(std::lround(std::clamp<double>(value, -kMaxBoundTwips, kMaxBoundTwips)));
}

// Where the id's record is or would go in the sorted records.
std::vector<CorePlayer::TouchPointState>::iterator TouchSlot(std::vector<CorePlayer::TouchPointState>& points,
                                                             int32_t id) {
    return std::lower_bound(points.begin(), points.end(), id,
                            [](const CorePlayer::TouchPointState& touch, int32_t key) { return touch.id < key; });
}

// The stage matrix of the object's list, when asked and there is one (else the identity).
GeomMatrix StageMatrixOf(CorePlayer* player, const SObject* object, bool withStageMatrix) {
    GeomMatrix stage;
    GeomMatrix::SetIdentity(&stage, nullptr);
    DisplayList* list = ListOf(player, object);
    if (withStageMatrix && player->hitTest != nullptr && list != nullptr) player->hitTest->GetStageMatrix(list, &stage);
    return stage;
}

// A stage point (twips, with the stage matrix when asked) into the object's coordinates through
// the 3D object above it (below: the matrices between them); false when the point projects
// onto nothing.
bool StageToLocal3D(CorePlayer* player, const SObject* threeD, const GeomMatrix& below, SObject* object, double* x,
                    double* y, bool withStageMatrix) {
    GeomMatrix toStage;
    if (!GeomMatrix::Invert(StageMatrixOf(player, object, withStageMatrix), &toStage, nullptr)) {
        PlayerTrace(kNonInvertible);
        return false;
    }
    const double px = *x, py = *y;
    const double sx = toStage.GetA() * px + toStage.GetC() * py + toStage.tx;
    const double sy = toStage.GetB() * px + toStage.GetD() * py + toStage.ty;
    double lx = 0, ly = 0;
    if (!PlayerProjection::toPlane(threeD, sx, sy, &lx, &ly)) return false;
    GeomMatrix inverse;
    if (!GeomMatrix::Invert(below, &inverse, nullptr)) {
        PlayerTrace(kNonInvertible);
        return false;
    }
    *x = inverse.GetA() * lx + inverse.GetC() * ly + inverse.tx;
    *y = inverse.GetB() * lx + inverse.GetD() * ly + inverse.ty;
    return true;
}

// The object's point (twips) to the stage (twips, with the stage matrix when asked) through the
// 3D object above it.
bool LocalToStage3D(CorePlayer* player, const SObject* threeD, const GeomMatrix& below, SObject* object, double* x,
                    double* y, bool withStageMatrix) {
    const double lx = below.GetA() * *x + below.GetC() * *y + below.tx;
    const double ly = below.GetB() * *x + below.GetD() * *y + below.ty;
    double sx = 0, sy = 0;
    if (!PlayerProjection::toStage(threeD, lx, ly, &sx, &sy)) return false;
    const GeomMatrix stage = StageMatrixOf(player, object, withStageMatrix);
    *x = stage.GetA() * sx + stage.GetC() * sy + stage.tx;
    *y = stage.GetB() * sx + stage.GetD() * sy + stage.ty;
    return true;
}

// How a conversion went: the object is flat (the 2D matrices decide), the point went through the
// 3D object above it, or it projects onto nothing (the point stays as it was).
enum class Conversion { kFlat, kProjected, kNowhere };

// flat, when given, takes the walk's matrix: for a flat object, its whole matrix to the stage.
Conversion StageToLocal(CorePlayer* player, SObject* object, double* x, double* y, bool withStageMatrix,
                        GeomMatrix* flat = nullptr) {
    const SObject* threeD = nullptr;
    const GeomMatrix below = Accumulate(player, object, false, withStageMatrix, &threeD);
    if (flat != nullptr) *flat = below;
    if (threeD == nullptr || PlayerProjection::toPlane == nullptr) return Conversion::kFlat;
    double px = *x, py = *y;
    if (!StageToLocal3D(player, threeD, below, object, &px, &py, withStageMatrix)) return Conversion::kNowhere;
    *x = px, *y = py;
    return Conversion::kProjected;
}

Conversion LocalToStage(CorePlayer* player, SObject* object, double* x, double* y, bool withStageMatrix,
                        GeomMatrix* flat = nullptr) {
    const SObject* threeD = nullptr;
    const GeomMatrix below = Accumulate(player, object, false, withStageMatrix, &threeD);
    if (flat != nullptr) *flat = below;
    if (threeD == nullptr || PlayerProjection::toStage == nullptr) return Conversion::kFlat;
    double px = *x, py = *y;
    if (!LocalToStage3D(player, threeD, below, object, &px, &py, withStageMatrix)) return Conversion::kNowhere;
    *x = px, *y = py;
    return Conversion::kProjected;
}

int32_t RoundTwips(double v) {
    return static_cast<int32_t>(std::lrint(std::clamp<double>(v, -kMaxBoundTwips, kMaxBoundTwips)));
}

// The drag of an object drawn through a 3D projection, or below one: the pointer and the anchor
// meet the object's own plane, and the object moves along that plane by the difference (or to the
// pointer with the lock-centre flag), inside the drag's bounds. The anchor follows the pointer
// on each axis that was not held at a bound.
void DragInPlane(CorePlayer* player, SObject* dragged, const SObject* threeD, int32_t x, int32_t y) {
    double px = x, py = y, ax = player->dragAnchor.x, ay = player->dragAnchor.y;
    if (StageToLocal(player, dragged, &px, &py, true) != Conversion::kProjected ||
        StageToLocal(player, dragged, &ax, &ay, true) != Conversion::kProjected)
        return;  // the pointer is off the plane's visible side: the object stays
    const bool lock = (dragged->m_flags & kLockCentre) != 0;
    const double dx = lock ? px : px - ax, dy = lock ? py : py - ay;
    double at[3];
    if (dragged == threeD) {
        double m[16];
        if (PlayerProjection::matrixOf == nullptr || PlayerProjection::moveTo == nullptr ||
            !PlayerProjection::matrixOf(dragged, m)) {
            PlayerTrace("Assertion: the dragged object has no 3D transform\n");
            return;
        }
        for (int row = 0; row < 3; ++row) at[row] = m[12 + row] + m[row] * dx + m[4 + row] * dy;
    } else {
        // A flat object on a turned parent moves in its parent's plane by its own 2D matrix.
        const GeomMatrix& m = dragged->m_matrix;
        at[0] = m.tx + m.GetA() * dx + m.GetC() * dy;
        at[1] = m.ty + m.GetB() * dx + m.GetD() * dy;
        at[2] = 0;
    }
    const double wanted[2] = {at[0], at[1]};
    if (!SRECT::IsEmpty(player->dragBounds)) {
        at[0] = std::clamp<double>(at[0], player->dragBounds.xmin, player->dragBounds.xmax);
        at[1] = std::clamp<double>(at[1], player->dragBounds.ymin, player->dragBounds.ymax);
    }
    if (dragged == threeD) {
        PlayerProjection::moveTo(dragged, at[0], at[1], at[2]);
        dragged->Modify(SObject::kChangedDrawing);
        if (PlayerProjection::moved != nullptr) PlayerProjection::moved(dragged);
    } else {
        dragged->m_matrix.tx = RoundTwips(at[0]);
        dragged->m_matrix.ty = RoundTwips(at[1]);
        dragged->Modify(SObject::kChangedPosition);
    }
    if (lock || at[0] == wanted[0]) player->dragAnchor.x = x;
    if (lock || at[1] == wanted[1]) player->dragAnchor.y = y;
}

}  // namespace

void CorePlayer::GlobalToLocal(SObject* object, int32_t* x, int32_t* y, bool withStageMatrix) {
    if (object == nullptr) return;
    double px = *x, py = *y;
    GeomMatrix m;
    if (const Conversion how = StageToLocal(this, object, &px, &py, withStageMatrix, &m); how != Conversion::kFlat) {
        if (how == Conversion::kProjected) *x = RoundTwips(px), *y = RoundTwips(py);
        return;
    }
    GeomMatrix inverse;
    if (!GeomMatrix::Invert(m, &inverse, nullptr)) return;
    SPOINT out;
    GeomMatrix::TransformPoint(inverse, SPOINT{*x, *y}, &out);
    *x = out.x, *y = out.y;
}

void CorePlayer::GlobalToLocalFloat(SObject* object, float* x, float* y, bool withStageMatrix) {
    if (object == nullptr) return;
    double px = *x, py = *y;
    GeomMatrix m;
    if (const Conversion how = StageToLocal(this, object, &px, &py, withStageMatrix, &m); how != Conversion::kFlat) {
        if (how == Conversion::kProjected) *x = static_cast<float>(px), *y = static_cast<float>(py);
        return;
    }
    const double a = m.GetA(), b = m.GetB(), c = m.GetC(), d = m.GetD();
    const double det = a * d - b * c;
    if (det == 0 || !std::isfinite(det)) return;
    const double dx = static_cast<double>(*x) - m.tx, dy = static_cast<double>(*y) - m.ty;
    *x = static_cast<float>((d * dx - c * dy) / det);
    *y = static_cast<float>((a * dy - b * dx) / det);
}

void CorePlayer::LocalToGlobal(SObject* object, int32_t* x, int32_t* y, bool withStageMatrix) {
    if (object == nullptr) return;
    double px = *x, py = *y;
    GeomMatrix m;
    if (const Conversion how = LocalToStage(this, object, &px, &py, withStageMatrix, &m); how != Conversion::kFlat) {
        if (how == Conversion::kProjected) *x = RoundTwips(px), *y = RoundTwips(py);
        return;
    }
    SPOINT out;
    GeomMatrix::TransformPoint(m, SPOINT{*x, *y}, &out);
    *x = out.x, *y = out.y;
}

void CorePlayer::GetScreenBounds(SObject* object, SRECT* out, bool withStageMatrix) {
    SRECT::SetEmpty(out);
    if (object == nullptr) return;
    SRECT local;
    object->CalcBounds(&local, true);
    if (SRECT::IsEmpty(local)) return;
    const SObject* threeD = nullptr;
    const GeomMatrix m = Accumulate(this, object, false, withStageMatrix, &threeD, object);
    if (threeD == nullptr || PlayerProjection::toStage == nullptr) {
        GeomMatrix::TransformRect(m, local, out);
        return;
    }
    // Through a 3D projection: the box around the projected corners.
    const double corners[4][2] = {{static_cast<double>(local.xmin), static_cast<double>(local.ymin)},
                                  {static_cast<double>(local.xmax), static_cast<double>(local.ymin)},
                                  {static_cast<double>(local.xmax), static_cast<double>(local.ymax)},
                                  {static_cast<double>(local.xmin), static_cast<double>(local.ymax)}};
    for (const auto& c : corners) {
        double px = c[0], py = c[1];
        if (!LocalToStage3D(this, threeD, m, object, &px, &py, withStageMatrix)) {
            SRECT::SetEmpty(out);
            return;
        }
        SRECT::AddPoint(out, SPOINT{RoundTwips(px), RoundTwips(py)});
    }
}

void CorePlayer::StartDrag(ScriptThread* timeline, int32_t lockCentre, int32_t constrain, int32_t left, int32_t top,
                           int32_t right, int32_t bottom) {
    if (timeline == nullptr) {
        PlayerTrace("********* StartDrag    ********\n");
        return;
    }
    StartDragObject(timeline->RootObject(), lockCentre, constrain, left, top, right, bottom);
}

void CorePlayer::StartDragObject(SObject* object, int32_t lockCentre, int32_t constrain, int32_t left, int32_t top,
                                 int32_t right, int32_t bottom) {
    PlayerTrace("********* StartDrag    ********\n");
    if (object == nullptr) return;
    dragObject = object;
    dragListless = object->GetDisplayList() == nullptr;
    dragActive = true;
    dragObject->m_flags |= kBeingDragged;
    dragAnchor = lastMousePoint;
    if (lockCentre == 1)
        dragObject->m_flags |= kLockCentre;
    else
        dragObject->m_flags &= ~kLockCentre;
    dragBounds = DragBounds(constrain, left, top, right, bottom);
}

void CorePlayer::StopDrag() {
    PlayerTrace("********* StopDrag    ********\n");
    if (dragListless && !InPlayerTree(this, dragObject)) dragObject = nullptr;
    if (dragObject == nullptr) return;
    UpdateDropTarget();
    dragObject = nullptr;
    dragActive = false;
}

void CorePlayer::UpdateDrag(int32_t* x, int32_t* y) {
    if (dragListless && !InPlayerTree(this, dragObject)) dragObject = nullptr;
    if (dragObject == nullptr) return;
    if (!OnDisplayList(this, dragObject) ||
        (hitTest != nullptr && !hitTest->IsLive(ListOf(this, dragObject), dragObject))) {
        dragObject = nullptr;
        return;
    }
    const SObject* threeD = nullptr;
    Accumulate(this, dragObject, false, true, &threeD);
    if (threeD != nullptr && PlayerProjection::toPlane != nullptr) {
        DragInPlane(this, dragObject, threeD, *x, *y);
        UpdateDropTarget();
        return;
    }
    const GeomMatrix forward = Accumulate(this, dragObject, true, true);
    GeomMatrix inverse;
    if (!GeomMatrix::Invert(forward, &inverse, nullptr)) PlayerTrace("%s", kNonInvertible);
    const bool lock = (dragObject->m_flags & kLockCentre) != 0;
    SPOINT at;
    if (lock) {
        GeomMatrix::TransformPoint(inverse, SPOINT{*x, *y}, &at);
    } else {
        SPOINT move;
        GeomMatrix::TransformVector(inverse, SPOINT{dragAnchor.x - *x, dragAnchor.y - *y}, &move);
        at = SPOINT{dragObject->m_matrix.tx - move.x, dragObject->m_matrix.ty - move.y};
    }
    if (!SRECT::IsEmpty(dragBounds)) {
        const SPOINT wanted = at;
        at.x = std::clamp(at.x, dragBounds.xmin, dragBounds.xmax);
        at.y = std::clamp(at.y, dragBounds.ymin, dragBounds.ymax);
        if (lock) {
            SPOINT pointer;
            GeomMatrix::TransformPoint(forward, at, &pointer);
            *x = pointer.x, *y = pointer.y;
        } else if (wanted.x != at.x || wanted.y != at.y) {
            // The pointer goes back onto the object, so moving inward moves it at once.
            SPOINT back;
            GeomMatrix::TransformVector(forward, SPOINT{dragObject->m_matrix.tx - at.x, dragObject->m_matrix.ty - at.y},
                                        &back);
            *x = dragAnchor.x - back.x, *y = dragAnchor.y - back.y;
        }
    }
    dragObject->m_matrix.tx = at.x;
    dragObject->m_matrix.ty = at.y;
    dragObject->Modify(SObject::kChangedPosition);
    dragAnchor.x = *x, dragAnchor.y = *y;
    UpdateDropTarget();
}

void CorePlayer::UpdateDropTarget() {
    if (dragListless && !InPlayerTree(this, dragObject)) dragObject = nullptr;
    if (dragObject == nullptr || hitTest == nullptr) return;
    DisplayList* display = ListOf(this, dragObject) != nullptr ? ListOf(this, dragObject) : displayList;
    const uint32_t visible = dragObject->m_flags & SObject::kVisible;
    dragObject->m_flags &= ~SObject::kVisible;
    SObject* under = hitTest->FindObjectAtPoint(display, lastMousePoint.x, lastMousePoint.y);
    // Script asks for the object itself, not the clip holding it.
    SObject* innermost = dragObject->GetScriptObject() != nullptr
                             ? hitTest->FindInnermostAtPoint(display, lastMousePoint.x, lastMousePoint.y)
                             : under;
    dragObject->m_flags |= visible;
    char path[kMaxPathBytes];
    path[0] = 0;
    if (under != nullptr) SlashPath(under, path, sizeof path);
    // Only the dragged object's own readings change: it may be another's drop target.
    const auto own = [this](const auto& entry) { return entry.first == dragObject; };
    std::erase_if(dropTargetTexts, own);
    // Readings of objects no longer in the tree go too (script objects go unannounced).
    std::erase_if(dropTargetObjects,
                  [this](const auto& entry) { return entry.first == dragObject || !InPlayerTree(this, entry.first); });
    dropTargetTexts.emplace_back(dragObject, path);
    dropTargetObjects.emplace_back(dragObject, innermost);
    hitTest->SetDropTarget(dragObject, path, under);
}

SObject* CorePlayer::DropTargetObject(const SObject* dragged) const {
    if (!InPlayerTree(this, dragged)) return nullptr;
    for (const auto& [object, under] : dropTargetObjects)
        if (object == dragged) return InPlayerTree(this, under) ? under : nullptr;
    return nullptr;
}

CorePlayer::TouchPointState* CorePlayer::FindTouchPoint(int32_t id) {
    auto it = TouchSlot(touchPoints, id);
    return it != touchPoints.end() && it->id == id ? &*it : nullptr;
}

namespace {

// While a touch point's drag is worked on, its state stands in the pointer's place (the pointer's
// own drag waits in the record) and goes back when the scope ends.
class TouchDragScope {
public:
    TouchDragScope(CorePlayer* player, CorePlayer::TouchPointState* touch) : m_player(player), m_touch(touch) {
        m_x = TouchTwips(touch->x), m_y = TouchTwips(touch->y);
        Swap();
    }
    ~TouchDragScope() { Swap(); }
    TouchDragScope(const TouchDragScope&) = delete;
    TouchDragScope& operator=(const TouchDragScope&) = delete;

private:
    void Swap() {
        std::swap(m_player->lastMousePoint.x, m_x);
        std::swap(m_player->lastMousePoint.y, m_y);
        std::swap(m_player->dragObject, m_touch->dragObject);
        std::swap(m_player->dragActive, m_touch->dragActive);
        std::swap(m_player->dragListless, m_touch->dragListless);
        std::swap(m_player->dragAnchor.x, m_touch->dragAnchor.x);
        std::swap(m_player->dragAnchor.y, m_touch->dragAnchor.y);
        std::swap(m_player->dragBounds, m_touch->dragBounds);
    }
    CorePlayer* m_player;
    CorePlayer::TouchPointState* m_touch;
    int32_t m_x, m_y;
};

}  // namespace

void CorePlayer::MoveTouchPoint(int32_t id, float x, float y) {
    TouchPointState* touch = FindTouchPoint(id);
    if (touch == nullptr) {
        touch = &*touchPoints.insert(TouchSlot(touchPoints, id), TouchPointState{});
        touch->id = id;
        SRECT::SetEmpty(&touch->dragBounds);
    }
    touch->x = x, touch->y = y;
    if (touch->dragObject == nullptr) return;
    TouchDragScope scope(this, touch);
    UpdateDrag(&lastMousePoint.x, &lastMousePoint.y);
}

void CorePlayer::RemoveTouchPoint(int32_t id) {
    std::erase_if(touchPoints, [id](const TouchPointState& touch) { return touch.id == id; });
}

void CorePlayer::StartTouchDrag(int32_t id, ScriptThread* timeline, int32_t lockCentre, int32_t constrain, int32_t left,
                                int32_t top, int32_t right, int32_t bottom) {
    PlayerTrace("*** StartTouchDrag ********* \n");
    StartTouchDragObject(id, timeline != nullptr ? timeline->RootObject() : nullptr, lockCentre, constrain, left, top,
                         right, bottom);
}

void CorePlayer::StartTouchDragObject(int32_t id, SObject* object, int32_t lockCentre, int32_t constrain, int32_t left,
                                      int32_t top, int32_t right, int32_t bottom) {
    TouchPointState* touch = FindTouchPoint(id);
    if (touch == nullptr || object == nullptr) return;
    touch->dragObject = object;
    touch->dragListless = object->GetDisplayList() == nullptr;
    touch->dragActive = true;
    touch->dragAnchor.x = TouchTwips(touch->x), touch->dragAnchor.y = TouchTwips(touch->y);
    object->m_flags |= kBeingDragged;
    if (lockCentre == 1)
        object->m_flags |= kLockCentre;
    else
        object->m_flags &= ~kLockCentre;
    touch->dragBounds = DragBounds(constrain, left, top, right, bottom);
}

void CorePlayer::StopTouchDrag(int32_t id) {
    TouchPointState* touch = FindTouchPoint(id);
    if (touch == nullptr || touch->dragObject == nullptr) return;
    {
        TouchDragScope scope(this, touch);
        UpdateDropTarget();
    }
    touch->dragObject = nullptr;
    touch->dragActive = false;
}
