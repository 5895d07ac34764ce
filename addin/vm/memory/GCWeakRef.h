#pragma once
// A weak reference: an 8-byte pointer-free collected object whose referent becomes null when it
// dies. At most one exists per object (GC::getWeakRef).

namespace zvm {

class GCWeakRef {
public:
    void* get();
    const void* peek() const { return m_referent; }

private:
    friend class GC;
    void* m_referent = nullptr;
};

}  // namespace zvm
