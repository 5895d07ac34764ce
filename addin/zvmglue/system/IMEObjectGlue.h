#pragma once
// The input method's script object: System.ime's event dispatcher, of a native class of its own
// so that the player can tell it from other dispatchers.

#include "zvmglue/events/EventDispatcherGlue.h"

class IMEObject final : public EventDispatcherObject {
public:
    IMEObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}
};

class IMEClass final : public ClassClosure {
public:
    explicit IMEClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
