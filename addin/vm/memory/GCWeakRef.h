#pragma once
// A weak reference: an 8-byte pointer-free collected object whose referent becomes null when it
// dies. At most one exists per object (GC::getWeakRef).

#include "vm/memory/GC.h"

namespace zvm {

class GCWeakRef {
public:
    // Inline outside a sweep, which is nearly always: the VM reads its signatures and bindings
    // through weak references on every call and property access.
    void* get() {
        void* referent = m_referent;
        if (referent != nullptr && GC::GetGC(referent)->isSweeping()) return getWhileSweeping();
        return referent;
    }
    const void* peek() const { return m_referent; }

private:
    friend class GC;
    // During the presweep a referent the marking did not reach is marked again (queued), so
    // that what a finalizer reads through it survives this cycle.
    void* getWhileSweeping();
    void* m_referent = nullptr;
};

}  // namespace zvm
