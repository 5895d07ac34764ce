#include "vm/memory/FixedAlloc.h"

#include "vm/memory/AsanPoison.h"
#include "vm/memory/GCHeap.h"

#include <cstdlib>
#include <cstring>

namespace zvm {
namespace {
constexpr size_t kItemArea = FixedAlloc::kBlockSize - FixedAlloc::kHeaderSize;
}

FixedAlloc::FixedAlloc(uint32_t itemSize, GCHeap* heap, int partition, bool locked) {
    init(itemSize, heap, partition, locked);
}

void FixedAlloc::init(uint32_t itemSize, GCHeap* heap, int partition, bool locked) {
    heap_ = heap;
    partition_ = partition;
    itemSize_ = itemSize;
    itemsPerBlock_ = static_cast<uint32_t>(kItemArea / itemSize);
    firstBlock_ = lastBlock_ = firstFree_ = nullptr;
    blockCount_ = 0;
    locked_ = locked;
}

void FixedAlloc::destroy() {
    while (firstBlock_ != nullptr) {
        FixedBlock* block = firstBlock_;
        firstBlock_ = block->next;
        unpoisonMemory(block, kBlockSize);
        heap_->partition(partition_).free(block);
    }
    lastBlock_ = firstFree_ = nullptr;
    blockCount_ = 0;
}

void FixedAlloc::checkFreeLinks(const FixedBlock* block) {
    if ((block->prevFree != nullptr && block->prevFree->nextFree != block) ||
        (block->nextFree != nullptr && block->nextFree->prevFree != block)) {
        // Corrupted allocator state: nothing can be trusted any more.
        std::abort();
    }
}

void* FixedAlloc::alloc(int flags) {
    if (firstFree_ == nullptr) {
        createChunk((flags & kMayFail) != 0);
    }
    if (firstFree_ == nullptr) {
        if ((flags & kMayFail) != 0) {
            return nullptr;
        }
        GCHeap::signalInconsistentHeapState("Failed to abort");
    }
    FixedBlock* block = firstFree_;
    void* item = takeItem(block, itemSize_, itemsPerBlock_);
    if (block->numAlloc == itemsPerBlock_) {
        popFreeBlock();
    }
    if ((flags & kZero) != 0) {
        std::memset(item, 0, itemSize_);
    }
    return item;
}

FixedBlock* FixedAlloc::popFreeBlock() {
    FixedBlock* block = firstFree_;
    checkFreeLinks(block);
    firstFree_ = block->nextFree;
    if (firstFree_ != nullptr) {
        firstFree_->prevFree = nullptr;
    }
    block->nextFree = block->prevFree = nullptr;
    return block;
}

void FixedAlloc::pushFreeBlock(FixedBlock* block) {
    block->prevFree = nullptr;
    block->nextFree = firstFree_;
    if (firstFree_ != nullptr) {
        firstFree_->prevFree = block;
    }
    firstFree_ = block;
}

void FixedAlloc::createChunk(bool mayFail) {
    if (locked_) {
        lock_.unlock();
    }
    int flags = HeapPartition::kExpand | (mayFail ? HeapPartition::kCanFail : 0);
    void* page = heap_->partition(partition_).alloc(1, flags, 1);
    if (locked_) {
        lock_.lock();
    }
    if (page == nullptr) {
        return;
    }
    ++blockCount_;
    auto* block = static_cast<FixedBlock*>(page);
    block->firstFree = nullptr;
    block->nextItem = static_cast<char*>(page) + kHeaderSize;
    block->numAlloc = 0;
    block->size = static_cast<uint16_t>(itemSize_);
    block->owner.store(0, std::memory_order_relaxed);
    block->alloc = this;
    block->next = nullptr;
    block->prev = lastBlock_;
    if (lastBlock_ != nullptr) {
        lastBlock_->next = block;
    } else {
        firstBlock_ = block;
    }
    lastBlock_ = block;
    pushFreeBlock(block);
    poisonMemory(block->nextItem, kItemArea);
}

void FixedAlloc::free(void* item) {
    FixedBlock* block = blockOf(item);
    block->alloc->freeLocked(block, item);
}

void FixedAlloc::freeLocked(FixedBlock* block, void* item) {
    if (block->numAlloc == itemsPerBlock_) {
        pushFreeBlock(block);
    }
    if (putItem(block, item, itemSize_) == 0) {
        freeChunk(block);
    }
}

void FixedAlloc::freeChunk(FixedBlock* block) {
    checkFreeLinks(block);
    --blockCount_;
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
    if (block->prevFree != nullptr) {
        block->prevFree->nextFree = block->nextFree;
    } else if (firstFree_ == block) {
        firstFree_ = block->nextFree;
    }
    if (block->nextFree != nullptr) {
        block->nextFree->prevFree = block->prevFree;
    }
    unpoisonMemory(block, kBlockSize);
    if (locked_) {
        lock_.unlock();
    }
    heap_->partition(partition_).free(block, true);
    if (locked_) {
        lock_.lock();
    }
}

size_t FixedAlloc::usage() const {
    size_t items = 0;
    for (FixedBlock* block = firstBlock_; block != nullptr; block = block->next) {
        items += allocated(block);
    }
    return items * itemSize_;
}

}  // namespace zvm
