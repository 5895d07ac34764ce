#include "vm/memory/GCSizeClassAllocator.h"

#include "vm/memory/AsanPoison.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCObject.h"
#include "vm/memory/SystemAlloc.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace zvm {
namespace {
constexpr uint32_t kDivMultiplierLimit = 8192;

// Clears an item of size bytes (a multiple of 8).
void zeroBytes(void* item, uint32_t size) {
    // Most items are a few words: two overlapping stores of a fixed width each (inline, where a
    // memset of the item's size is a call for every dead item).
    auto* bytes = static_cast<char*>(item);
    if (size == 8) {
        std::memset(bytes, 0, 8);
    } else if (size <= 32) {
        std::memset(bytes, 0, 16);
        std::memset(bytes + size - 16, 0, 16);
    } else if (size <= 64) {
        std::memset(bytes, 0, 32);
        std::memset(bytes + size - 32, 0, 32);
    } else {
        std::memset(bytes, 0, size);
    }
}
}  // namespace

void GCSizeClassAllocator::init(GC* gc, uint32_t size, bool pointers, bool rc, bool finalizers, int sizeClass,
                                int partition, int heapPartition) {
    m_gc = gc;
    m_itemSize = (size + 7) & ~7u;
    m_itemsPerBlock = static_cast<uint32_t>(kGCBlockUsable / m_itemSize);
    m_bitsShift = static_cast<uint32_t>(std::bit_width(m_itemSize) - 1);
    m_bitsBytes = static_cast<uint32_t>(kGCBlockSize >> m_bitsShift);
    // The largest shift whose multiplier stays below 2^13: exact for every offset in a block,
    // since offset x multiplier then errs by less than one item.
    for (uint32_t shift = 1; shift < 32; ++shift) {
        uint32_t multiplier = (uint32_t{1} << shift) / m_itemSize + 1;
        if (multiplier >= kDivMultiplierLimit) {
            break;
        }
        m_divMultiplier = static_cast<uint16_t>(multiplier);
        m_divShift = static_cast<uint8_t>(shift);
    }
    m_sizeClass = sizeClass;
    m_partition = partition;
    m_heapPartition = heapPartition;
    m_pointers = pointers;
    m_rc = rc;
    m_finalizers = finalizers;
}

void GCSizeClassAllocator::destroy() {
    while (m_firstBlock != nullptr) {
        GCBlockHeader* block = m_firstBlock;
        unlinkAll(block);
        releaseEmpty(block);
    }
}

void GCSizeClassAllocator::zeroItem(void* item) { zeroBytes(item, m_itemSize); }

void GCSizeClassAllocator::pushFreeList(GCBlockHeader* block) {
    block->prevList = nullptr;
    block->nextList = m_firstFree;
    if (m_firstFree != nullptr) {
        m_firstFree->prevList = block;
    }
    m_firstFree = block;
}

void GCSizeClassAllocator::pushNeedsSweep(GCBlockHeader* block) {
    block->listFlags |= GCBlockHeader::kNeedsSweep;
    block->prevList = nullptr;
    block->nextList = m_firstToSweep;
    if (m_firstToSweep != nullptr) {
        m_firstToSweep->prevList = block;
    }
    m_firstToSweep = block;
}

// Takes a block off whichever of the free-block and needs-sweep lists holds it.
void GCSizeClassAllocator::unlinkList(GCBlockHeader* block) {
    GCBlockHeader*& head = (block->listFlags & GCBlockHeader::kNeedsSweep) != 0 ? m_firstToSweep : m_firstFree;
    bool onList = block->prevList != nullptr || head == block;
    if (!onList) {
        return;
    }
    if ((block->prevList != nullptr && block->prevList->nextList != block) ||
        (block->nextList != nullptr && block->nextList->prevList != block)) {
        // Heap corruption: nothing can be trusted any more.
        std::abort();
    }
    if (block->prevList != nullptr) {
        block->prevList->nextList = block->nextList;
    } else {
        head = block->nextList;
    }
    if (block->nextList != nullptr) {
        block->nextList->prevList = block->prevList;
    }
    block->prevList = block->nextList = nullptr;
    block->listFlags &= static_cast<uint8_t>(~GCBlockHeader::kNeedsSweep);
}

void GCSizeClassAllocator::unlinkAll(GCBlockHeader* block) {
    unlinkList(block);
    if (block->prev != nullptr) {
        block->prev->next = block->next;
    } else {
        m_firstBlock = block->next;
    }
    if (block->next != nullptr) {
        block->next->prev = block->prev;
    } else {
        m_lastBlock = block->prev;
    }
    block->next = block->prev = nullptr;
    // A block off the all-blocks list no longer counts, whether it goes back to the page heap
    // now or after the sweep.
    m_itemsInUse -= m_itemsPerBlock - block->freeCount;
}

void GCSizeClassAllocator::releaseEmpty(GCBlockHeader* block) {
    systemFree(block->bits);
    unpoisonMemory(block, kGCBlockSize);
    m_gc->freeBlock(block, 1, m_heapPartition);
}

bool GCSizeClassAllocator::createChunk(bool mayFail) {
    auto* bits = static_cast<uint8_t*>(systemAlloc(m_bitsBytes, mayFail ? kSystemAllocMayFail : 0));
    if (bits == nullptr) {
        return false;
    }
    auto* block = static_cast<GCBlockHeader*>(m_gc->allocBlock(1, m_heapPartition, kPageSmallBlock, true, mayFail));
    if (block == nullptr) {
        systemFree(bits);
        return false;
    }
    block->kind = 0;
    block->bitsShift = static_cast<uint8_t>(m_bitsShift);
    block->containsPointers = m_pointers;
    block->rcObject = m_rc;
    block->size = m_itemSize;
    block->divMultiplier = m_divMultiplier;
    block->divShift = m_divShift;
    block->gc = m_gc;
    block->alloc = this;
    block->bits = bits;
    block->listFlags = 0;
    block->epoch = static_cast<uint8_t>(m_gc->isSweeping() && finalized ? m_gc->epoch() : m_gc->epoch() ^ 1);
    block->items = reinterpret_cast<char*>(block) + kGCBlockSize - size_t{m_itemsPerBlock} * m_itemSize;
    block->next = nullptr;
    block->prev = m_lastBlock;
    if (m_lastBlock != nullptr) {
        m_lastBlock->next = block;
    } else {
        m_firstBlock = block;
    }
    m_lastBlock = block;
    // The block's page comes zeroed: its items are handed out in address order from the tagged
    // bump position, with no free list threaded through them first.
    block->firstFree = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(block->items) | kBumpTag);
    poisonMemory(block->items, size_t{m_itemsPerBlock} * m_itemSize);
    block->freeCount = static_cast<uint16_t>(m_itemsPerBlock);
    std::memset(bits, kFreeItem, m_bitsBytes);
    pushFreeList(block);
    return true;
}

void* GCSizeClassAllocator::alloc(int flags) {
    m_gc->m_policy.budget -= static_cast<int32_t>(m_itemSize);
    if (m_gc->m_policy.budget < 0) {
        m_gc->collectionWork();
    }
    while (m_firstFree == nullptr) {
        if (m_firstToSweep != nullptr && !m_gc->isSweeping()) {
            lazySweepBlock(m_firstToSweep);
            continue;
        }
        if (!createChunk((flags & kGCCanFail) != 0)) {
            return nullptr;
        }
    }
    GCBlockHeader* block = m_firstFree;
    uint8_t mark = static_cast<uint8_t>(flags & (kFinalizable | kExactlyTraced));
    if (m_gc->isSweeping() && block->epoch != m_gc->epoch()) {
        // The sweep has not reached this block yet: keep what it hands out now.
        mark |= kMark;
    }
    void* item = takeItem(block, mark);
    if (block->freeCount == 0) {
        unlinkList(block);
    }
    return item;
}

void GCSizeClassAllocator::free(void* item) {
    auto* block = reinterpret_cast<GCBlockHeader*>(reinterpret_cast<uintptr_t>(item) & ~(kGCBlockSize - 1));
    uint8_t* mark = markByteOf(block, item);
    if ((*mark & kFreeItem) == kFreeItem) {
        return;
    }
    if (m_gc->isMarking() && (m_gc->isSweeping() || (*mark & kQueued) != 0)) {
        *mark |= kFreedExplicitly;
        m_gc->abandonObject(item);
        return;
    }
    if ((*mark & kHasWeakRef) != 0) {
        m_gc->removeFromHashtable(item, true);
    }
    *mark = kFreeItem;
    --m_itemsInUse;
    m_gc->m_policy.budget += static_cast<int32_t>(m_itemSize);
    zeroItem(item);
    *static_cast<void**>(item) = block->firstFree;
    block->firstFree = item;
    poisonMemory(static_cast<char*>(item) + sizeof(void*), m_itemSize - sizeof(void*));
    bool onSweepList = (block->listFlags & GCBlockHeader::kNeedsSweep) != 0;
    if (block->freeCount++ == 0 && !onSweepList) {
        pushFreeList(block);
    }
    if (onSweepList) {
        lazySweepBlock(block);
    } else if (block->freeCount == m_itemsPerBlock && !m_gc->isSweeping()) {
        unlinkAll(block);
        releaseEmpty(block);
    }
}

bool GCSizeClassAllocator::lazySweepBlock(GCBlockHeader* block) {
    unlinkList(block);
    uint32_t reclaimed = 0;
    // Read once: the stores to mark bytes and items below could alias every field.
    const uint32_t itemSize = m_itemSize;
    const uint32_t count = m_itemsPerBlock;
    uint8_t* bits = block->bits;
    const uint32_t shift = block->bitsShift;
    char* item = block->items;
    uintptr_t offset = static_cast<uintptr_t>(item - reinterpret_cast<char*>(block));
    void* firstFree = block->firstFree;
    for (uint32_t i = 0; i < count; ++i, item += itemSize, offset += itemSize) {
        uint8_t* mark = &bits[offset >> shift];
        uint8_t state = *mark & kFreeItem;
        if (state == kFreeItem) {
            continue;
        }
        if (state != 0) {
            *mark &= static_cast<uint8_t>(~kFreeItem);
            continue;
        }
        *mark = kFreeItem;
        zeroBytes(item, itemSize);
        *reinterpret_cast<void**>(item) = firstFree;
        firstFree = item;
        poisonMemory(item + sizeof(void*), itemSize - sizeof(void*));
        ++reclaimed;
    }
    block->firstFree = firstFree;
    block->freeCount = static_cast<uint16_t>(block->freeCount + reclaimed);
    m_itemsInUse -= reclaimed;
    m_unsweptGarbage -= reclaimed < m_unsweptGarbage ? reclaimed : m_unsweptGarbage;
    if (block->freeCount == m_itemsPerBlock) {
        unlinkAll(block);
        releaseEmpty(block);
        return true;
    }
    if (block->freeCount > 0) {
        pushFreeList(block);
    }
    return false;
}

void GCSizeClassAllocator::sweepPendingBlocks() {
    while (m_firstToSweep != nullptr) {
        lazySweepBlock(m_firstToSweep);
    }
}

void GCSizeClassAllocator::finalize() {
    finalized = true;
    m_unsweptGarbage = 0;
    // Read once: the destructors called below could otherwise make every field be read again
    // for each item.
    const uint32_t itemSize = m_itemSize;
    const uint32_t count = m_itemsPerBlock;
    const bool finalizers = m_finalizers;
    for (GCBlockHeader* block = m_firstBlock; block != nullptr;) {
        GCBlockHeader* next = block->next;
        uint32_t live = 0;
        uint32_t garbage = 0;
        uint8_t* bits = block->bits;
        const uint32_t shift = block->bitsShift;
        char* item = block->items;
        uintptr_t offset = static_cast<uintptr_t>(item - reinterpret_cast<char*>(block));
        if (!finalizers) {
            // Only the counts: no branch an item's state could mispredict.
            for (uint32_t i = 0; i < count; ++i, offset += itemSize) {
                const uint8_t state = bits[offset >> shift] & kFreeItem;
                live += state == kMark ? 1 : 0;
                garbage += state == 0 ? 1 : 0;
            }
        } else {
            for (uint32_t i = 0; i < count; ++i, item += itemSize, offset += itemSize) {
                uint8_t* mark = &bits[offset >> shift];
                uint8_t state = *mark;
                if ((state & kFreeItem) == kFreeItem) {
                    continue;
                }
                if ((state & kMark) != 0) {
                    ++live;
                    continue;
                }
                if ((state & kFreeItem) == 0) {
                    ++garbage;
                }
                if ((state & kFinalizable) != 0) {
                    // A destructor reads its object: the next ones are on their way meanwhile.
                    __builtin_prefetch(item + 4 * size_t{itemSize});
                    *mark = static_cast<uint8_t>(state & ~kFinalizable);
                    if (*reinterpret_cast<void**>(item) != nullptr) {
                        reinterpret_cast<GCFinalizedObject*>(item)->~GCFinalizedObject();
                    }
                }
            }
        }
        block->epoch = m_gc->epoch();
        if (live == 0) {
            unlinkAll(block);
            m_gc->pushEmptyBlock(block, this);
        } else {
            m_unsweptGarbage += garbage;
            if ((block->listFlags & GCBlockHeader::kNeedsSweep) == 0) {
                unlinkList(block);
                pushNeedsSweep(block);
            }
        }
        block = next;
    }
}

void GCSizeClassAllocator::clearMarks() {
    for (GCBlockHeader* block = m_firstBlock; block != nullptr;) {
        GCBlockHeader* next = block->next;
        if ((block->listFlags & GCBlockHeader::kNeedsSweep) != 0 && lazySweepBlock(block)) {
            block = next;
            continue;
        }
        for (uint32_t i = 0; i < m_itemsPerBlock; ++i) {
            char* item = block->items + size_t{i} * m_itemSize;
            uint8_t* mark = markByteOf(block, item);
            if ((*mark & kFreeItem) != kFreeItem) {
                *mark &= static_cast<uint8_t>(~kFreeItem);
            }
        }
        block = next;
    }
}

size_t GCSizeClassAllocator::liveBytes() const { return size_t{m_itemsInUse} * m_itemSize; }

}  // namespace zvm
