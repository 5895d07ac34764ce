#include "vm/memory/FixedMalloc.h"

#include "vm/memory/AsanPoison.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/MemProtectScope.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace zvm {

// One thread's blocks of one class: those with a free item (linked through their nextFree and
// prevFree, which are the owner's while it owns them), and the items other threads freed into
// any of its blocks (linked through their first word; the class lock guards the list).
struct FixedClassCache {
    FixedBlock* blocks;
    void* foreign;
    bool ownsBlocks;  // also full ones, which are on no list
};

namespace {

constexpr uint32_t kCachedThreads = 1024;

struct SliceCache {
    uint64_t epoch;
    uint32_t emptyBlocks;  // kept (FixedMalloc::kKeptEmptyBlocks at most), on their classes' lists
    FixedClassCache classes[FixedMalloc::kClasses];
};

// Trivial, so that the fast paths reach it without a guard; the release at thread end hangs on
// a separate object made on the first slow path.
struct ThreadCache {
    uint32_t tag;  // index + 1 in gCaches; 0 before the first slow path, kNoTag when none was free
    SliceCache slices[GCHeap::kSlices];
};
constexpr uint32_t kNoTag = UINT32_MAX;

constinit thread_local ThreadCache tCache{};

// A block's owner tag leads a foreign free to the owner's lists. A thread enters itself before it
// owns a block and leaves after it owns none, both under gTagLock; a reader holds the class lock
// of a block that names the tag, so the entry it reads is live.
std::mutex gTagLock;
std::atomic<ThreadCache*> gCaches[kCachedThreads];
std::atomic<uint64_t> gEpochs{0};

struct ThreadCacheRelease {
    ~ThreadCacheRelease() { FixedMalloc::releaseThreadCache(); }
};

uint32_t registerThread() {
    static thread_local ThreadCacheRelease release;
    (void)&release;
    std::lock_guard<std::mutex> guard(gTagLock);
    for (uint32_t i = 0; i < kCachedThreads; ++i) {
        if (gCaches[i].load(std::memory_order_relaxed) == nullptr) {
            gCaches[i].store(&tCache, std::memory_order_relaxed);
            return i + 1;
        }
    }
    return kNoTag;
}

uint32_t ownerOf(const FixedBlock* block) { return block->owner.load(std::memory_order_relaxed); }

constexpr size_t kPage = GCHeap::kPageSize;
constexpr size_t kPageMask = kPage - 1;
constexpr size_t kClassTableEntries = FixedMalloc::kLargestItem / 8 + 1;

struct ClassTable {
    uint8_t classOf[kClassTableEntries];
    ClassTable() {
        int c = 0;
        for (size_t i = 0; i < kClassTableEntries; ++i) {
            size_t size = i * 8;
            while (FixedMalloc::kClassSizes[c] < size) {
                ++c;
            }
            classOf[i] = static_cast<uint8_t>(c);
        }
    }
};

const ClassTable gClassTable;
FixedMalloc* gSlices[GCHeap::kSlices];

}  // namespace

const uint16_t FixedMalloc::kClassSizes[kClasses] = {
    8,   16,  24,  32,  40,  48,  56,  64,  72,  80,  88,  96,  104, 112, 120, 128, 136, 144,  152,  160, 168,
    176, 192, 208, 224, 232, 248, 264, 288, 304, 336, 360, 400, 448, 504, 576, 672, 800, 1008, 1344, 2016};

int FixedMalloc::classOf(size_t size) { return gClassTable.classOf[(size + 7) / 8]; }

FixedMalloc* FixedMalloc::GetFixedMalloc(int slice) { return gSlices[slice]; }

void FixedMalloc::init(GCHeap* heap, int partition, int slice) {
    m_heap = heap;
    m_partition = partition;
    m_slice = slice;
    for (int i = 0; i < kClasses; ++i) {
        m_allocs[i].init(kClassSizes[i], heap, partition, true);
    }
    m_constructionStart = nullptr;
    m_constructionSize = 0;
    m_largePages = 0;
    m_epoch = gEpochs.fetch_add(1, std::memory_order_relaxed) + 1;
    for (int i = 0; i < kClasses; ++i) {
        m_allocs[i].m_cacheSlice = static_cast<int8_t>(slice);
        m_allocs[i].m_cacheClass = static_cast<uint8_t>(i);
        m_foreignFrees[i] = 0;
    }
    gSlices[slice] = this;
}

void FixedMalloc::destroy() {
    for (FixedAlloc& alloc : m_allocs) {
        std::lock_guard<FixedAllocLock> guard(alloc.lock());
        alloc.m_locked = false;
        alloc.destroy();
    }
    gSlices[m_slice] = nullptr;
}

void* FixedMalloc::alloc(size_t size, int flags) {
    if (size > kLargestItem) {
        return largeAlloc(size, flags);
    }
    int cls = classOf(size);
    SliceCache& cache = tCache.slices[m_slice];
    FixedBlock* block = cache.classes[cls].blocks;
    if (cache.epoch != m_epoch || block == nullptr) {
        return allocSlow(cls, flags);
    }
    if (block->numAlloc == 0) [[unlikely]] {
        --cache.emptyBlocks;
    }
    // Only the block's header is read: it is in the cache already, the class's record may not be.
    void* item = FixedAlloc::takeOwnedItem(block);
    if ((block->firstFree == nullptr && block->nextItem == nullptr) || (flags & kZero) != 0) [[unlikely]] {
        // A tail call: the fast path keeps nothing live across a call, so it saves no registers.
        return finishOwnedTake(cls, block, item, flags);
    }
    return item;
}

// The rarer ends of an owned allocation, out of the fast path: the block filled, or the item is
// to be zeroed.
void* FixedMalloc::finishOwnedTake(int cls, FixedBlock* block, void* item, int flags) {
    FixedAlloc& alloc = m_allocs[cls];
    if (block->numAlloc == alloc.m_itemsPerBlock) {
        FixedClassCache& cache = tCache.slices[m_slice].classes[cls];
        cache.blocks = block->nextFree;
        if (block->nextFree != nullptr) {
            block->nextFree->prevFree = nullptr;
        }
        block->nextFree = nullptr;
    }
    if ((flags & kZero) != 0) {
        std::memset(item, 0, alloc.m_itemSize);
    }
    return item;
}

void* FixedMalloc::allocSlow(int cls, int flags) {
    FixedAlloc& alloc = m_allocs[cls];
    if (tCache.tag == 0) {
        tCache.tag = registerThread();
    }
    if (tCache.tag == kNoTag) {
        std::lock_guard<FixedAllocLock> guard(alloc.lock());
        return alloc.alloc(flags);
    }
    SliceCache& slice = tCache.slices[m_slice];
    if (slice.epoch != m_epoch) {
        // Blocks of an earlier heap are gone with it.
        std::memset(&slice, 0, sizeof slice);
        slice.epoch = m_epoch;
    }
    FixedClassCache& cache = slice.classes[cls];
    {
        std::lock_guard<FixedAllocLock> guard(alloc.lock());
        drainForeignFrees(alloc, cache);
        if (cache.blocks == nullptr) {
            if (alloc.m_firstFree == nullptr) {
                alloc.createChunk((flags & kMayFail) != 0);
            }
            if (alloc.m_firstFree == nullptr) {
                if ((flags & kMayFail) != 0) {
                    return nullptr;
                }
                GCHeap::signalInconsistentHeapState("Failed to abort");
            }
            FixedBlock* block = alloc.popFreeBlock();
            // A new block counts as a kept empty one until its first item is taken, just below.
            if (block->numAlloc == 0) {
                ++slice.emptyBlocks;
            }
            block->owner.store(tCache.tag, std::memory_order_relaxed);
            cache.blocks = block;
            cache.ownsBlocks = true;
        }
    }
    return this->alloc(alloc.m_itemSize, flags);
}

void FixedMalloc::drainForeignFrees(FixedAlloc& alloc, FixedClassCache& cache) {
    while (cache.foreign != nullptr) {
        void* item = cache.foreign;
        cache.foreign = *static_cast<void**>(item);
        --m_foreignFrees[alloc.m_cacheClass];
        FixedBlock* block = FixedAlloc::blockOf(item);
        bool wasFull = block->numAlloc == alloc.m_itemsPerBlock;
        uint32_t left = FixedAlloc::putItem(block, item, alloc.m_itemSize);
        if (left == 0) {
            if (!wasFull) {
                if (block->prevFree != nullptr) {
                    block->prevFree->nextFree = block->nextFree;
                } else {
                    cache.blocks = block->nextFree;
                }
                if (block->nextFree != nullptr) {
                    block->nextFree->prevFree = block->prevFree;
                }
            }
            block->nextFree = block->prevFree = nullptr;
            block->owner.store(0, std::memory_order_relaxed);
            alloc.freeChunk(block);
        } else if (wasFull) {
            block->prevFree = nullptr;
            block->nextFree = cache.blocks;
            if (cache.blocks != nullptr) {
                cache.blocks->prevFree = block;
            }
            cache.blocks = block;
        }
    }
}

void* FixedMalloc::largeAlloc(size_t size, int flags) {
    if (size > UINT64_MAX - (kPage + 1) || size + kPage >= (uint64_t{1} << 32)) {
        GCHeap::signalObjectTooLarge();
    }
    size_t pages = (size + kPageMask) / kPage;
    int heapFlags = HeapPartition::kExpand | ((flags & kZero) != 0 ? HeapPartition::kZero : 0) |
                    ((flags & kMayFail) != 0 ? HeapPartition::kCanFail : 0);
    void* block = m_heap->partition(m_partition).alloc(pages, heapFlags, 1);
    if (block != nullptr) {
        std::lock_guard<std::mutex> guard(m_largeLock);
        m_largePages += pages;
    }
    return block;
}

void FixedMalloc::free(void* address) {
    if (address == nullptr) {
        return;
    }
    if (MemProtectScope* scope = MemProtectScope::current()) {
        scope->deferFree(address, this);
        return;
    }
    freeItem(address);
}

void FixedMalloc::freeNow(void* address) { freeItem(address); }

inline __attribute__((always_inline)) void FixedMalloc::freeItem(void* address) {
    if ((reinterpret_cast<uintptr_t>(address) & kPageMask) == 0) [[unlikely]] {
        largeFree(address);
        return;
    }
    FixedBlock* block = FixedAlloc::blockOf(address);
    uint32_t tag = tCache.tag;
    if (tag != 0 && ownerOf(block) == tag) [[likely]] {
        // An item of one of this thread's blocks that stays neither full nor empty goes back
        // to its block here, reading only the block's header; the rest moves the block between
        // lists. A block is full once its never-used items and its free list are both gone.
        bool full = block->nextItem == nullptr && block->firstFree == nullptr;
        if (!full && block->numAlloc != 1) [[likely]] {
            FixedAlloc::putItem(block, address, block->size);
            return;
        }
        freeOwned(*block->alloc, block, address);
        return;
    }
    freeUnowned(block, address);
}

void FixedMalloc::freeUnowned(FixedBlock* block, void* address) {
    FixedAlloc* owner = block->alloc;
    std::lock_guard<FixedAllocLock> guard(owner->lock());
    uint32_t ownerTag = ownerOf(block);
    if (ownerTag == 0) {
        FixedAlloc::free(address);
        return;
    }
    // Another thread's block: its items are that thread's to change.
    FixedClassCache& cache =
        gCaches[ownerTag - 1].load(std::memory_order_relaxed)->slices[owner->m_cacheSlice].classes[owner->m_cacheClass];
    std::memset(static_cast<char*>(address) + sizeof(void*), 0, owner->m_itemSize - sizeof(void*));
    *static_cast<void**>(address) = cache.foreign;
    cache.foreign = address;
    poisonMemory(static_cast<char*>(address) + sizeof(void*), owner->m_itemSize - sizeof(void*));
    ++gSlices[owner->m_cacheSlice]->m_foreignFrees[owner->m_cacheClass];
}

void FixedMalloc::freeOwned(FixedAlloc& alloc, FixedBlock* block, void* address) {
    SliceCache& slice = tCache.slices[alloc.m_cacheSlice];
    FixedClassCache& cache = slice.classes[alloc.m_cacheClass];
    bool wasFull = block->numAlloc == alloc.m_itemsPerBlock;
    uint32_t left = FixedAlloc::putItem(block, address, alloc.m_itemSize);
    if (left == 0 && slice.emptyBlocks < kKeptEmptyBlocks) {
        ++slice.emptyBlocks;
        left = 1;  // kept on the list like a block with items
    }
    if (left != 0) {
        if (wasFull) {
            block->prevFree = nullptr;
            block->nextFree = cache.blocks;
            if (cache.blocks != nullptr) {
                cache.blocks->prevFree = block;
            }
            cache.blocks = block;
        }
        return;
    }
    if (!wasFull) {
        if (block->prevFree != nullptr) {
            block->prevFree->nextFree = block->nextFree;
        } else {
            cache.blocks = block->nextFree;
        }
        if (block->nextFree != nullptr) {
            block->nextFree->prevFree = block->prevFree;
        }
    }
    block->nextFree = block->prevFree = nullptr;
    std::lock_guard<FixedAllocLock> guard(alloc.lock());
    block->owner.store(0, std::memory_order_relaxed);
    alloc.freeChunk(block);
}

void FixedMalloc::releaseClass(FixedAlloc& alloc, FixedClassCache& cache, uint32_t tag) {
    std::lock_guard<FixedAllocLock> guard(alloc.lock());
    drainForeignFrees(alloc, cache);
    // Every block of the thread becomes the class's before the lock is dropped again (each return
    // of a page drops it), so that no other thread adds a free to this thread's list afterwards:
    // one that did would be lost with the cache, and its block would never empty. The empty ones
    // are chained apart through their free links, out of everyone's reach, until their pages go.
    FixedBlock* empty = nullptr;
    for (FixedBlock* block = alloc.m_firstBlock; block != nullptr; block = block->next) {
        if (ownerOf(block) != tag) {
            continue;
        }
        block->owner.store(0, std::memory_order_relaxed);
        block->nextFree = block->prevFree = nullptr;
        if (block->numAlloc == 0) {
            block->nextFree = empty;
            empty = block;
        } else if (block->numAlloc != alloc.m_itemsPerBlock) {
            alloc.pushFreeBlock(block);
        }
    }
    cache.blocks = nullptr;
    cache.ownsBlocks = false;
    while (empty != nullptr) {
        FixedBlock* block = empty;
        empty = block->nextFree;
        block->nextFree = nullptr;
        alloc.freeChunk(block);
    }
}

void FixedMalloc::releaseThreadCache() {
    uint32_t tag = tCache.tag;
    if (tag == 0 || tag == kNoTag) {
        return;
    }
    for (int s = 0; s < GCHeap::kSlices; ++s) {
        FixedMalloc* slice = gSlices[s];
        SliceCache& cache = tCache.slices[s];
        if (slice == nullptr || cache.epoch != slice->m_epoch) {
            continue;
        }
        for (int c = 0; c < kClasses; ++c) {
            FixedClassCache& classCache = cache.classes[c];
            if (classCache.ownsBlocks || classCache.foreign != nullptr) {
                slice->releaseClass(slice->m_allocs[c], classCache, tag);
            }
        }
    }
    std::memset(tCache.slices, 0, sizeof tCache.slices);
    std::lock_guard<std::mutex> guard(gTagLock);
    gCaches[tag - 1].store(nullptr, std::memory_order_relaxed);
    tCache.tag = 0;
}

void FixedMalloc::largeFree(void* address) {
    size_t pages = m_heap->partition(m_partition).pagesOf(address);
    {
        std::lock_guard<std::mutex> guard(m_largeLock);
        m_largePages -= pages;
    }
    m_heap->partition(m_partition).free(address, true);
}

size_t FixedMalloc::largeSize(const void* address) { return m_heap->partition(m_partition).pagesOf(address) * kPage; }

size_t FixedMalloc::sizeOf(const void* address) {
    if ((reinterpret_cast<uintptr_t>(address) & kPageMask) == 0) {
        return largeSize(address);
    }
    return FixedAlloc::blockOf(address)->size;
}

void FixedMalloc::setConstruction(const void* start, size_t size) {
    std::lock_guard<std::mutex> guard(m_constructionLock);
    m_constructionStart = start;
    m_constructionSize = size;
}

void FixedMalloc::clearConstruction(const void* start) {
    std::lock_guard<std::mutex> guard(m_constructionLock);
    if (m_constructionStart == start) {
        m_constructionStart = nullptr;
        m_constructionSize = 0;
    }
}

bool FixedMalloc::findBeginningAndSize(const void* address, const void*& start, size_t& size) {
    {
        std::lock_guard<std::mutex> guard(m_constructionLock);
        auto* begin = static_cast<const char*>(m_constructionStart);
        if (begin != nullptr && address >= begin && address < begin + m_constructionSize) {
            start = begin;
            size = m_constructionSize;
            return true;
        }
    }
    for (FixedAlloc& alloc : m_allocs) {
        std::lock_guard<FixedAllocLock> guard(alloc.lock());
        for (FixedBlock* block = alloc.firstBlock(); block != nullptr; block = block->next) {
            const char* items = reinterpret_cast<const char*>(block) + FixedAlloc::kHeaderSize;
            const char* end = items + size_t{alloc.itemSize()} * alloc.itemsPerBlock();
            if (address >= items && address < end) {
                size_t index = static_cast<size_t>(static_cast<const char*>(address) - items) / alloc.itemSize();
                start = items + index * alloc.itemSize();
                size = alloc.itemSize();
                return true;
            }
        }
    }
    HeapPartition& partition = m_heap->partition(m_partition);
    std::lock_guard<HeapLock> guard(m_heap->lock());
    HeapBlock* block = partition.blockStart(address);
    if (block != nullptr) {
        if (block->onFreeList()) {
            return false;
        }
        start = block->baseAddr;
        size = block->size * kPage;
        return true;
    }
    HeapRegion* region = partition.regionFor(address);
    if (region == nullptr || !region->isLarge() || address >= region->commitTop) {
        return false;
    }
    // A large region's block starts at its first aligned page; a slice allocates unaligned.
    start = region->baseAddr;
    size = static_cast<size_t>(region->commitTop - region->baseAddr);
    return true;
}

size_t FixedMalloc::usage() {
    size_t bytes = 0;
    for (int i = 0; i < kClasses; ++i) {
        std::lock_guard<FixedAllocLock> guard(m_allocs[i].lock());
        bytes += m_allocs[i].usage() - size_t{m_foreignFrees[i]} * m_allocs[i].itemSize();
    }
    std::lock_guard<std::mutex> guard(m_largeLock);
    return bytes + m_largePages * kPage;
}

}  // namespace zvm
