#pragma once
// A lock that knows whether the calling thread holds it, so that the out-of-memory abort can
// release it whether it came from inside an allocation or not.

#include <atomic>
#include <mutex>
#include <thread>

namespace zvm {

class HeapLock {
public:
    void lock() {
        m_mutex.lock();
        m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    void unlock() {
        m_owner.store(std::thread::id(), std::memory_order_relaxed);
        m_mutex.unlock();
    }
    bool try_lock() {
        if (!m_mutex.try_lock()) {
            return false;
        }
        m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
        return true;
    }
    bool heldByCurrentThread() const { return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

private:
    std::mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
};

// Releases a held lock for a scope (callbacks never run under the heap lock).
class HeapUnlockScope {
public:
    explicit HeapUnlockScope(HeapLock& lock) : m_lock(lock) { m_lock.unlock(); }
    ~HeapUnlockScope() { m_lock.lock(); }
    HeapUnlockScope(const HeapUnlockScope&) = delete;
    HeapUnlockScope& operator=(const HeapUnlockScope&) = delete;

private:
    HeapLock& m_lock;
};

}  // namespace zvm
