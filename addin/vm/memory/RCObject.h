#pragma once
// Reference-counted collected objects. Counts cover references from collected objects and
// counted fields only; stack references are found by the reap's stack scan, which pins.

#include "vm/memory/GCObject.h"

#include <cstdint>

namespace zvm {

class RCObject : public GCTraceableObject {
public:
    enum CountBits : uint32_t {
        kCountMask = 0xFF,
        kIndexShift = 8,
        kIndexMask = 0x0FFFFF00,
        kKeepBit = 0x10000000,
        kPinned = 0x20000000,
        kSticky = 0x40000000,
        kInZCT = 0x80000000,
        kStickyCount = 255,
        kRemoveMask = 0x700000FF,
        kEnterMask = 0x500000FF,
    };

    static void* operator new(size_t size, GC* gc, int flags = 0) {
        return gc->alloc(size, flags | kGCContainsPointers | kGCFinalize | kGCReferenceCounted | kGCExactTrace);
    }
    static void operator delete(void* object, GC* gc, int) { gc->free(object); }
    static void operator delete(void*) {}

    RCObject();
    ~RCObject() override;

    void incrementRef();
    void decrementRef();
    uint32_t refCount() const { return (composite & kCountMask) - 1; }
    bool isSticky() const { return (composite & kSticky) != 0; }
    bool inZCT() const { return (composite & kInZCT) != 0; }
    bool isPinned() const { return (composite & kPinned) != 0; }
    uint32_t zctIndex() const { return (composite & kIndexMask) >> kIndexShift; }

    uint32_t composite = 1;
};

// A counted pointer field: stores run the barrier and keep the counts.
template <class T>
class RCMember {
public:
    RCMember() = default;
    RCMember(const RCMember&) = delete;
    RCMember& operator=(const RCMember& other) {
        set(other.m_value);
        return *this;
    }
    RCMember& operator=(T* value) {
        set(value);
        return *this;
    }
    ~RCMember() { GC::clearRCSlot(reinterpret_cast<void**>(&m_value)); }
    T* get() const { return m_value; }
    T* operator->() const { return m_value; }
    operator T*() const { return m_value; }
    void gcTrace(GC* gc) const { gc->markItem(m_value); }

private:
    void set(T* value) { GC::writeBarrierRCSlot(reinterpret_cast<void**>(&m_value), value); }
    T* m_value = nullptr;
};

template <class T>
inline void gcTraceField(GC* gc, const RCMember<T>& member) {
    member.gcTrace(gc);
}

}  // namespace zvm
