#pragma once
// What tests and fuzz targets of the verifier share: objects held across collections, a run of
// code inside an exception frame, and a file decoded the way the loader does.

#include <csetjmp>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "vm/core/Atom.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/memory/GCRoot.h"
#include "vm/memory/RCObject.h"

class AbcPool;
class Domain;
class MethodInfo;
class ZvmCore;

// Objects kept alive for as long as the holder lives; a counted one with a reference of its own.
class HeldObjects : public zvm::GCRoot {
public:
    explicit HeldObjects(zvm::GC* gc) : zvm::GCRoot(gc, zvm::GCExactRoot{}) {}
    ~HeldObjects() override;
    template <class T>
    T* hold(T* object) {
        if (object == nullptr) return object;
        if constexpr (std::is_base_of_v<zvm::RCObject, T>) {
            object->incrementRef();
            m_counted.push_back(object);
        }
        m_objects.push_back(object);
        return object;
    }
    // A pointer atom's object.
    Atom holdAtom(Atom atom);
    bool trace(zvm::GC* gc, size_t) override;

private:
    std::vector<const void*> m_objects;
    std::vector<zvm::RCObject*> m_counted;
};

// Runs body inside an exception frame: true when it returned, false when a script error
// unwound it. The body keeps to what may live across a long jump.
template <class F>
bool runInFrame(ZvmCore* core, F&& body) {
    ExceptionFrame frame;
    frame.beginTry(core);
    if (setjmp(frame.jumpBuffer) == 0) {
        body();
        frame.endTry();
        return true;
    }
    frame.beginCatch();
    return false;
}

// The file decoded into domain, or null when the loader refuses it.
AbcPool* decodeFile(ZvmCore* core, const std::vector<uint8_t>& bytes, Domain* domain);

// The file decoded over the small builtin library (in domains of its own, held by held), and its
// first script's initializer with the signature resolved; null when either is refused.
MethodInfo* loadScriptInitializer(ZvmCore* core, HeldObjects& held, const std::vector<uint8_t>& bytes);
