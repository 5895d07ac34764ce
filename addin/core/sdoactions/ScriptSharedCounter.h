#pragma once

#include <atomic>
#include <cstdint>

// The one counter of an object that counts for other threads: every read and write takes its spin
// lock.
class ScriptSharedCounter {
public:
    uint32_t Get() const {
        Lock();
        const uint32_t value = m_value;
        m_lock.clear(std::memory_order_release);
        return value;
    }
    void Set(uint32_t value) {
        Lock();
        m_value = value;
        m_lock.clear(std::memory_order_release);
    }

private:
    void Lock() const {
        while (m_lock.test_and_set(std::memory_order_acquire)) {
        }
    }
    mutable std::atomic_flag m_lock;
    uint32_t m_value = 0;
};
