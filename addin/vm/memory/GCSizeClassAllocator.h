#pragma once
// Objects of one size class, kind and partition in 4 KB blocks, with out-of-line mark bytes,
// lazy sweeping and eager finalization.

#include "vm/memory/AsanPoison.h"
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
    // alloc's common case, inline (defined in GC.h): the budget lasts, the first free block keeps
    // another free item, and no sweep is running. Anything else goes through alloc.
    inline void* allocFast(int flags);
    void free(void* item) override;
    void finalize();
    bool lazySweepBlock(GCBlockHeader* block);
    void sweepPendingBlocks();
    void clearMarks();
    // Returns a block that the sweep found empty to the page heap.
    void releaseEmpty(GCBlockHeader* block);
    size_t liveBytes() const;
    // The bytes of the unmarked items the last finalize left in blocks for the lazy sweep.
    size_t unsweptGarbageBytes() const { return size_t{m_unsweptGarbage} * m_itemSize; }
    uint64_t totalAllocated() const { return m_totalAllocated; }

    template <class Visitor>
    void forEachBlock(Visitor&& visitor) {
        for (GCBlockHeader* b = m_firstBlock; b != nullptr; b = b->next) {
            visitor(b);
        }
    }
    static uint8_t* markByteOf(GCBlockHeader* block, const void* item) {
        return &block->bits[(reinterpret_cast<uintptr_t>(item) & (kGCBlockSize - 1)) >> block->bitsShift];
    }
    uint32_t itemSize() const { return m_itemSize; }
    uint32_t itemsPerBlock() const { return m_itemsPerBlock; }
    bool containsPointers() const { return m_pointers; }
    bool finalized = false;

private:
    // Set in a block's free-list link (items are 8-byte aligned) when it is the bump position: the
    // first of the items at the end of the block that were never handed out, zero and on no list.
    // Items freed before the block is used up link to it like to any other free item.
    static constexpr uintptr_t kBumpTag = 1;

    // Takes the block's first free item off its list (or its untouched end) and marks it with the
    // flags' bits; the caller unlinks a block left without free items.
    void* takeItem(GCBlockHeader* block, uint8_t mark) {
        void* item = block->firstFree;
        auto word = reinterpret_cast<uintptr_t>(item);
        if ((word & kBumpTag) != 0) {
            item = reinterpret_cast<void*>(word & ~kBumpTag);
            unpoisonMemory(item, m_itemSize);
            uintptr_t next = (word & ~kBumpTag) + m_itemSize;
            block->firstFree = next < reinterpret_cast<uintptr_t>(block) + kGCBlockSize
                                   ? reinterpret_cast<void*>(next | kBumpTag)
                                   : nullptr;
        } else {
            unpoisonMemory(item, m_itemSize);
            block->firstFree = *static_cast<void**>(item);
            *static_cast<void**>(item) = nullptr;
        }
        --block->freeCount;
        *markByteOf(block, item) = mark;
        ++m_itemsInUse;
        m_totalAllocated += m_itemSize;
        return item;
    }

    bool createChunk(bool mayFail);
    void unlinkAll(GCBlockHeader* block);
    void pushFreeList(GCBlockHeader* block);
    void unlinkList(GCBlockHeader* block);
    void pushNeedsSweep(GCBlockHeader* block);
    void releaseBlock(GCBlockHeader* block);
    void zeroItem(void* item);

    GC* m_gc = nullptr;
    GCBlockHeader* m_firstBlock = nullptr;
    GCBlockHeader* m_lastBlock = nullptr;
    GCBlockHeader* m_firstFree = nullptr;
    GCBlockHeader* m_firstToSweep = nullptr;
    uint32_t m_itemSize = 0;
    uint32_t m_itemsPerBlock = 0;
    // Items not on a free list, summed over the blocks on the all-blocks list; kept as the
    // blocks' free counts change and as blocks leave the list.
    uint64_t m_itemsInUse = 0;
    uint64_t m_unsweptGarbage = 0;
    uint64_t m_totalAllocated = 0;
    uint32_t m_bitsShift = 0;
    uint16_t m_divMultiplier = 0;
    uint8_t m_divShift = 0;
    uint32_t m_bitsBytes = 0;
    int m_sizeClass = 0;
    int m_partition = 0;
    int m_heapPartition = 0;
    bool m_pointers = false;
    bool m_rc = false;
    bool m_finalizers = false;
};

}  // namespace zvm
