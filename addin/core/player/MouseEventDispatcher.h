#pragma once

#include <cstdint>

class SecurityContext;
class SObject;
class ZorvelString;

// What mouse routing (and the window's file drags) asks of the script bindings' event classes: the script object of a
// display object, its ancestor chain up to the stage, and the dispatch of one mouse event. The bindings implement it
// when they land; script objects are opaque here.
class MouseEventDispatcher {
public:
    static constexpr int32_t kMaxChain = 256;

    virtual ~MouseEventDispatcher() = default;
    virtual const void* GetScriptObject(SObject* object) = 0;
    // Innermost first: the object itself, then its parents toward the stage; at most kMaxChain.
    virtual int32_t BuildAncestorChain(const void* scriptObject, const void** out) = 0;
    virtual bool FindStage(const void* scriptObject) = 0;
    virtual bool DoubleClickEnabled(const void* scriptObject) = 0;
    // True when a listener received the event. With movement, x and y are also the event's
    // movement (a move of a locked pointer); without, its movement is 0.
    virtual bool DispatchMouseEvent(const void* scriptObject, const char* name, bool bubbles, const void* related,
                                    int32_t x, int32_t y, bool movement) = 0;
    // "mouseWheel" (bubbling) with the wheel's delta at the stage point (twips); true when a
    // listener received it.
    virtual bool DispatchWheelEvent(const void* /*scriptObject*/, int32_t /*delta*/, int32_t /*x*/, int32_t /*y*/) {
        return false;
    }
    virtual int32_t GetDoubleClickTime() { return kDefaultDoubleClickMs; }
    // The script object has a security context that may reach the root movie's (full check).
    virtual bool CanAccessRoot(const void* scriptObject) = 0;
    // An edit-text object that takes no secondary-button events.
    virtual bool RefusesSecondaryButtons(SObject* /*object*/) { return false; }
    // The security context the script object's code runs in; null for none.
    virtual SecurityContext* GetScriptSecurityContext(const void* /*scriptObject*/) { return nullptr; }
    // A file drag event ("dragFileOver", "dragFileOut", "dragFileDrop") at the stage point
    // (twips), with the dragged paths (UTF-8) when files is given. True when the default was
    // prevented.
    virtual bool DispatchDragDropEvent(const void* /*scriptObject*/, const char* /*type*/, bool /*bubbles*/,
                                       bool /*cancelable*/, const ZorvelString* /*files*/, int32_t /*count*/,
                                       int32_t /*x*/, int32_t /*y*/) {
        return false;
    }

private:
    static constexpr int32_t kDefaultDoubleClickMs = 500;
};
