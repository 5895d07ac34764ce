#pragma once
// Objects shared between isolates live outside every collected heap and are counted atomically:
// whichever thread drops the last reference destroys the object. They come from the system
// allocator, so no collector ever sees them.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "vm/memory/SystemAlloc.h"

class FixedHeapRCObject {
public:
    FixedHeapRCObject() = default;
    FixedHeapRCObject(const FixedHeapRCObject&) = delete;
    FixedHeapRCObject& operator=(const FixedHeapRCObject&) = delete;

    // Called when the count drops to 0; every subclass deletes itself.
    virtual void destroy() = 0;

    int32_t incRef() { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t decRef() {
        const int32_t count = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 0) destroy();
        return count;
    }
    int32_t refCount() const { return m_count.load(std::memory_order_relaxed); }

    static void* operator new(size_t size) { return zvm::systemAlloc(size); }
    static void operator delete(void* memory) { zvm::systemFree(memory); }

protected:
    virtual ~FixedHeapRCObject() = default;

private:
    std::atomic<int32_t> m_count{0};
};

// A counted reference: a new referent is counted before the old one is released, so assigning a
// reference to itself never destroys it.
template <class T>
class FixedHeapRef {
public:
    FixedHeapRef() = default;
    explicit FixedHeapRef(T* object) { assign(object); }
    FixedHeapRef(const FixedHeapRef& other) { assign(other.m_object); }
    FixedHeapRef& operator=(const FixedHeapRef& other) {
        assign(other.m_object);
        return *this;
    }
    FixedHeapRef& operator=(T* object) {
        assign(object);
        return *this;
    }
    ~FixedHeapRef() { clear(); }

    void clear() {
        T* old = m_object;
        m_object = nullptr;
        if (old != nullptr) old->decRef();
    }
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    void assign(T* object) {
        if (object != nullptr) object->incRef();
        T* old = m_object;
        m_object = object;
        if (old != nullptr) old->decRef();
    }

    T* m_object = nullptr;
};
