#pragma once
// Uncollected memory by size class (41 classes up to 2016 bytes) and whole pages above. Seven
// slices live in the page heap, each bound to a partition and one kind of user.
//
// A thread allocates from blocks it owns (taken under the class lock, one at a time when it has
// none with a free item) and frees its own items into them without the lock; it keeps up to
// kKeptEmptyBlocks of its blocks that emptied (in all classes of the slice together) for its next
// allocations, and gives the ones past those back to the page heap at once. An item freed by another thread waits,
// under the class lock, in the owner's list of foreign frees (counted off usage() meanwhile) until the owner next takes
// the class lock or ends, when its blocks go back to the class and its kept empty blocks to the page heap.

#include "vm/memory/FixedAlloc.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace zvm {

struct FixedClassCache;

class FixedMalloc {
public:
    static constexpr int kClasses = 41;
    static constexpr size_t kLargestItem = 2016;
    enum Flags : int { kZero = 1, kMayFail = 2 };
    // A burst of frees and the allocations after it make no page heap round trip per block (a
    // thousand items of the largest class, two to a block, fit), and a thread holds at most 2 MiB
    // of empty blocks of a slice.
    static constexpr uint32_t kKeptEmptyBlocks = 512;
    enum SliceUser : int {
        kStaticSlice = 0,
        kKitSlice = 1,
        kVMDataSlice = 2,
        kObjectSlice = 3,
        kUnusedSlice = 4,
        kByteArraySlice = 5,
        kDomainSlice = 6,
    };

    static const uint16_t kClassSizes[kClasses];
    static int classOf(size_t size);
    static FixedMalloc* GetFixedMalloc(int slice);

    void init(GCHeap* heap, int partition, int slice);
    void destroy();

    void* alloc(size_t size, int flags = 0);
    void free(void* address);
    // Frees without deferral (the protected-stack sweep uses it).
    void freeNow(void* address);
    void* staticAlloc(size_t size) { return alloc(size, 0); }
    void staticFree(void* address) { free(address); }

    // Out of line: the small-item paths stay free of their register saves.
    __attribute__((noinline)) void* largeAlloc(size_t size, int flags);
    __attribute__((noinline)) void largeFree(void* address);
    size_t largeSize(const void* address);
    // Size of what address starts: its item size, or its pages x 4096.
    size_t sizeOf(const void* address);

    bool findBeginningAndSize(const void* address, const void*& start, size_t& size);
    void setConstruction(const void* start, size_t size);
    void clearConstruction(const void* start);

    size_t usage();
    int partition() const { return m_partition; }

    // Gives back the calling thread's blocks and foreign frees (a thread does at its end).
    static void releaseThreadCache();

private:
    void* allocSlow(int cls, int flags);
    __attribute__((noinline)) void* finishOwnedTake(int cls, FixedBlock* block, void* item, int flags);
    __attribute__((noinline)) void freeOwned(FixedAlloc& alloc, FixedBlock* block, void* address);
    // A free into a block this thread does not own, under the class lock.
    __attribute__((noinline)) void freeUnowned(FixedBlock* block, void* address);
    void freeItem(void* address);
    void drainForeignFrees(FixedAlloc& alloc, FixedClassCache& cache);
    void releaseClass(FixedAlloc& alloc, FixedClassCache& cache, uint32_t tag);

    GCHeap* m_heap = nullptr;
    int m_partition = 0;
    int m_slice = 0;
    FixedAlloc m_allocs[kClasses];
    std::mutex m_constructionLock;
    const void* m_constructionStart = nullptr;
    size_t m_constructionSize = 0;
    std::mutex m_largeLock;
    uint64_t m_largePages = 0;
    uint64_t m_epoch = 0;                    // tells a thread's cache of this slice from one of an earlier heap
    uint32_t m_foreignFrees[kClasses] = {};  // items waiting in owners' lists (class lock)
};

}  // namespace zvm
