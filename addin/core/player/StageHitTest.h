#pragma once

#include <cstdint>

#include "core/GeomMatrix.h"

class DisplayList;
class SObject;

// What mouse routing asks of the display list's hit testing. The display list's own hit test
// (with its one-entry cache, the stage rectangle and the suspended view) replaces BoundsHitTest
// once it lands; the router only holds this interface.
class StageHitTest {
public:
    virtual ~StageHitTest() = default;
    // The topmost object under the stage point (twips), or null.
    virtual SObject* HitTestPoint(DisplayList* display, int32_t x, int32_t y) = 0;
    // The object whose context menu a right click at the point opens, or null.
    virtual SObject* ContextMenuTarget(DisplayList* display, int32_t x, int32_t y) {
        return HitTestPoint(display, x, y);
    }
    // A text field converted from static text: a hit on it raises nothing.
    virtual bool IsStaticTextField(SObject* /*object*/) { return false; }
    virtual bool TracksAsMenu(SObject* /*object*/) { return false; }
    // The object or one of its ancestors below the stage root is a script Sprite in button mode.
    virtual bool InButtonModeSprite(SObject* /*object*/) { return false; }
    // Whether a script object bound to the object asks for the pointing hand: false when none is
    // bound, and the legacy "useHandCursor" property decides.
    virtual bool ScriptHandCursor(SObject* /*object*/, bool* /*hand*/) { return false; }
    // The object is still in the display list: the router's references are weak.
    virtual bool IsLive(DisplayList* display, SObject* object);
    // The whole tree without the cache (dragging's drop target).
    virtual SObject* FindObjectAtPoint(DisplayList* display, int32_t x, int32_t y) {
        return HitTestPoint(display, x, y);
    }
    // The same, but the innermost object hit rather than the clip holding it (a script drag's
    // drop target).
    virtual SObject* FindInnermostAtPoint(DisplayList* display, int32_t x, int32_t y) {
        return FindObjectAtPoint(display, x, y);
    }
    // Movie twips to view pixels; the identity until the display list keeps its camera.
    virtual void GetStageMatrix(DisplayList* /*display*/, GeomMatrix* out) { GeomMatrix::SetIdentity(out, nullptr); }
    // The dragged object's drop target: the legacy slash path (empty when none) and the object.
    virtual void SetDropTarget(SObject* /*dragged*/, const char* /*path*/, SObject* /*under*/) {}
};

// Stand-in hit test: the innermost visible object with a character whose stage bounds hold the
// point, topmost first; a hit inside a sprite gives the sprite (its timeline's root).
class BoundsHitTest : public StageHitTest {
public:
    SObject* HitTestPoint(DisplayList* display, int32_t x, int32_t y) override;
};
