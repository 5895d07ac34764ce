#pragma once
// Bases of collected objects and the barrier-carrying pointer field.
//
// Every collected object derives from the base of its kind and is allocated with its flags:
//   GCObject            leaf or conservatively scanned, no destructor;
//   GCFinalizedObject   its destructor runs in the sweep (conservatively scanned);
//   GCTraceableObject   exactly traced and finalized: gcTrace marks every field;
// Stores into collected objects go through GCMember (or RCMember), never as a raw store.
// Exactly traced classes declare their fields through ZVM_GC_FIELDS so that the trace covers
// every field the class declares.

#include "vm/memory/GC.h"

#include <cstddef>
#include <new>

namespace zvm {

// clang-format off
class GCObject {
public:
    static void* operator new(size_t size, GC* gc, int flags = 0) { return gc->alloc(size, flags | kGCContainsPointers); }
    static void operator delete(void* object, GC* gc, int) { gc->free(object); }
    static void operator delete(void*) {}
    static void* operator new(size_t) = delete;
};
// clang-format on

class GCFinalizedObject {
public:
    static void* operator new(size_t size, GC* gc, int flags = 0) {
        return gc->alloc(size, flags | kGCContainsPointers | kGCFinalize);
    }
    static void operator delete(void* object, GC* gc, int) { gc->free(object); }
    static void operator delete(void*) {}
    static void* operator new(size_t) = delete;
    virtual ~GCFinalizedObject() = default;
};

class GCTraceableObject : public GCFinalizedObject {
public:
    static void* operator new(size_t size, GC* gc, int flags = 0) {
        return gc->alloc(size, flags | kGCContainsPointers | kGCFinalize | kGCExactTrace);
    }
    static void operator delete(void* object, GC* gc, int) { gc->free(object); }
    static void operator delete(void*) {}
    // Marks this object's fields; returns true when more work remains for cursor + 1.
    virtual bool gcTrace(GC*, size_t) { return false; }
};

// A pointer field of a collected object: every store runs the write barrier.
template <class T>
class GCMember {
public:
    GCMember() = default;
    GCMember(const GCMember&) = delete;
    GCMember& operator=(const GCMember& other) {
        set(other.m_value);
        return *this;
    }
    GCMember& operator=(T* value) {
        set(value);
        return *this;
    }
    T* get() const { return m_value; }
    T* operator->() const { return m_value; }
    operator T*() const { return m_value; }
    void gcTrace(GC* gc) const { gc->markItem(m_value); }
    // For tests of the barrier only: a store the collector does not see.
    void storeWithoutBarrierForTesting(T* value) { m_value = value; }

private:
    void set(T* value) {
        if (value != nullptr) {
            GC::writeBarrierSlot(reinterpret_cast<void**>(&m_value), value);
        } else {
            m_value = nullptr;
        }
    }
    T* m_value = nullptr;
};

// Plain data of an exactly traced class: nothing to trace.
template <class T>
inline void gcTraceField(GC*, const T&) {}
template <class T>
inline void gcTraceField(GC* gc, const GCMember<T>& member) {
    member.gcTrace(gc);
}

}  // namespace zvm

// clang-format off
// ZVM_GC_FIELDS(Base, FIELDS) declares the fields of FIELDS(F), an X-macro of F(type, name), and
// the trace that marks all of them after the base's fields.
#define ZVM_GC_DECLARE_FIELD(type, name) type name;
#define ZVM_GC_TRACE_FIELD(type, name) ::zvm::gcTraceField(gc, name);
#define ZVM_GC_FIELDS(Base, FIELDS)                                   \
    FIELDS(ZVM_GC_DECLARE_FIELD)                                      \
    bool gcTrace(::zvm::GC* gc, size_t cursor) override {             \
        Base::gcTrace(gc, cursor);                                    \
        FIELDS(ZVM_GC_TRACE_FIELD)                                    \
        return false;                                                 \
    }
// clang-format on
