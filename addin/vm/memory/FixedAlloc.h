#pragma once
// Items of one fixed size carved from single 4096-byte heap pages with a 64-byte header. The
// locked variant guards itself and drops its lock around every call into the page heap. A freed
// item is zeroed past its free-list link (and poisoned under AddressSanitizer), so what it held
// does not outlive it; kZero asks for a zeroed item.

#include "vm/memory/AsanPoison.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
    // The thread cache that allocates from this block without the class lock (0: none). Only
    // that thread changes the block's items and free links; it takes and gives up a block under
    // the class lock.
    std::atomic<uint32_t> owner;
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
        while (m_held.exchange(true, std::memory_order_acquire)) {
            for (int spins = 0; m_held.load(std::memory_order_relaxed); ++spins) {
                if (spins < kSpinsBeforeYield) {
                    __builtin_ia32_pause();
                } else {
                    std::this_thread::yield();
                }
            }
        }
    }
    bool try_lock() {
        return !m_held.load(std::memory_order_relaxed) && !m_held.exchange(true, std::memory_order_acquire);
    }
    void unlock() { m_held.store(false, std::memory_order_release); }

private:
    static constexpr int kSpinsBeforeYield = 64;
    std::atomic<bool> m_held{false};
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

    uint32_t itemSize() const { return m_itemSize; }
    uint32_t itemsPerBlock() const { return m_itemsPerBlock; }
    uint64_t blockCount() const { return m_blockCount; }
    FixedBlock* firstBlock() const { return m_firstBlock; }
    FixedBlock* firstFree() const { return m_firstFree; }
    FixedAllocLock& lock() { return m_lock; }
    // Taking and putting back one item of a block, for the allocator and for a thread that owns
    // the block. putItem answers the items still allocated.
    static void* takeItem(FixedBlock* block, uint32_t itemSize, uint32_t itemsPerBlock);
    // The same from the header alone: the block fills when its next new item would pass the page.
    static void* takeOwnedItem(FixedBlock* block);
    static uint32_t putItem(FixedBlock* block, void* item, uint32_t itemSize);
    static uint16_t allocated(const FixedBlock* block) {
        return std::atomic_ref<uint16_t>(const_cast<uint16_t&>(block->numAlloc)).load(std::memory_order_relaxed);
    }
    bool locked() const { return m_locked; }
    // Bytes of allocated items.
    size_t usage() const;

private:
    friend class FixedMalloc;
    void createChunk(bool mayFail);
    void freeChunk(FixedBlock* block);
    void freeLocked(FixedBlock* block, void* item);
    // The head of firstFree, unlinked (firstFree must not be empty); and a block pushed on it.
    FixedBlock* popFreeBlock();
    void pushFreeBlock(FixedBlock* block);
    static void checkFreeLinks(const FixedBlock* block);

    GCHeap* m_heap = nullptr;
    int m_partition = 0;
    uint32_t m_itemsPerBlock = 0;
    uint32_t m_itemSize = 0;
    FixedBlock* m_firstBlock = nullptr;
    FixedBlock* m_lastBlock = nullptr;
    FixedBlock* m_firstFree = nullptr;
    uint64_t m_blockCount = 0;
    bool m_locked = false;
    FixedAllocLock m_lock;
    // Where FixedMalloc keeps this class in its thread caches (-1: not a slice's class).
    int8_t m_cacheSlice = -1;
    uint8_t m_cacheClass = 0;
};

static_assert(sizeof(FixedBlock) <= FixedAlloc::kHeaderSize);

inline void* FixedAlloc::takeItem(FixedBlock* block, uint32_t itemSize, uint32_t itemsPerBlock) {
    // Stored, not incremented: one thread at a time changes a block; the atomic store lets
    // usage() read the count of a block that a thread owns.
    uint16_t count = static_cast<uint16_t>(block->numAlloc + 1);
    std::atomic_ref<uint16_t>(block->numAlloc).store(count, std::memory_order_relaxed);
    void* item = nullptr;
    if (block->firstFree != nullptr) {
        item = block->firstFree;
        unpoisonMemory(item, itemSize);
        block->firstFree = *static_cast<void**>(item);
        *static_cast<void**>(item) = nullptr;
    } else {
        item = block->nextItem;
        unpoisonMemory(item, itemSize);
        block->nextItem = count == itemsPerBlock ? nullptr : block->nextItem + itemSize;
    }
    return item;
}

inline void* FixedAlloc::takeOwnedItem(FixedBlock* block) {
    const uint32_t itemSize = block->size;
    std::atomic_ref<uint16_t>(block->numAlloc)
        .store(static_cast<uint16_t>(block->numAlloc + 1), std::memory_order_relaxed);
    void* item = block->firstFree;
    if (item != nullptr) {
        unpoisonMemory(item, itemSize);
        block->firstFree = *static_cast<void**>(item);
        *static_cast<void**>(item) = nullptr;
        return item;
    }
    item = block->nextItem;
    unpoisonMemory(item, itemSize);
    char* next = block->nextItem + itemSize;
    const size_t nextEnd = static_cast<size_t>(next - reinterpret_cast<char*>(block)) + itemSize;
    block->nextItem = nextEnd <= kBlockSize ? next : nullptr;
    return item;
}

inline uint32_t FixedAlloc::putItem(FixedBlock* block, void* item, uint32_t itemSize) {
    // An item another thread freed comes here poisoned already.
    unpoisonMemory(item, itemSize);
    std::memset(static_cast<char*>(item) + sizeof(void*), 0, itemSize - sizeof(void*));
    *static_cast<void**>(item) = block->firstFree;
    block->firstFree = item;
    poisonMemory(static_cast<char*>(item) + sizeof(void*), itemSize - sizeof(void*));
    uint16_t count = static_cast<uint16_t>(block->numAlloc - 1);
    std::atomic_ref<uint16_t>(block->numAlloc).store(count, std::memory_order_relaxed);
    return count;
}

}  // namespace zvm
