#pragma once
// Objects of one size class, kind and partition in 4 KB blocks, with out-of-line mark bytes,
// lazy sweeping and eager finalization.

#include "vm/memory/GCBlockHeader.h"

#include <cstdint>

namespace zvm {

class GC;

class GCSizeClassAllocator : public GCAllocBase {
public:
    GCSizeClassAllocator() = default;
    void init(GC* gc, uint32_t size, bool pointers, bool rc, bool finalizers, int sizeClass, int partition,
              int heapPartition);
    void destroy();

    void* alloc(int flags);
    void free(void* item) override;
    void finalize();
    bool lazySweepBlock(GCBlockHeader* block);
    void sweepPendingBlocks();
    void clearMarks();
    // Returns a block that the sweep found empty to the page heap.
    void releaseEmpty(GCBlockHeader* block);
    size_t liveBytes() const;
    uint64_t totalAllocated() const { return totalAllocated_; }

    template <class Visitor>
    void forEachBlock(Visitor&& visitor) {
        for (GCBlockHeader* b = firstBlock_; b != nullptr; b = b->next) {
            visitor(b);
        }
    }
    static uint8_t* markByteOf(GCBlockHeader* block, const void* item) {
        return &block->bits[(reinterpret_cast<uintptr_t>(item) & (kGCBlockSize - 1)) >> block->bitsShift];
    }
    uint32_t itemSize() const { return itemSize_; }
    uint32_t itemsPerBlock() const { return itemsPerBlock_; }
    bool containsPointers() const { return pointers_; }
    bool finalized = false;

private:
    bool createChunk(bool mayFail);
    void unlinkAll(GCBlockHeader* block);
    void pushFreeList(GCBlockHeader* block);
    void unlinkList(GCBlockHeader* block);
    void pushNeedsSweep(GCBlockHeader* block);
    void releaseBlock(GCBlockHeader* block);
    void zeroItem(void* item);

    GC* gc_ = nullptr;
    GCBlockHeader* firstBlock_ = nullptr;
    GCBlockHeader* lastBlock_ = nullptr;
    GCBlockHeader* firstFree_ = nullptr;
    GCBlockHeader* firstToSweep_ = nullptr;
    uint32_t itemSize_ = 0;
    uint32_t itemsPerBlock_ = 0;
    // Items not on a free list, summed over the blocks on the all-blocks list; kept as the
    // blocks' free counts change and as blocks leave the list.
    uint64_t itemsInUse_ = 0;
    uint64_t totalAllocated_ = 0;
    uint32_t bitsShift_ = 0;
    uint32_t bitsBytes_ = 0;
    int sizeClass_ = 0;
    int partition_ = 0;
    int heapPartition_ = 0;
    bool pointers_ = false;
    bool rc_ = false;
    bool finalizers_ = false;
};

}  // namespace zvm
