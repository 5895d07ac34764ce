#pragma once

#include <cstdint>
#include <vector>

#include "core/SPOINT.h"
#include "core/player/StageHitTest.h"
#include "core/sdisplay/DisplayScriptHooks.h"
#include "core/sdisplay/RenderState.h"

class DisplayList;
class SObject;

// Which display objects lie under a point (supersampled device units), by their shapes' edges:
// clip layers hide what they clip where they miss, masks hide the object they mask, and both
// walks visit children bottom to top so that the topmost object found wins.
class DisplayHitTest : public StageHitTest {
public:
    static constexpr int32_t kMaxNesting = 256;

    // The mouse target: a button whose hit state holds the point, a clip with mouse handlers whose
    // subtree does, or what an object bound to a script object lets take the pointer (itself, the
    // child under the point, nothing); the last found (topmost) is written to *hit. For the
    // context menu (contextMenu) a legacy clip is a target itself, handlers or not, unless
    // something inside it is.
    static void HitTestMouse(SObject* object, SObject** hit, const RenderState& parentState, const SPOINT& point,
                             bool maskMode, int32_t nesting, bool contextMenu = false);
    // The state an object's parent draws it under on a stage whose matrix is given (script-made
    // parents have no list of their own, so their matrix is found through their ancestors).
    static RenderState ParentStateOnStage(const SObject* object, const GeomMatrix& stage);
    // Every object whose own shape holds the point, bottom to top, into found (when given); the
    // last into *hit.
    static void CollectObjectsUnderPoint(SObject* object, SObject** hit, const RenderState& parentState,
                                         const SPOINT& point, bool includeInvisible, bool maskMode,
                                         std::vector<SObject*>* found, int32_t nesting);
    // The object's own shape (state: its own, the matrix included) holds the point. In mask mode
    // only an object with mouse handlers is hit, anywhere inside its subtree.
    static bool HitTestShape(SObject* object, const RenderState& state, const SPOINT& point, bool maskMode);
    // A clip layer or mask (parentState: its parent's) as a bracket: the next sibling to visit
    // (its own next sibling when the point is inside, else the first beyond its clip depth); in
    // inside mode the clip layer itself when the point is inside, else null.
    static SObject* HitTestClip(SObject* clipLayer, const RenderState& parentState, const SPOINT& point,
                                bool insideMode);
    // Whether the object takes mouse input through its clip actions, or, inside HitTestPoint,
    // through handlers its script set (the player's HasMouseHandlers, asked before the walk).
    static bool HasMouseHandlers(const SObject* object);
    // The parent is a button: a timeline's button character or a script button.
    static bool IsInsideButton(const SObject* object);
    // An ancestor below the stage root is a Sprite in button mode; the walk ends at the root or at
    // an ancestor flagged kEndsButtonModeWalk.
    static bool HasButtonModeAncestor(const SObject* object);

    // The bindings' facts of a node's script object (DisplayScriptHooks::scriptMouseFacts).
    using ScriptMouseFacts = ::ScriptMouseFacts;

    // StageHitTest: stage points in twips.
    SObject* HitTestPoint(DisplayList* display, int32_t x, int32_t y) override;
    // What a right click at the point opens the context menu of: the innermost legacy clip under
    // it (or the button or text field inside it), else what HitTestPoint finds.
    SObject* ContextMenuTarget(DisplayList* display, int32_t x, int32_t y) override;
    // The innermost movie clip (or object outside any clip) whose shapes hold the point.
    SObject* FindObjectAtPoint(DisplayList* display, int32_t x, int32_t y) override;
    SObject* FindInnermostAtPoint(DisplayList* display, int32_t x, int32_t y) override;
    bool TracksAsMenu(SObject* object) override;
    bool ScriptHandCursor(SObject* object, bool* hand) override;
    bool InButtonModeSprite(SObject* object) override;
    // Makes DisplayList::HitTestPoint and FindObjectAtPoint hit by shape (the topmost object whose
    // shape holds the point) for every display list; Uninstall puts the bounds test back.
    static void Install();
    static void Uninstall();

private:
    static SObject* Walk(DisplayList* display, int32_t x, int32_t y, bool contextMenu);
    static SPOINT DevicePoint(DisplayList* display, int32_t x, int32_t y);
    static void RootState(DisplayList* display, RenderState* out);
};
