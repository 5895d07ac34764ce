#pragma once
// Small pieces the VM's test fixtures share: collected objects kept as exact roots, and the atom
// a call threw through the engine's exception frames.

#include <csetjmp>
#include <cstddef>
#include <vector>

#include "vm/core/Atom.h"
#include "vm/core/Exception.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/ZvmCore.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCRoot.h"

// Every object pushed stays marked while the root lives.
struct TestRoots : zvm::GCRoot {
    explicit TestRoots(zvm::GC* gc) : zvm::GCRoot(gc, zvm::GCExactRoot{}) {}
    bool trace(zvm::GC* gc, size_t) override {
        for (void* o : objects) gc->markItem(o);
        return false;
    }
    std::vector<void*> objects;
};

// The atom the body threw, or the empty atom when it returned. The body holds no C++ object with
// a destructor across a throw (errors unwind by long jump).
template <class F>
Atom thrownAtom(ZvmCore* core, F&& body) {
    static Atom result;
    result = kEmptyAtom;
    ExceptionFrame frame;
    frame.beginTry(core);
    if (setjmp(frame.jumpBuffer) == 0) {
        body();
        frame.endTry();
        return result;
    }
    frame.beginCatch();
    result = core->pendingException()->value();
    return result;
}
