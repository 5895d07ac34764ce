#pragma once
// Memory outside the collected heap that the collector scans (conservatively, or exactly through
// trace), and hooks that run around sweeps and reaps.

#include "vm/memory/GCMarkStack.h"

#include <cstddef>
#include <cstdint>

namespace zvm {

class GC;
class RCObject;

struct GCExactRoot {};

class GCRoot {
public:
    enum Flags : uint64_t { kStackMemory = 1, kExact = 2, kFlagMask = 3 };

    // Scans [start, start + size) conservatively.
    GCRoot(GC* gc, const void* start, size_t size);
    // Scans the fixed-size block that holds this root (an object of the object slice that
    // embeds it, made with newFixedObject).
    explicit GCRoot(GC* gc);
    // Exact root: trace(gc, cursor) marks what it holds.
    GCRoot(GC* gc, GCExactRoot);
    virtual ~GCRoot();
    GCRoot(const GCRoot&) = delete;
    GCRoot& operator=(const GCRoot&) = delete;

    virtual bool trace(GC*, size_t) { return false; }
    virtual size_t size() const { return m_sizeField & ~kFlagMask; }

    void set(const void* start, size_t size);
    void clearMarkStackItem();
    // The collector going away drops the root: range cleared, collector forgotten, so that the
    // root's own end later touches nothing.
    void detachFromCollector() {
        m_start = nullptr;
        m_sizeField &= kFlagMask;
        m_gc = nullptr;
    }
    bool isExact() const { return (m_sizeField & kExact) != 0; }
    bool isStackMemory() const { return (m_sizeField & kStackMemory) != 0; }
    const void* start() const { return m_start; }
    GC* gc() const { return m_gc; }

    GCRoot* next = nullptr;
    GCRoot* prev = nullptr;
    GCWorkItem* markStackItem = nullptr;

protected:
    GCRoot(GC* gc, const void* start, size_t size, uint64_t flags);

private:
    GC* m_gc;
    const void* m_start;
    uint64_t m_sizeField;
};

// A root whose range changes; scanned in the final pass together with the thread stack.
class StackMemory : public GCRoot {
public:
    StackMemory(GC* gc, const void* start, size_t size);
};

class GCCallback {
public:
    explicit GCCallback(GC* gc);
    virtual ~GCCallback();
    GCCallback(const GCCallback&) = delete;
    GCCallback& operator=(const GCCallback&) = delete;

    virtual void presweep() {}
    virtual void postsweep() {}
    virtual void prereap() {}
    virtual void postreap() {}
    virtual void prereap(RCObject*) {}

    GC* gc() const { return m_gc; }
    GCCallback* next = nullptr;
    GCCallback* prev = nullptr;

private:
    GC* m_gc;
};

}  // namespace zvm
