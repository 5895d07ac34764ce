#include "core/sdisplay/DisplayHitTest.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/CorePlayer/CorePlayer.h"
#include "core/player/PlayerProjection.h"
#include "core/raster/RRaster.h"
#include "core/sdisplay/DisplaySetters.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/ObjectEdges.h"
#include "core/sdisplay/RenderState.h"
#include "core/sdisplay/TextSObject.h"
#include "core/sobject/ButtonStateHooks.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/ClipActions.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"
#include "platform/PlayerTrace.h"

namespace {

// The clips whose scripts gave them mouse handlers ("onPress", ...), each with the object its
// script names as its hit area (or null), asked of the player before the walk (the questions may
// run a getter, which must not run inside it); null outside a walk.
using ScriptTargets = std::unordered_map<const SObject*, SObject*>;
thread_local const ScriptTargets* t_scriptTargets = nullptr;

// The point in the flat device space an object's subtree is tested in: for an object drawn through
// a 3D projection, where the viewer's ray through the device point meets the object's plane.
SPOINT PointIn3D(const SObject* object, const RenderState& state, const SPOINT& devicePoint);
// The 3D object whose walk already took the point into its plane: the walks it makes of itself
// (a subtree asked again) must not take it there twice.
thread_local const SObject* t_inPlaneOf = nullptr;
// The device point that walk started from: a 3D object inside takes that point into its own
// plane, not the outer plane's flat point.
thread_local SPOINT t_inPlaneFrom{0, 0};

// Entered with the point PointIn3D gave the object: a point that moved is in the object's plane.
class InPlaneScope {
public:
    InPlaneScope(const SObject* object, const SPOINT& point, const SPOINT& devicePoint)
        : m_outer(t_inPlaneOf), m_outerFrom(t_inPlaneFrom) {
        if (point == devicePoint) return;
        if (t_inPlaneOf == nullptr) t_inPlaneFrom = devicePoint;
        t_inPlaneOf = object;
    }
    ~InPlaneScope() {
        t_inPlaneOf = m_outer;
        t_inPlaneFrom = m_outerFrom;
    }
    InPlaneScope(const InPlaneScope&) = delete;
    InPlaneScope& operator=(const InPlaneScope&) = delete;

private:
    const SObject* m_outer;
    SPOINT m_outerFrom;
};

bool ClipActionsTakeMouse(const SObject* object) {
    const ClipActions* actions = object->m_thread != nullptr ? object->m_thread->GetClipActions() : nullptr;
    return actions != nullptr && (actions->AllEvents() & ClipActions::kButtonEvents) != 0;
}

// The clips the mouse walk can reach: hidden subtrees are passed over as the walk passes them.
void CollectClips(SObject* object, int32_t nesting, std::vector<SObject*>* out) {
    if (nesting >= DisplayHitTest::kMaxNesting || (object->m_flags & SObject::kVisible) == 0) return;
    if (object->m_thread != nullptr) out->push_back(object);
    for (SObject* c = object->m_bottomChild; c != nullptr; c = c->m_above) CollectClips(c, nesting + 1, out);
}

// Asks the player which clips of the list take the mouse through script, and their hit areas.
// Script that removes objects while answering makes the clips held stale: the questions start
// again, and after a few such rounds only clip actions count.
void AskScriptTargets(DisplayList* display, ScriptTargets* out) {
    constexpr int32_t kRounds = 3;
    for (int32_t round = 0; round < kRounds; ++round) {
        out->clear();
        SObject* root = display->Root();
        CorePlayer* player = root != nullptr ? root->GetCorePlayer() : nullptr;
        if (player == nullptr) return;
        std::vector<SObject*> clips;
        CollectClips(root, 0, &clips);
        const uint64_t gone = display->ObjectsGone();
        bool stale = false;
        for (SObject* clip : clips) {
            const bool actions = ClipActionsTakeMouse(clip);
            if (actions || player->HasMouseHandlers(clip)) {
                SObject* area = display->ObjectsGone() == gone ? player->LegacyHitArea(clip) : nullptr;
                (*out)[clip] = area;
            }
            if (display->ObjectsGone() != gone) {
                stale = true;
                break;
            }
        }
        if (!stale) return;
    }
    out->clear();
}

// The script targets for the walks inside its lifetime.
class ScriptTargetsScope {
public:
    explicit ScriptTargetsScope(DisplayList* display) : m_outer(t_scriptTargets) {
        AskScriptTargets(display, &m_targets);
        t_scriptTargets = &m_targets;
    }
    ~ScriptTargetsScope() { t_scriptTargets = m_outer; }
    ScriptTargetsScope(const ScriptTargetsScope&) = delete;
    ScriptTargetsScope& operator=(const ScriptTargetsScope&) = delete;

private:
    ScriptTargets m_targets;
    const ScriptTargets* m_outer;
};

// The hit area a clip's script names, inside a walk; null when none.
SObject* ScriptHitArea(const SObject* clip) {
    if (t_scriptTargets == nullptr) return nullptr;
    const auto found = t_scriptTargets->find(clip);
    return found != t_scriptTargets->end() ? found->second : nullptr;
}

bool Contains(const SRECT& r, const SPOINT& p) {
    return !SRECT::IsEmpty(r) && p.x >= r.xmin && p.x <= r.xmax && p.y >= r.ymin && p.y <= r.ymax;
}

// False when the object's scroll rectangle leaves the point out (state: the object's own).
bool ScrollAllows(const SObject* object, const RenderState& state, const SPOINT& point) {
    const SObjectCachedSurface* surface = object->m_cachedSurface;
    if (surface == nullptr || !surface->scrolls) return true;
    GeomMatrix inverse;
    if (!GeomMatrix::Invert(state.matrix, &inverse, nullptr)) return false;
    SPOINT local;
    GeomMatrix::TransformPoint(inverse, point, &local);
    const int64_t x0 = surface->scrollX, y0 = surface->scrollY;
    const int64_t x1 = x0 + surface->scrollWidth, y1 = y0 + surface->scrollHeight;
    return local.x >= std::min(x0, x1) && local.x <= std::max(x0, x1) && local.y >= std::min(y0, y1) &&
           local.y <= std::max(y0, y1);
}

// The object or anything below it holds the point by its own shape.
bool SubtreeHolds(SObject* object, const RenderState& state, const SPOINT& point, int32_t nesting) {
    if (nesting >= DisplayHitTest::kMaxNesting || !ScrollAllows(object, state, point)) return false;
    if (DisplayHitTest::HitTestShape(object, state, point, false)) return true;
    for (SObject* c = object->m_bottomChild; c != nullptr; c = c->m_above) {
        RenderState cs;
        ChildState(c, state, &cs);
        if (SubtreeHolds(c, cs, point, nesting + 1)) return true;
    }
    return false;
}

// The mask partner's test: false when the object is masked and its mask misses the point.
bool MaskAllows(SObject* object, const SPOINT& point, bool* maskMode) {
    SObject* mask = object->m_maskPartner;
    if (mask == nullptr) return true;
    if (object->m_flags & SObject::kIsMask) {
        *maskMode = true;
        return true;
    }
    if (mask == object || object->HasAncestor(mask)) {
        ZORVEL_ASSERT_FAILED();
        return true;
    }
    // A mask shown through a 3D projection has no flat shape here: nothing under it is hit.
    if (mask->m_cachedSurface != nullptr && mask->m_cachedSurface->ProjectsPixels()) return false;
    RenderState parent;
    if (mask->m_parent == nullptr || !mask->m_parent->GetOwnerStageMatrix(&parent.matrix)) return false;
    return DisplayHitTest::HitTestClip(mask, parent, point, true) == mask;
}

// The device point in the object's own space; false when its matrix cannot be inverted.
bool LocalPoint(const RenderState& state, const SPOINT& point, SPOINT* local) {
    GeomMatrix inverse;
    if (!GeomMatrix::Invert(state.matrix, &inverse, nullptr)) return false;
    GeomMatrix::TransformPoint(inverse, point, local);
    return true;
}

// Inside the field's bounds, edges included.
bool InsideField(const SObject* object, const SPOINT& local) {
    SRECT bounds;
    if (!EditTextObject::GetBounds(object, &bounds) || SRECT::IsEmpty(bounds)) return false;
    return local.x >= bounds.xmin && local.x <= bounds.xmax && local.y >= bounds.ymin && local.y <= bounds.ymax;
}

// A button is hit where its hit state is: its character's hit records, or, for a button whose
// states are objects, the hit-test object placed at the button (none: never hit).
bool ButtonHolds(SObject* button, const RenderState& state, const SPOINT& point) {
    if (button->m_buttonState == 0) return DisplayHitTest::HitTestShape(button, state, point, false);
    const ButtonStateHooks* states = SObject::s_hooks.buttonStates;
    SObject* area = states != nullptr ? states->hitArea(button) : nullptr;
    if (area == nullptr) return false;
    RenderState areaState;
    ChildState(area, state, &areaState);
    return SubtreeHolds(area, areaState, point, 0);
}

}  // namespace

bool DisplayHitTest::HasMouseHandlers(const SObject* object) {
    return ClipActionsTakeMouse(object) || (t_scriptTargets != nullptr && t_scriptTargets->count(object) != 0);
}

bool DisplayHitTest::IsInsideButton(const SObject* object) {
    SObject* parent = object->m_parent;
    if (parent == nullptr) return false;
    if (parent->m_character != nullptr && parent->m_character->type == SCharacter::kButton) return true;
    ScriptMouseFacts facts;
    return DisplaySetters::s_hooks.scriptMouseFacts != nullptr &&
           DisplaySetters::s_hooks.scriptMouseFacts(parent, &facts) && facts.button;
}

bool DisplayHitTest::HasButtonModeAncestor(const SObject* object) {
    const SObject* stageRoot = object->GetDisplayList() != nullptr ? object->GetDisplayList()->Root() : nullptr;
    for (SObject* a = object->m_parent; a != nullptr && a != stageRoot; a = a->m_parent) {
        if ((a->m_flags & SObject::kEndsButtonModeWalk) != 0) return false;
        ScriptMouseFacts facts;
        if (DisplaySetters::s_hooks.scriptMouseFacts != nullptr &&
            DisplaySetters::s_hooks.scriptMouseFacts(a, &facts) && facts.buttonMode)
            return true;
    }
    return false;
}

bool DisplayHitTest::HitTestShape(SObject* object, const RenderState& state, const SPOINT& point, bool maskMode) {
    if (maskMode) {
        if (!HasMouseHandlers(object)) return false;
        return SubtreeHolds(object, state, point, 0);
    }
    if (object->m_character != nullptr && object->m_character->type == SCharacter::kEditText) {
        SPOINT local;
        return LocalPoint(state, point, &local) && InsideField(object, local);
    }
    const SRECT own = OwnContentBounds(object, true);
    if (SRECT::IsEmpty(own)) return false;
    SRECT device;
    if (state.scale9.has_value())
        device = state.scale9->DeviceBounds(own);
    else
        GeomMatrix::TransformRect(state.matrix, own, &device);
    if (!Contains(device, point)) return false;
    // Glyphs a device draws have no outlines to test: a text line is hit across their ink.
    if (const TextSObject* line = TextSObject::Of(object);
        line != nullptr && line->DeviceDrawsSystemGlyphs() && line->lineGlyphs().deviceCount > 0) {
        SRECT ink;
        GeomMatrix::TransformRect(state.matrix, line->lineGlyphs().bounds, &ink);
        if (Contains(ink, point)) return true;
    }
    const int32_t aa = DisplayList::GetAntialiasFactor(object->GetOwningDisplayList(), object->GetCorePlayer());
    if (!BuildEdges(object, state, EdgeMode::kHitTest, aa)) return false;
    return EdgesHitTest(object->m_edges2, OutlineFill(object), point);
}

SObject* DisplayHitTest::HitTestClip(SObject* clipLayer, const RenderState& parentState, const SPOINT& point,
                                     bool insideMode) {
    RenderState state;
    ChildState(clipLayer, parentState, &state);
    const bool inside = SubtreeHolds(clipLayer, state, point, 0);
    if (insideMode) return inside ? clipLayer : nullptr;
    SObject* s = clipLayer->m_above;
    if (inside) return s;
    while (s != nullptr && s->m_depth <= clipLayer->m_clipDepth) s = s->m_above;
    return s;
}

RenderState DisplayHitTest::ParentStateOnStage(const SObject* object, const GeomMatrix& stage) {
    RenderState state;
    state.matrix = stage;
    if (object->m_parent != nullptr) {
        GeomMatrix toStage;
        object->m_parent->GetConcatenatedMatrix(&toStage);
        GeomMatrix onStage = stage;
        GeomMatrix::Concat(&toStage, &onStage, &state.matrix);
    }
    return state;
}

void DisplayHitTest::CollectObjectsUnderPoint(SObject* object, SObject** hit, const RenderState& parentState,
                                              const SPOINT& devicePoint, bool includeInvisible, bool maskMode,
                                              std::vector<SObject*>* found, int32_t nesting) {
    if (nesting >= kMaxNesting) return;
    if (!includeInvisible && (object->m_flags & SObject::kVisible) == 0) return;
    if (!MaskAllows(object, devicePoint, &maskMode)) return;
    RenderState state;
    ChildState(object, parentState, &state);
    const SPOINT point = PointIn3D(object, state, devicePoint);
    const InPlaneScope inPlane(object, point, devicePoint);
    if (!ScrollAllows(object, state, point)) return;
    if (HitTestShape(object, state, point, maskMode)) {
        *hit = object;
        if (found != nullptr) found->push_back(object);
    }
    for (SObject* c = object->m_bottomChild; c != nullptr;) {
        if (c->m_clipDepth != 0) {
            c = HitTestClip(c, state, point, false);
            continue;
        }
        CollectObjectsUnderPoint(c, hit, state, point, includeInvisible, maskMode, found, nesting + 1);
        c = c->m_above;
    }
    for (SObject* c = object->m_bottomChild; c != nullptr;) {
        if (c->m_clipDepth == 0) {
            c = c->m_above;
            continue;
        }
        CollectObjectsUnderPoint(c, hit, state, point, includeInvisible, true, found, nesting + 1);
        const int32_t depth = c->m_clipDepth;
        c = c->m_above;
        while (c != nullptr && c->m_depth <= depth) c = c->m_above;
    }
}

namespace {

// Within one pointer walk, whether a container's subtree holds the point by shape, with what
// decided it (its parent's matrix, the two modes). Nested containers each ask it of their whole
// subtree once their children gave no target; remembered, each subtree is walked once, not once
// for every container above it.
struct SubtreeAnswer {
    SPOINT point;
    GeomMatrix parentMatrix;
    bool includeInvisible;
    bool maskMode;
    bool holds;
};
using SubtreeAnswers = std::unordered_map<const SObject*, SubtreeAnswer>;
thread_local SubtreeAnswers* t_subtreeAnswers = nullptr;

bool SameMatrix(const GeomMatrix& x, const GeomMatrix& y) {
    return x.a == y.a && x.b == y.b && x.c == y.c && x.d == y.d && x.tx == y.tx && x.ty == y.ty && x.kind == y.kind;
}

// Whether CollectObjectsUnderPoint would find anything: the same walk, ended by the first find.
bool SubtreeFinds(SObject* object, const RenderState& parentState, const SPOINT& devicePoint, bool includeInvisible,
                  bool maskMode, int32_t nesting) {
    if (nesting >= DisplayHitTest::kMaxNesting) return false;
    if (!includeInvisible && (object->m_flags & SObject::kVisible) == 0) return false;
    // Scale-9 slices are not compared: below a grid every answer is worked out.
    SubtreeAnswers* answers =
        object->m_bottomChild != nullptr && !parentState.scale9.has_value() ? t_subtreeAnswers : nullptr;
    if (answers != nullptr) {
        const auto known = answers->find(object);
        if (known != answers->end() && known->second.point.x == devicePoint.x &&
            known->second.point.y == devicePoint.y && known->second.includeInvisible == includeInvisible &&
            known->second.maskMode == maskMode && SameMatrix(known->second.parentMatrix, parentState.matrix))
            return known->second.holds;
    }
    const bool askedMaskMode = maskMode;
    const auto answer = [&](bool holds) {
        if (answers != nullptr)
            (*answers)[object] = SubtreeAnswer{devicePoint, parentState.matrix, includeInvisible, askedMaskMode, holds};
        return holds;
    };
    if (!MaskAllows(object, devicePoint, &maskMode)) return answer(false);
    RenderState state;
    ChildState(object, parentState, &state);
    const SPOINT point = PointIn3D(object, state, devicePoint);
    const InPlaneScope inPlane(object, point, devicePoint);
    if (!ScrollAllows(object, state, point)) return answer(false);
    if (DisplayHitTest::HitTestShape(object, state, point, maskMode)) return answer(true);
    for (SObject* c = object->m_bottomChild; c != nullptr;) {
        if (c->m_clipDepth != 0) {
            c = DisplayHitTest::HitTestClip(c, state, point, false);
            continue;
        }
        if (SubtreeFinds(c, state, point, includeInvisible, maskMode, nesting + 1)) return answer(true);
        c = c->m_above;
    }
    for (SObject* c = object->m_bottomChild; c != nullptr;) {
        if (c->m_clipDepth == 0) {
            c = c->m_above;
            continue;
        }
        if (SubtreeFinds(c, state, point, includeInvisible, true, nesting + 1)) return answer(true);
        const int32_t depth = c->m_clipDepth;
        c = c->m_above;
        while (c != nullptr && c->m_depth <= depth) c = c->m_above;
    }
    return answer(false);
}

// The answers of one pointer walk, for the walks inside its lifetime.
class SubtreeAnswersScope {
public:
    SubtreeAnswersScope() : m_outer(t_subtreeAnswers) { t_subtreeAnswers = &m_answers; }
    ~SubtreeAnswersScope() { t_subtreeAnswers = m_outer; }
    SubtreeAnswersScope(const SubtreeAnswersScope&) = delete;
    SubtreeAnswersScope& operator=(const SubtreeAnswersScope&) = delete;

private:
    SubtreeAnswers m_answers;
    SubtreeAnswers* m_outer;
};

// A text field takes the mouse over its bounds, a field that cannot be selected only over its
// characters.
bool FieldTakesPointer(SObject* object, const RenderState& state, const SPOINT& point) {
    const RichEdit* edit = EditTextObject::Get(object);
    SPOINT local;
    if (edit == nullptr || !LocalPoint(state, point, &local)) return false;
    return (edit->flags() & RichEdit::kNoSelect) != 0 ? EditTextObject::CharacterHit(object, local)
                                                      : InsideField(object, local);
}

// What the pointer walk knows of a node's parent and of its tree's root, handed down so that no
// node asks it again: whether the parent's and the root's script objects let children take the
// pointer, and whether the parent is a button; and whether the walk looks for the context menu's
// target.
struct PointerAncestry {
    bool parentLetsChildren = true;
    bool rootLetsChildren = true;
    bool parentIsButton = false;
    bool contextMenu = false;

    bool ChildrenMayTakePointer() const { return parentLetsChildren && rootLetsChildren; }
};

void MouseWalk(SObject* object, SObject** hit, const RenderState& parentState, const SPOINT& point, bool maskMode,
               int32_t nesting, const PointerAncestry& ancestry);

// Children bottom to top, clip layers bracketing the siblings they clip; then each clip layer
// itself, as a mask.
void HitTestChildren(SObject* object, SObject** hit, const RenderState& state, const SPOINT& point, bool maskMode,
                     int32_t nesting, const PointerAncestry& children) {
    for (SObject* c = object->m_bottomChild; c != nullptr;) {
        if (c->m_clipDepth != 0) {
            c = DisplayHitTest::HitTestClip(c, state, point, false);
            continue;
        }
        MouseWalk(c, hit, state, point, maskMode, nesting + 1, children);
        c = c->m_above;
    }
    for (SObject* c = object->m_bottomChild; c != nullptr;) {
        if (c->m_clipDepth == 0) {
            c = c->m_above;
            continue;
        }
        MouseWalk(c, hit, state, point, true, nesting + 1, children);
        const int32_t depth = c->m_clipDepth;
        c = c->m_above;
        while (c != nullptr && c->m_depth <= depth) c = c->m_above;
    }
}

// The display list whose tree holds the node: script-made nodes know none themselves.
DisplayList* TreeOf(const SObject* node) {
    while (node->m_parent != nullptr) node = node->m_parent;
    DisplayList* display = node->GetDisplayList();
    return display != nullptr && display->Root() == node ? display : nullptr;
}

SPOINT PointIn3D(const SObject* object, const RenderState& state, const SPOINT& devicePoint) {
    if (PlayerProjection::isThreeD == nullptr || PlayerProjection::toPlane == nullptr || object == t_inPlaneOf ||
        !PlayerProjection::isThreeD(object))
        return devicePoint;
    // Far from anything, for a ray that meets the plane nowhere.
    constexpr SPOINT kNowhere{-(1 << 30), -(1 << 30)};
    DisplayList* display = TreeOf(object);
    if (display == nullptr) return devicePoint;
    GeomMatrix stage, toStage;
    display->GetStageMatrix(&stage);
    if (!GeomMatrix::Invert(stage, &toStage, nullptr)) return kNowhere;
    SPOINT onStage;
    GeomMatrix::TransformPoint(toStage, t_inPlaneOf != nullptr ? t_inPlaneFrom : devicePoint, &onStage);
    double x = 0, y = 0;
    if (!PlayerProjection::toPlane(object, onStage.x, onStage.y, &x, &y)) return kNowhere;
    if (!(std::fabs(x) < (1 << 30) && std::fabs(y) < (1 << 30))) return kNowhere;
    SPOINT flat;
    GeomMatrix::TransformPoint(
        state.matrix, SPOINT{static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y))}, &flat);
    return flat;
}

// Whether a hit area holds the point where it stands, shown or not; false too when it is on no
// stage.
bool AreaHolds(SObject* area, const SPOINT& point, bool maskMode, int32_t nesting) {
    SObject* parent = area->m_parent;
    DisplayList* display = parent != nullptr ? TreeOf(parent) : nullptr;
    if (display == nullptr) return false;
    GeomMatrix local, stage;
    parent->GetConcatenatedMatrix(&local);
    display->GetStageMatrix(&stage);
    RenderState areaParent;
    GeomMatrix::Concat(&local, &stage, &areaParent.matrix);
    return SubtreeFinds(area, areaParent, point, true, maskMode, nesting);
}

bool ScriptFacts(SObject* node, DisplayHitTest::ScriptMouseFacts* facts) {
    *facts = DisplayHitTest::ScriptMouseFacts{};
    return node != nullptr && DisplaySetters::s_hooks.scriptMouseFacts != nullptr &&
           DisplaySetters::s_hooks.scriptMouseFacts(node, facts);
}

// Whether a node with these facts (bound: a script object is bound to it) lets its children take
// the pointer.
bool LetsChildren(bool bound, const DisplayHitTest::ScriptMouseFacts& facts) {
    return !bound || !facts.interactive || facts.mouseChildren;
}

bool LetsChildren(SObject* node) {
    DisplayHitTest::ScriptMouseFacts facts;
    return LetsChildren(ScriptFacts(node, &facts), facts);
}

bool IsButtonCharacter(const SObject* node) {
    return node->m_character != nullptr && node->m_character->type == SCharacter::kButton;
}

// A clip with a timeline that is not a level's root (level 0 is the stage's root, the others
// stand right under it): a placed or made clip, or one a movie was loaded into.
bool IsLegacyClip(const SObject* node) {
    const ScriptThread* thread = node->m_thread;
    if (thread == nullptr) return false;
    const bool movieRoot = static_cast<const ScriptThread*>(thread->GetScriptPlayer()) == thread;
    return !movieRoot || (node->m_parent != nullptr && node->m_parent->m_parent != nullptr);
}

// What a node's children inherit from it.
PointerAncestry ChildAncestry(const SObject* node, bool bound, const DisplayHitTest::ScriptMouseFacts& facts,
                              const PointerAncestry& own) {
    PointerAncestry children;
    children.parentLetsChildren = LetsChildren(bound, facts);
    children.rootLetsChildren = own.rootLetsChildren;
    children.contextMenu = own.contextMenu;
    children.parentIsButton = IsButtonCharacter(node) || (bound && facts.button);
    return children;
}

// The same facts worked out from the node's parent chain, for a walk that starts anywhere.
PointerAncestry AncestryOf(SObject* object, bool contextMenu) {
    PointerAncestry ancestry;
    ancestry.contextMenu = contextMenu;
    SObject* parent = object->m_parent;
    DisplayList* display = TreeOf(object);
    ancestry.parentLetsChildren = LetsChildren(parent);
    ancestry.rootLetsChildren = LetsChildren(display != nullptr ? display->Root() : nullptr);
    if (parent != nullptr) {
        DisplayHitTest::ScriptMouseFacts facts;
        ancestry.parentIsButton = IsButtonCharacter(parent) || (ScriptFacts(parent, &facts) && facts.button);
    }
    return ancestry;
}

// An object bound to a script object: containers take the pointer for their subtree (or the
// child under it, with mouseChildren), buttons by their hit-test state, text fields by their
// text; script may turn each off.
void ScriptHitTestMouse(SObject* object, const DisplayHitTest::ScriptMouseFacts& facts, SObject** hit,
                        const RenderState& parentState, const RenderState& state, const SPOINT& point, bool maskMode,
                        int32_t nesting, const PointerAncestry& ancestry) {
    if (facts.textField) {
        if (!facts.mouseEnabled || !ancestry.ChildrenMayTakePointer() || ancestry.parentIsButton) return;
        if (FieldTakesPointer(object, state, point)) *hit = object;
        return;
    }
    const PointerAncestry children = ChildAncestry(object, true, facts, ancestry);
    if (facts.container) {
        if (!ancestry.ChildrenMayTakePointer() || ancestry.parentIsButton) return;
        if (facts.mouseChildren) {
            SObject* child = nullptr;
            HitTestChildren(object, &child, state, point, maskMode, nesting, children);
            if (child != nullptr) {
                *hit = child;
                return;
            }
        }
        if (!facts.mouseEnabled) return;
        // With a hit area, the area counts and the container's own drawing does not.
        if (facts.hitArea != nullptr) {
            if (AreaHolds(facts.hitArea, point, maskMode, nesting)) *hit = object;
            return;
        }
        if (SubtreeFinds(object, parentState, point, false, maskMode, nesting)) *hit = object;
        return;
    }
    if (facts.button) {
        if (!facts.mouseEnabled || !ancestry.ChildrenMayTakePointer() || facts.hitArea == nullptr) return;
        if (SubtreeFinds(facts.hitArea, state, point, true, maskMode, nesting)) *hit = object;
        return;
    }
    HitTestChildren(object, hit, state, point, maskMode, nesting, children);
}

void MouseWalk(SObject* object, SObject** hit, const RenderState& parentState, const SPOINT& devicePoint, bool maskMode,
               int32_t nesting, const PointerAncestry& ancestry) {
    if (nesting >= DisplayHitTest::kMaxNesting || (object->m_flags & SObject::kVisible) == 0) return;
    if (!MaskAllows(object, devicePoint, &maskMode)) return;
    RenderState state;
    ChildState(object, parentState, &state);
    const SPOINT point = PointIn3D(object, state, devicePoint);
    const InPlaneScope inPlane(object, point, devicePoint);
    if (!ScrollAllows(object, state, point)) return;
    DisplayHitTest::ScriptMouseFacts facts;
    if (ScriptFacts(object, &facts)) {
        ScriptHitTestMouse(object, facts, hit, parentState, state, point, maskMode, nesting, ancestry);
        return;
    }
    if (object->m_character != nullptr && object->m_character->type == SCharacter::kEditText &&
        FieldTakesPointer(object, state, point)) {
        *hit = object;
        return;
    }
    if (ancestry.contextMenu && IsLegacyClip(object)) {
        // The context menu's target is the innermost clip under the point, handlers or not (or
        // what takes the pointer inside it: a button, a text field).
        SObject* inside = nullptr;
        HitTestChildren(object, &inside, state, point, maskMode, nesting,
                        ChildAncestry(object, false, facts, ancestry));
        if (inside != nullptr)
            *hit = inside;
        else if (SubtreeFinds(object, parentState, point, false, maskMode, nesting))
            *hit = object;
        return;
    }
    if (DisplayHitTest::HasMouseHandlers(object)) {
        if (SObject* area = ScriptHitArea(object)) {
            // The clip is the target wherever its hit area is; the clip's own subtree does not count.
            if (AreaHolds(area, point, maskMode, nesting)) *hit = object;
            return;
        }
        // The clip is the target wherever its subtree is.
        if (SubtreeFinds(object, parentState, point, false, maskMode, nesting)) *hit = object;
        return;
    }
    if (IsButtonCharacter(object)) {
        if (ButtonHolds(object, state, point)) *hit = object;
    }
    HitTestChildren(object, hit, state, point, maskMode, nesting, ChildAncestry(object, false, facts, ancestry));
}

}  // namespace

void DisplayHitTest::HitTestMouse(SObject* object, SObject** hit, const RenderState& parentState, const SPOINT& point,
                                  bool maskMode, int32_t nesting, bool contextMenu) {
    MouseWalk(object, hit, parentState, point, maskMode, nesting, AncestryOf(object, contextMenu));
}

SPOINT DisplayHitTest::DevicePoint(DisplayList* display, int32_t x, int32_t y) {
    GeomMatrix stage;
    display->GetStageMatrix(&stage);
    SPOINT out;
    GeomMatrix::TransformPoint(stage, SPOINT{x, y}, &out);
    return out;
}

void DisplayHitTest::RootState(DisplayList* display, RenderState* out) {
    // The root's children stand under the stage matrix; the root's own matrix is applied by the
    // walk.
    display->GetStageMatrix(&out->matrix);
}

SObject* DisplayHitTest::Walk(DisplayList* display, int32_t x, int32_t y, bool contextMenu) {
    if (display == nullptr) return nullptr;
    const ScriptTargetsScope targets(display);
    const SubtreeAnswersScope answers;
    RenderState state;
    RootState(display, &state);
    SObject* hit = nullptr;
    HitTestMouse(display->Root(), &hit, state, DevicePoint(display, x, y), false, 0, contextMenu);
    return hit;
}

SObject* DisplayHitTest::HitTestPoint(DisplayList* display, int32_t x, int32_t y) { return Walk(display, x, y, false); }

SObject* DisplayHitTest::ContextMenuTarget(DisplayList* display, int32_t x, int32_t y) {
    return Walk(display, x, y, true);
}

SObject* DisplayHitTest::FindInnermostAtPoint(DisplayList* display, int32_t x, int32_t y) {
    if (display == nullptr) return nullptr;
    RenderState state;
    RootState(display, &state);
    SObject* hit = nullptr;
    CollectObjectsUnderPoint(display->Root(), &hit, state, DevicePoint(display, x, y), false, false, nullptr, 0);
    return hit == display->Root() ? nullptr : hit;
}

SObject* DisplayHitTest::FindObjectAtPoint(DisplayList* display, int32_t x, int32_t y) {
    SObject* hit = FindInnermostAtPoint(display, x, y);
    if (hit == nullptr) return nullptr;
    // The innermost clip holding the shape names the drop target.
    for (SObject* o = hit; o != nullptr && o != display->Root(); o = o->m_parent)
        if (o->m_thread != nullptr) return o;
    return hit;
}

bool DisplayHitTest::TracksAsMenu(SObject* object) {
    if (object == nullptr || object->m_character == nullptr || object->m_character->type != SCharacter::kButton)
        return false;
    // The script's setting of a button whose states are objects, else the character's flag.
    if (object->m_buttonState != 0 && SObject::s_hooks.buttonStates != nullptr)
        return SObject::s_hooks.buttonStates->tracksAsMenu(object);
    // A legacy button's script may set it.
    CorePlayer* player = object->GetCorePlayer();
    return player != nullptr ? player->ButtonTracksAsMenu(object) : object->m_character->trackAsMenu;
}

bool DisplayHitTest::InButtonModeSprite(SObject* object) {
    ScriptMouseFacts facts;
    return (ScriptFacts(object, &facts) && facts.buttonMode) || HasButtonModeAncestor(object);
}

bool DisplayHitTest::ScriptHandCursor(SObject* object, bool* hand) {
    ScriptMouseFacts facts;
    if (!ScriptFacts(object, &facts)) return false;
    *hand = facts.handCursor;
    return true;
}

namespace {

SObject* TopmostByShape(const DisplayList* display, const SPOINT& devicePoint) {
    auto* list = const_cast<DisplayList*>(display);
    RenderState state;
    list->GetStageMatrix(&state.matrix);
    SObject* hit = nullptr;
    DisplayHitTest::CollectObjectsUnderPoint(list->Root(), &hit, state, devicePoint, false, false, nullptr, 0);
    return hit == list->Root() ? nullptr : hit;
}

}  // namespace

void DisplayHitTest::Install() { DisplayList::s_hooks.shapeHitTest = TopmostByShape; }

void DisplayHitTest::Uninstall() { DisplayList::s_hooks.shapeHitTest = nullptr; }
