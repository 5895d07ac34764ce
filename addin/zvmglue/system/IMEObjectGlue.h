#pragma once
// The input method's script object: System.ime's event dispatcher, of a native class of its own
// so that the player can tell it from other dispatchers.

#include <string>

#include "zvmglue/events/EventDispatcherGlue.h"

class IMEObject final : public EventDispatcherObject {
public:
    IMEObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}
};

class IMEClass final : public ClassClosure {
public:
    explicit IMEClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    // Every IME object made becomes its toplevel's, where the player's IME events go.
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

namespace zvmglue {

// A finished composition as "imeComposition" on the IME object of the host's player toplevel;
// false without one, or when nobody heard it.
bool DeliverImeComposition(PlayerZvmCore* host, const std::u16string& text);

}  // namespace zvmglue
