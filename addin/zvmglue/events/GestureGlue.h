#pragma once
// The gesture events' native parts: the local coordinates they carry and their conversion to the
// stage through the target's display object.

#include "vm/core/ClassClosure.h"
#include "zvmglue/events/EventDispatcherGlue.h"

// The native object of every gesture event: the subclasses carry script fields only (a native
// part of their own would lie under the base class's script fields), so the press-and-tap
// event's tap point lives here too.
class GestureEventObject final : public EventObject {
public:
    GestureEventObject(VTable* vtable, ZvmObject* delegate) : EventObject(vtable, delegate) {}
    double localX = 0;
    double localY = 0;
    double tapLocalX = 0;
    double tapLocalY = 0;
};

class GestureEventClass final : public ClassClosure {
public:
    explicit GestureEventClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// The stage coordinate of a point local to the target, in whole twips; 0 when the target is no
// interactive object.
double GestureStageCoordinate(ZvmObject* event, double localX, double localY, bool wantY);
