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
        mutex_.lock();
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    void unlock() {
        owner_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
    }
    bool try_lock() {
        if (!mutex_.try_lock()) {
            return false;
        }
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        return true;
    }
    bool heldByCurrentThread() const {
        return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
};

// Releases a held lock for a scope (callbacks never run under the heap lock).
class HeapUnlockScope {
public:
    explicit HeapUnlockScope(HeapLock& lock) : lock_(lock) { lock_.unlock(); }
    ~HeapUnlockScope() { lock_.lock(); }
    HeapUnlockScope(const HeapUnlockScope&) = delete;
    HeapUnlockScope& operator=(const HeapUnlockScope&) = delete;

private:
    HeapLock& lock_;
};

}  // namespace zvm
