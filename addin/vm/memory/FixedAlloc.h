#pragma once
// Items of one fixed size carved from single 4096-byte heap pages with a 64-byte header. The
// locked variant guards itself and drops its lock around every call into the page heap. Freed
// items keep their contents past the free-list link (poisoned under AddressSanitizer); kZero
// asks for a zeroed item.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zvm {

class GCHeap;
class FixedAlloc;

struct FixedBlock {
    void* firstFree;
    char* nextItem;
    FixedBlock* next;
    FixedBlock* prev;
    uint16_t numAlloc;
    uint16_t size;
    FixedBlock* nextFree;
    FixedBlock* prevFree;
    FixedAlloc* alloc;
};

// The lock of one size class. It is held for a few dozen instructions and dropped around page
// heap calls, so an uncontended lock and unlock cost one exchange and one store; a waiter spins
// briefly, then yields so that a preempted holder can run.
class FixedAllocLock {
public:
    void lock() {
        while (held_.exchange(true, std::memory_order_acquire)) {
            for (int spins = 0; held_.load(std::memory_order_relaxed); ++spins) {
                if (spins < kSpinsBeforeYield) {
                    __builtin_ia32_pause();
                } else {
                    std::this_thread::yield();
                }
            }
        }
    }
    bool try_lock() { return !held_.load(std::memory_order_relaxed) && !held_.exchange(true, std::memory_order_acquire); }
    void unlock() { held_.store(false, std::memory_order_release); }

private:
    static constexpr int kSpinsBeforeYield = 64;
    std::atomic<bool> held_{false};
};

class FixedAlloc {
public:
    static constexpr size_t kBlockSize = 4096;
    static constexpr size_t kHeaderSize = 64;
    enum Flags : int { kZero = 1, kMayFail = 2 };

    FixedAlloc() = default;
    FixedAlloc(uint32_t itemSize, GCHeap* heap, int partition, bool locked = false);
    void init(uint32_t itemSize, GCHeap* heap, int partition, bool locked);
    void destroy();

    void* alloc(int flags = 0);
    static void free(void* item);
    static FixedBlock* blockOf(const void* item) {
        return reinterpret_cast<FixedBlock*>(reinterpret_cast<uintptr_t>(item) & ~(kBlockSize - 1));
    }

    uint32_t itemSize() const { return itemSize_; }
    uint32_t itemsPerBlock() const { return itemsPerBlock_; }
    uint64_t blockCount() const { return blockCount_; }
    FixedBlock* firstBlock() const { return firstBlock_; }
    FixedBlock* firstFree() const { return firstFree_; }
    FixedAllocLock& lock() { return lock_; }
    bool locked() const { return locked_; }
    // Bytes of allocated items.
    size_t usage() const;

private:
    friend class FixedMalloc;
    void createChunk(bool mayFail);
    void freeChunk(FixedBlock* block);
    void freeLocked(FixedBlock* block, void* item);
    static void checkFreeLinks(const FixedBlock* block);

    GCHeap* heap_ = nullptr;
    int partition_ = 0;
    uint32_t itemsPerBlock_ = 0;
    uint32_t itemSize_ = 0;
    FixedBlock* firstBlock_ = nullptr;
    FixedBlock* lastBlock_ = nullptr;
    FixedBlock* firstFree_ = nullptr;
    uint64_t blockCount_ = 0;
    bool locked_ = false;
    FixedAllocLock lock_;
};

}  // namespace zvm
