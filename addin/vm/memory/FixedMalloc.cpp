#include "vm/memory/FixedMalloc.h"

#include "vm/memory/GCHeap.h"
#include "vm/memory/MemProtectScope.h"

#include <cstdint>

namespace zvm {
namespace {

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
    8,   16,  24,  32,  40,  48,  56,  64,  72,  80,  88,  96,  104, 112,  120,  128,  136, 144, 152, 160, 168,
    176, 192, 208, 224, 232, 248, 264, 288, 304, 336, 360, 400, 448, 504, 576, 672, 800, 1008, 1344, 2016};

int FixedMalloc::classOf(size_t size) { return gClassTable.classOf[(size + 7) / 8]; }

FixedMalloc* FixedMalloc::GetFixedMalloc(int slice) { return gSlices[slice]; }

void FixedMalloc::init(GCHeap* heap, int partition, int slice) {
    heap_ = heap;
    partition_ = partition;
    slice_ = slice;
    for (int i = 0; i < kClasses; ++i) {
        allocs_[i].init(kClassSizes[i], heap, partition, true);
    }
    constructionStart_ = nullptr;
    constructionSize_ = 0;
    largePages_ = 0;
    gSlices[slice] = this;
}

void FixedMalloc::destroy() {
    for (FixedAlloc& alloc : allocs_) {
        std::lock_guard<FixedAllocLock> guard(alloc.lock());
        alloc.locked_ = false;
        alloc.destroy();
    }
    gSlices[slice_] = nullptr;
}

void* FixedMalloc::alloc(size_t size, int flags) {
    if (size <= kLargestItem) {
        FixedAlloc& alloc = allocs_[classOf(size)];
        std::lock_guard<FixedAllocLock> guard(alloc.lock());
        return alloc.alloc(flags);
    }
    return largeAlloc(size, flags);
}

void* FixedMalloc::largeAlloc(size_t size, int flags) {
    if (size > UINT64_MAX - (kPage + 1) || size + kPage >= (uint64_t{1} << 32)) {
        GCHeap::signalObjectTooLarge();
    }
    size_t pages = (size + kPageMask) / kPage;
    int heapFlags = HeapPartition::kExpand | ((flags & kZero) != 0 ? HeapPartition::kZero : 0) |
                    ((flags & kMayFail) != 0 ? HeapPartition::kCanFail : 0);
    void* block = heap_->partition(partition_).alloc(pages, heapFlags, 1);
    if (block != nullptr) {
        std::lock_guard<std::mutex> guard(largeLock_);
        largePages_ += pages;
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
    freeNow(address);
}

void FixedMalloc::freeNow(void* address) {
    if ((reinterpret_cast<uintptr_t>(address) & kPageMask) == 0) {
        largeFree(address);
        return;
    }
    FixedAlloc* owner = FixedAlloc::blockOf(address)->alloc;
    std::lock_guard<FixedAllocLock> guard(owner->lock());
    FixedAlloc::free(address);
}

void FixedMalloc::largeFree(void* address) {
    size_t pages = heap_->partition(partition_).pagesOf(address);
    {
        std::lock_guard<std::mutex> guard(largeLock_);
        largePages_ -= pages;
    }
    heap_->partition(partition_).free(address, true);
}

size_t FixedMalloc::largeSize(const void* address) { return heap_->partition(partition_).pagesOf(address) * kPage; }

size_t FixedMalloc::sizeOf(const void* address) {
    if ((reinterpret_cast<uintptr_t>(address) & kPageMask) == 0) {
        return largeSize(address);
    }
    return FixedAlloc::blockOf(address)->size;
}

void FixedMalloc::setConstruction(const void* start, size_t size) {
    std::lock_guard<std::mutex> guard(constructionLock_);
    constructionStart_ = start;
    constructionSize_ = size;
}

void FixedMalloc::clearConstruction(const void* start) {
    std::lock_guard<std::mutex> guard(constructionLock_);
    if (constructionStart_ == start) {
        constructionStart_ = nullptr;
        constructionSize_ = 0;
    }
}

bool FixedMalloc::findBeginningAndSize(const void* address, const void*& start, size_t& size) {
    {
        std::lock_guard<std::mutex> guard(constructionLock_);
        auto* begin = static_cast<const char*>(constructionStart_);
        if (begin != nullptr && address >= begin && address < begin + constructionSize_) {
            start = begin;
            size = constructionSize_;
            return true;
        }
    }
    for (FixedAlloc& alloc : allocs_) {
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
    HeapPartition& partition = heap_->partition(partition_);
    std::lock_guard<HeapLock> guard(heap_->lock());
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
    for (FixedAlloc& alloc : allocs_) {
        std::lock_guard<FixedAllocLock> guard(alloc.lock());
        bytes += alloc.usage();
    }
    std::lock_guard<std::mutex> guard(largeLock_);
    return bytes + largePages_ * kPage;
}

}  // namespace zvm
