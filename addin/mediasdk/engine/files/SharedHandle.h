#pragma once

#include <cstdint>

#include "mediasdk/kernel/Sync.h"

namespace mediasdk {

// A counted reference to an object with a separately allocated count, changed with the kernel's
// locked steps; the last release deletes the object and the count.
template <typename T>
class SharedHandle {
public:
    SharedHandle() = default;
    explicit SharedHandle(T* object) : m_object(object) {
        if (object != nullptr) m_count = new int32_t(1);
    }
    SharedHandle(const SharedHandle& other) : m_object(other.m_object), m_count(other.m_count) {
        if (m_count != nullptr) kernel::atomicIncrement(m_count);
    }
    // A handle to a base of the object (a read-only view), sharing the object's count.
    template <typename U>
    SharedHandle(const SharedHandle<U>& other) : m_object(other.m_object), m_count(other.m_count) {
        if (m_count != nullptr) kernel::atomicIncrement(m_count);
    }
    SharedHandle& operator=(const SharedHandle& other) {
        if (this == &other) return *this;
        if (other.m_count != nullptr) kernel::atomicIncrement(other.m_count);
        drop();
        m_object = other.m_object;
        m_count = other.m_count;
        return *this;
    }
    ~SharedHandle() { drop(); }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    int32_t useCount() const { return m_count != nullptr ? *m_count : 0; }

private:
    template <typename U>
    friend class SharedHandle;
    void drop() {
        if (m_count != nullptr && kernel::atomicDecrement(m_count) == 0) {
            delete m_object;
            delete m_count;
        }
        m_object = nullptr;
        m_count = nullptr;
    }
    T* m_object = nullptr;
    int32_t* m_count = nullptr;
};

}  // namespace mediasdk
