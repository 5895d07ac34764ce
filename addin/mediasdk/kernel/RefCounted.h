#pragma once

#include <cstdint>

#include "mediasdk/kernel/Sync.h"

// The SDK's counted objects: the count comes first and changes with the kernel's locked steps;
// the last release calls destroy, which deletes the object unless a class says otherwise.
namespace mediasdk::kernel {

class RefCounted {
public:
    virtual ~RefCounted() = default;
    virtual void destroy() { delete this; }

    int32_t addRef() { return atomicIncrement(&m_refCount); }
    int32_t release() {
        const int32_t left = atomicDecrement(&m_refCount);
        if (left == 0) destroy();
        return left;
    }
    int32_t refCount() const { return m_refCount; }

protected:
    explicit RefCounted(int32_t initialCount = 0) : m_refCount(initialCount) {}
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

private:
    int32_t m_refCount;
};

// Holds one reference on an object with addRef and release (null allowed).
template <typename T>
class RefCountPtr {
public:
    RefCountPtr() = default;
    explicit RefCountPtr(T* object) : m_object(object) {
        if (m_object != nullptr) m_object->addRef();
    }
    RefCountPtr(const RefCountPtr& other) : RefCountPtr(other.m_object) {}
    RefCountPtr& operator=(const RefCountPtr& other) {
        reset(other.m_object);
        return *this;
    }
    ~RefCountPtr() { reset(nullptr); }

    void reset(T* object) {
        if (object != nullptr) object->addRef();
        T* old = m_object;
        m_object = object;
        if (old != nullptr) old->release();
    }
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

}  // namespace mediasdk::kernel
