#include "vm/memory/GCSizeClassAllocator.h"

#include "vm/memory/AsanPoison.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCObject.h"
#include "vm/memory/SystemAlloc.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace zvm {

void GCSizeClassAllocator::init(GC* gc, uint32_t size, bool pointers, bool rc, bool finalizers, int sizeClass,
                                int partition, int heapPartition) {
    gc_ = gc;
    itemSize_ = (size + 7) & ~7u;
    itemsPerBlock_ = static_cast<uint32_t>(kGCBlockUsable / itemSize_);
    bitsShift_ = static_cast<uint32_t>(std::bit_width(itemSize_) - 1);
    bitsBytes_ = static_cast<uint32_t>(kGCBlockSize >> bitsShift_);
    sizeClass_ = sizeClass;
    partition_ = partition;
    heapPartition_ = heapPartition;
    pointers_ = pointers;
    rc_ = rc;
    finalizers_ = finalizers;
}

void GCSizeClassAllocator::destroy() {
    while (firstBlock_ != nullptr) {
        GCBlockHeader* block = firstBlock_;
        unlinkAll(block);
        releaseEmpty(block);
    }
}

void GCSizeClassAllocator::zeroItem(void* item) {
    std::memset(item, 0, itemSize_);
}

void GCSizeClassAllocator::pushFreeList(GCBlockHeader* block) {
    block->prevList = nullptr;
    block->nextList = firstFree_;
    if (firstFree_ != nullptr) {
        firstFree_->prevList = block;
    }
    firstFree_ = block;
}

void GCSizeClassAllocator::pushNeedsSweep(GCBlockHeader* block) {
    block->listFlags |= GCBlockHeader::kNeedsSweep;
    block->prevList = nullptr;
    block->nextList = firstToSweep_;
    if (firstToSweep_ != nullptr) {
        firstToSweep_->prevList = block;
    }
    firstToSweep_ = block;
}

// Takes a block off whichever of the free-block and needs-sweep lists holds it.
void GCSizeClassAllocator::unlinkList(GCBlockHeader* block) {
    GCBlockHeader*& head = (block->listFlags & GCBlockHeader::kNeedsSweep) != 0 ? firstToSweep_ : firstFree_;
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
        firstBlock_ = block->next;
    }
    if (block->next != nullptr) {
        block->next->prev = block->prev;
    } else {
        lastBlock_ = block->prev;
    }
    block->next = block->prev = nullptr;
    // A block off the all-blocks list no longer counts, whether it goes back to the page heap
    // now or after the sweep.
    itemsInUse_ -= itemsPerBlock_ - block->freeCount;
}

void GCSizeClassAllocator::releaseEmpty(GCBlockHeader* block) {
    systemFree(block->bits);
    unpoisonMemory(block, kGCBlockSize);
    gc_->freeBlock(block, 1, heapPartition_);
}

bool GCSizeClassAllocator::createChunk(bool mayFail) {
    auto* bits = static_cast<uint8_t*>(systemAlloc(bitsBytes_, mayFail ? kSystemAllocMayFail : 0));
    if (bits == nullptr) {
        return false;
    }
    auto* block = static_cast<GCBlockHeader*>(gc_->allocBlock(1, heapPartition_, kPageSmallBlock, true, mayFail));
    if (block == nullptr) {
        systemFree(bits);
        return false;
    }
    block->kind = 0;
    block->bitsShift = static_cast<uint8_t>(bitsShift_);
    block->containsPointers = pointers_;
    block->rcObject = rc_;
    block->size = itemSize_;
    block->gc = gc_;
    block->alloc = this;
    block->bits = bits;
    block->listFlags = 0;
    block->epoch = static_cast<uint8_t>(gc_->isSweeping() && finalized ? gc_->epoch() : gc_->epoch() ^ 1);
    block->items = reinterpret_cast<char*>(block) + kGCBlockSize - size_t{itemsPerBlock_} * itemSize_;
    block->next = nullptr;
    block->prev = lastBlock_;
    if (lastBlock_ != nullptr) {
        lastBlock_->next = block;
    } else {
        firstBlock_ = block;
    }
    lastBlock_ = block;
    block->firstFree = nullptr;
    for (uint32_t i = itemsPerBlock_; i-- > 0;) {
        char* item = block->items + size_t{i} * itemSize_;
        *reinterpret_cast<void**>(item) = block->firstFree;
        block->firstFree = item;
        poisonMemory(item + sizeof(void*), itemSize_ - sizeof(void*));
    }
    block->freeCount = static_cast<uint16_t>(itemsPerBlock_);
    std::memset(bits, kFreeItem, bitsBytes_);
    pushFreeList(block);
    return true;
}

void* GCSizeClassAllocator::alloc(int flags) {
    gc_->policy_.budget -= static_cast<int32_t>(itemSize_);
    if (gc_->policy_.budget < 0) {
        gc_->collectionWork();
    }
    while (firstFree_ == nullptr) {
        if (firstToSweep_ != nullptr && !gc_->isSweeping()) {
            lazySweepBlock(firstToSweep_);
            continue;
        }
        if (!createChunk((flags & kGCCanFail) != 0)) {
            return nullptr;
        }
    }
    GCBlockHeader* block = firstFree_;
    void* item = block->firstFree;
    unpoisonMemory(item, itemSize_);
    block->firstFree = *static_cast<void**>(item);
    *static_cast<void**>(item) = nullptr;
    if (--block->freeCount == 0) {
        unlinkList(block);
    }
    uint8_t mark = static_cast<uint8_t>(flags & (kFinalizable | kExactlyTraced));
    if (gc_->isSweeping() && block->epoch != gc_->epoch()) {
        // The sweep has not reached this block yet: keep what it hands out now.
        mark |= kMark;
    }
    *markByteOf(block, item) = mark;
    ++itemsInUse_;
    totalAllocated_ += itemSize_;
    return item;
}

void GCSizeClassAllocator::free(void* item) {
    auto* block = reinterpret_cast<GCBlockHeader*>(reinterpret_cast<uintptr_t>(item) & ~(kGCBlockSize - 1));
    uint8_t* mark = markByteOf(block, item);
    if ((*mark & kFreeItem) == kFreeItem) {
        return;
    }
    if (gc_->isMarking() && (gc_->isSweeping() || (*mark & kQueued) != 0)) {
        *mark |= kFreedExplicitly;
        gc_->abandonObject(item);
        return;
    }
    if ((*mark & kHasWeakRef) != 0) {
        gc_->removeFromHashtable(item, true);
    }
    *mark = kFreeItem;
    --itemsInUse_;
    gc_->policy_.budget += static_cast<int32_t>(itemSize_);
    zeroItem(item);
    *static_cast<void**>(item) = block->firstFree;
    block->firstFree = item;
    poisonMemory(static_cast<char*>(item) + sizeof(void*), itemSize_ - sizeof(void*));
    bool onSweepList = (block->listFlags & GCBlockHeader::kNeedsSweep) != 0;
    if (block->freeCount++ == 0 && !onSweepList) {
        pushFreeList(block);
    }
    if (onSweepList) {
        lazySweepBlock(block);
    } else if (block->freeCount == itemsPerBlock_ && !gc_->isSweeping()) {
        unlinkAll(block);
        releaseEmpty(block);
    }
}

bool GCSizeClassAllocator::lazySweepBlock(GCBlockHeader* block) {
    unlinkList(block);
    uint32_t reclaimed = 0;
    for (uint32_t i = 0; i < itemsPerBlock_; ++i) {
        char* item = block->items + size_t{i} * itemSize_;
        uint8_t* mark = markByteOf(block, item);
        uint8_t state = *mark & kFreeItem;
        if (state == kFreeItem) {
            continue;
        }
        if (state != 0) {
            *mark &= static_cast<uint8_t>(~kFreeItem);
            continue;
        }
        *mark = kFreeItem;
        zeroItem(item);
        *reinterpret_cast<void**>(item) = block->firstFree;
        block->firstFree = item;
        poisonMemory(item + sizeof(void*), itemSize_ - sizeof(void*));
        ++block->freeCount;
        ++reclaimed;
    }
    itemsInUse_ -= reclaimed;
    if (block->freeCount == itemsPerBlock_) {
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
    while (firstToSweep_ != nullptr) {
        lazySweepBlock(firstToSweep_);
    }
}

void GCSizeClassAllocator::finalize() {
    finalized = true;
    for (GCBlockHeader* block = firstBlock_; block != nullptr;) {
        GCBlockHeader* next = block->next;
        uint32_t live = 0;
        for (uint32_t i = 0; i < itemsPerBlock_; ++i) {
            char* item = block->items + size_t{i} * itemSize_;
            uint8_t* mark = markByteOf(block, item);
            if ((*mark & kFreeItem) == kFreeItem) {
                continue;
            }
            if ((*mark & kMark) != 0) {
                ++live;
                continue;
            }
            if (finalizers_ && (*mark & kFinalizable) != 0) {
                *mark &= static_cast<uint8_t>(~kFinalizable);
                if (*reinterpret_cast<void**>(item) != nullptr) {
                    reinterpret_cast<GCFinalizedObject*>(item)->~GCFinalizedObject();
                }
            }
        }
        block->epoch = gc_->epoch();
        if (live == 0) {
            unlinkAll(block);
            gc_->pushEmptyBlock(block, this);
        } else if ((block->listFlags & GCBlockHeader::kNeedsSweep) == 0) {
            unlinkList(block);
            pushNeedsSweep(block);
        }
        block = next;
    }
}

void GCSizeClassAllocator::clearMarks() {
    for (GCBlockHeader* block = firstBlock_; block != nullptr;) {
        GCBlockHeader* next = block->next;
        if ((block->listFlags & GCBlockHeader::kNeedsSweep) != 0 && lazySweepBlock(block)) {
            block = next;
            continue;
        }
        for (uint32_t i = 0; i < itemsPerBlock_; ++i) {
            char* item = block->items + size_t{i} * itemSize_;
            uint8_t* mark = markByteOf(block, item);
            if ((*mark & kFreeItem) != kFreeItem) {
                *mark &= static_cast<uint8_t>(~kFreeItem);
            }
        }
        block = next;
    }
}

size_t GCSizeClassAllocator::liveBytes() const { return size_t{itemsInUse_} * itemSize_; }

}  // namespace zvm
