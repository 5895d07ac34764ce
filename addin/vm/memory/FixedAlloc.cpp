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
    m_heap = heap;
    m_partition = partition;
    m_itemSize = itemSize;
    m_itemsPerBlock = static_cast<uint32_t>(kItemArea / itemSize);
    m_firstBlock = m_lastBlock = m_firstFree = nullptr;
    m_blockCount = 0;
    m_locked = locked;
}

void FixedAlloc::destroy() {
    while (m_firstBlock != nullptr) {
        FixedBlock* block = m_firstBlock;
        m_firstBlock = block->next;
        unpoisonMemory(block, kBlockSize);
        m_heap->partition(m_partition).free(block);
    }
    m_lastBlock = m_firstFree = nullptr;
    m_blockCount = 0;
}

void FixedAlloc::checkFreeLinks(const FixedBlock* block) {
    if ((block->prevFree != nullptr && block->prevFree->nextFree != block) ||
        (block->nextFree != nullptr && block->nextFree->prevFree != block)) {
        // Corrupted allocator state: nothing can be trusted any more.
        std::abort();
    }
}

void* FixedAlloc::alloc(int flags) {
    if (m_firstFree == nullptr) {
        createChunk((flags & kMayFail) != 0);
    }
    if (m_firstFree == nullptr) {
        if ((flags & kMayFail) != 0) {
            return nullptr;
        }
        GCHeap::signalInconsistentHeapState("Failed to abort");
    }
    FixedBlock* block = m_firstFree;
    void* item = takeItem(block, m_itemSize, m_itemsPerBlock);
    if (block->numAlloc == m_itemsPerBlock) {
        popFreeBlock();
    }
    if ((flags & kZero) != 0) {
        std::memset(item, 0, m_itemSize);
    }
    return item;
}

FixedBlock* FixedAlloc::popFreeBlock() {
    FixedBlock* block = m_firstFree;
    checkFreeLinks(block);
    m_firstFree = block->nextFree;
    if (m_firstFree != nullptr) {
        m_firstFree->prevFree = nullptr;
    }
    block->nextFree = block->prevFree = nullptr;
    return block;
}

void FixedAlloc::pushFreeBlock(FixedBlock* block) {
    block->prevFree = nullptr;
    block->nextFree = m_firstFree;
    if (m_firstFree != nullptr) {
        m_firstFree->prevFree = block;
    }
    m_firstFree = block;
}

void FixedAlloc::createChunk(bool mayFail) {
    if (m_locked) {
        m_lock.unlock();
    }
    int flags = HeapPartition::kExpand | (mayFail ? HeapPartition::kCanFail : 0);
    void* page = m_heap->partition(m_partition).alloc(1, flags, 1);
    if (m_locked) {
        m_lock.lock();
    }
    if (page == nullptr) {
        return;
    }
    ++m_blockCount;
    auto* block = static_cast<FixedBlock*>(page);
    block->firstFree = nullptr;
    block->nextItem = static_cast<char*>(page) + kHeaderSize;
    block->numAlloc = 0;
    block->size = static_cast<uint16_t>(m_itemSize);
    block->owner.store(0, std::memory_order_relaxed);
    block->alloc = this;
    block->next = nullptr;
    block->prev = m_lastBlock;
    if (m_lastBlock != nullptr) {
        m_lastBlock->next = block;
    } else {
        m_firstBlock = block;
    }
    m_lastBlock = block;
    pushFreeBlock(block);
    poisonMemory(block->nextItem, kItemArea);
}

void FixedAlloc::free(void* item) {
    FixedBlock* block = blockOf(item);
    block->alloc->freeLocked(block, item);
}

void FixedAlloc::freeLocked(FixedBlock* block, void* item) {
    if (block->numAlloc == m_itemsPerBlock) {
        pushFreeBlock(block);
    }
    if (putItem(block, item, m_itemSize) == 0) {
        freeChunk(block);
    }
}

void FixedAlloc::freeChunk(FixedBlock* block) {
    checkFreeLinks(block);
    --m_blockCount;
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
    if (block->prevFree != nullptr) {
        block->prevFree->nextFree = block->nextFree;
    } else if (m_firstFree == block) {
        m_firstFree = block->nextFree;
    }
    if (block->nextFree != nullptr) {
        block->nextFree->prevFree = block->prevFree;
    }
    unpoisonMemory(block, kBlockSize);
    if (m_locked) {
        m_lock.unlock();
    }
    m_heap->partition(m_partition).free(block, true);
    if (m_locked) {
        m_lock.lock();
    }
}

size_t FixedAlloc::usage() const {
    size_t items = 0;
    for (FixedBlock* block = m_firstBlock; block != nullptr; block = block->next) {
        items += allocated(block);
    }
    return items * m_itemSize;
}

}  // namespace zvm
