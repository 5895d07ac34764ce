#include "vm/memory/HeapPartition.h"

#include "vm/memory/AsanPoison.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/VMPlatform.h"
#include "vm/memory/VirtualMemory.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

namespace zvm {
namespace {

constexpr size_t kPage = GCHeap::kPageSize;
constexpr int kExactSizeLists = 15;
constexpr int kLastList = HeapPartition::kFreeLists - 1;
constexpr size_t kExactListLimit = 16;
constexpr size_t kSortedListLimit = 127;
constexpr size_t kSortedListDivisor = 8;
constexpr size_t kSortedListBase = 13;

size_t roundUp(size_t value, size_t quantum) { return (value + quantum - 1) / quantum * quantum; }

}  // namespace

int HeapPartition::freeListIndex(size_t pages) {
    if (pages <= kExactListLimit) {
        return static_cast<int>(pages) - 1;
    }
    if (pages <= kSortedListLimit) {
        return static_cast<int>(pages / kSortedListDivisor + kSortedListBase);
    }
    return kLastList;
}

void HeapPartition::init(GCHeap* heap, int index) {
    m_heap = heap;
    m_index = index;
    m_regions = nullptr;
    pagesInUse = largePages = decommittedPages = listedPages = 0;
    for (HeapBlock& sentinel : m_freeLists) {
        sentinel = HeapBlock{};
        sentinel.prev = sentinel.next = &sentinel;
        sentinel.committed = true;
        sentinel.dirty = true;
    }
}

void HeapPartition::destroy() {
    while (m_regions != nullptr) {
        HeapRegion* region = m_regions;
        m_regions = region->next;
        size_t bytes = static_cast<size_t>(region->reserveTop - region->baseAddr);
        unpoisonMemory(region->baseAddr, bytes);
        vmReleaseRegion(region->baseAddr, bytes);
        platformFree(region->blocks);
        platformFree(region);
    }
}

HeapRegion* HeapPartition::regionFor(const void* address) const {
    for (HeapRegion* region = m_regions; region != nullptr; region = region->next) {
        if (region->contains(address)) {
            return region;
        }
    }
    return nullptr;
}

HeapBlock* HeapPartition::blockFor(const void* address) const {
    HeapRegion* region = regionFor(address);
    if (region == nullptr || region->isLarge() || address >= region->commitTop) {
        return nullptr;
    }
    return &region->blocks[static_cast<size_t>(static_cast<const char*>(address) - region->baseAddr) / kPage];
}

HeapBlock* HeapPartition::blockStart(const void* address) const {
    HeapRegion* region = regionFor(address);
    if (region == nullptr || region->isLarge() || address >= region->commitTop) {
        return nullptr;
    }
    size_t index = static_cast<size_t>(static_cast<const char*>(address) - region->baseAddr) / kPage;
    while (index > 0 && region->blocks[index].size == 0) {
        --index;
    }
    HeapBlock* block = &region->blocks[index];
    return block->size == 0 ? nullptr : block;
}

size_t HeapPartition::pagesOf(const void* address) const {
    std::lock_guard<HeapLock> guard(m_heap->lock());
    HeapRegion* region = regionFor(address);
    if (region == nullptr) {
        return 0;
    }
    if (region->isLarge()) {
        return static_cast<size_t>(region->commitTop - static_cast<const char*>(address)) / kPage;
    }
    HeapBlock* block = blockFor(address);
    return block != nullptr && block->baseAddr == address ? block->size : 0;
}

HeapRegion* HeapPartition::regionOfBlock(const HeapBlock* block) const { return regionFor(block->baseAddr); }

size_t HeapPartition::alignmentSkip(const HeapBlock* block, size_t alignment) {
    if (alignment <= 1) {
        return 0;
    }
    size_t page = reinterpret_cast<uintptr_t>(block->baseAddr) / kPage;
    size_t misalignment = page % alignment;
    return misalignment == 0 ? 0 : alignment - misalignment;
}

void HeapPartition::unlink(HeapBlock* block) {
    block->prev->next = block->next;
    block->next->prev = block->prev;
    block->prev = block->next = nullptr;
}

HeapBlock* HeapPartition::split(HeapBlock* block, size_t pages) {
    HeapBlock* tail = block + pages;
    tail->baseAddr = block->baseAddr + pages * kPage;
    tail->size = block->size - pages;
    tail->sizePrevious = pages;
    tail->committed = block->committed;
    tail->dirty = block->dirty;
    tail->prev = tail->next = nullptr;
    (block + block->size)->sizePrevious = tail->size;
    block->size = pages;
    return tail;
}

void HeapPartition::addToList(HeapBlock* block) {
    int index = block->committed ? freeListIndex(block->size) : kLastList;
    HeapBlock* sentinel = &m_freeLists[index];
    HeapBlock* before = sentinel;
    if (!block->committed) {
        // Decommitted blocks go before the first decommitted entry that is not smaller.
        for (HeapBlock* e = sentinel->next; e != sentinel; e = e->next) {
            if (!e->committed && e->size >= block->size) {
                before = e;
                break;
            }
        }
    } else if (index >= kExactSizeLists) {
        for (HeapBlock* e = sentinel->next; e != sentinel; e = e->next) {
            if (e->size >= block->size) {
                before = e;
                break;
            }
        }
    }
    block->next = before;
    block->prev = before->prev;
    before->prev->next = block;
    before->prev = block;
}

void HeapPartition::insertFree(HeapBlock* block, bool makeDirty) {
    if (block->committed) {
        if (block->sizePrevious != 0) {
            HeapBlock* previous = block - block->sizePrevious;
            if (previous->onFreeList() && previous->committed) {
                unlink(previous);
                previous->size += block->size;
                previous->dirty = previous->dirty || block->dirty;
                *block = HeapBlock{};
                block = previous;
            }
        }
        HeapBlock* following = block + block->size;
        if (following->onFreeList() && following->committed) {
            unlink(following);
            block->size += following->size;
            block->dirty = block->dirty || following->dirty;
            *following = HeapBlock{};
        }
    }
    (block + block->size)->sizePrevious = block->size;
    block->dirty = block->dirty || makeDirty;
    addToList(block);
}

// The pages a run of free blocks offers from `first` on: back from `entry` over the free blocks
// before it, then on over the free blocks after it, each walk ending once the run is long enough.
HeapBlock* HeapPartition::freeRunAround(HeapBlock* entry, size_t pages, size_t alignment) {
    HeapBlock* first = entry;
    size_t run = entry->size;
    while (run < pages + alignmentSkip(first, alignment) && first->sizePrevious != 0) {
        HeapBlock* previous = first - first->sizePrevious;
        if (!previous->onFreeList() || previous->size == 0) break;
        first = previous;
        run += previous->size;
    }
    for (HeapBlock* following = entry + entry->size; run < pages + alignmentSkip(first, alignment);
         following += following->size) {
        if (!following->onFreeList() || following->size == 0) break;
        run += following->size;
    }
    return run >= pages + alignmentSkip(first, alignment) ? first : nullptr;
}

HeapBlock* HeapPartition::searchFreeLists(size_t pages, size_t alignment, HeapRegion*& region) {
    HeapBlock* candidate = nullptr;
    for (int index = freeListIndex(pages); index < kFreeLists; ++index) {
        HeapBlock* sentinel = &m_freeLists[index];
        for (HeapBlock* e = sentinel->next; e != sentinel; e = e->next) {
            if (e->committed) {
                if (e->size < pages + alignmentSkip(e, alignment)) continue;
                unlink(e);
                region = regionOfBlock(e);
                return e;
            }
            if (candidate == nullptr) candidate = freeRunAround(e, pages, alignment);
        }
    }
    if (candidate == nullptr || !recommitRun(candidate, pages + alignmentSkip(candidate, alignment))) {
        return nullptr;
    }
    region = regionOfBlock(candidate);
    return candidate;
}

// Makes one committed block of `need` pages or more out of the free run that starts at `first`,
// with one commit call over the whole range; false, with nothing changed, when the system will
// not commit it.
bool HeapPartition::recommitRun(HeapBlock* first, size_t need) {
    const size_t most = std::max(need, kGrowthQuantum);
    if (first->size >= need) {
        // One block covers the need: only a decommitted one has anything to do.
        if (first->committed) {
            unlink(first);
            return true;
        }
        size_t pages = first->size > need && first->size > most ? need : first->size;
        if (!vmCommitPages(first->baseAddr, pages * kPage)) return false;
        unlink(first);
        if (pages < first->size) addToList(split(first, pages));
        recommit(first);
        return true;
    }
    // The blocks absorbed, and how much of the last one, before anything changes.
    size_t size = first->size;
    HeapBlock* last = first;
    size_t lastPages = first->size;
    while (size < need) {
        last += lastPages;
        lastPages = last->size;
        if (!last->committed && size + lastPages > most && size + lastPages != need) lastPages = need - size;
        size += lastPages;
    }
    if (!vmCommitPages(first->baseAddr, size * kPage)) return false;
    unlink(first);
    size_t recommitted = first->committed ? 0 : first->size;
    bool dirty = first->committed && first->dirty;
    for (HeapBlock* b = first + first->size; b <= last; b = first + first->size) {
        unlink(b);
        if (b == last && lastPages < b->size) addToList(split(b, lastPages));
        if (b->committed) {
            dirty = dirty || b->dirty;
        } else {
            recommitted += b->size;
        }
        first->size += b->size;
        *b = HeapBlock{};
    }
    decommittedPages -= recommitted;
    m_heap->decommittedPages -= recommitted;
    first->committed = true;
    first->dirty = dirty;
    (first + first->size)->sizePrevious = first->size;
    poisonMemory(first->baseAddr, first->size * kPage);
    if (m_heap->config().verbose) {
        GCHeap::log("recommitted %d pages\n", static_cast<int>(first->size));
        dump();
    }
    return true;
}

void HeapPartition::recommit(HeapBlock* block) {
    decommittedPages -= block->size;
    m_heap->decommittedPages -= block->size;
    block->committed = true;
    block->dirty = false;
    // The recommitted pages were poisoned while decommitted; they are handed out now.
    poisonMemory(block->baseAddr, block->size * kPage);
    if (m_heap->config().verbose) {
        GCHeap::log("recommitted %d pages\n", static_cast<int>(block->size));
        dump();
    }
}

HeapBlock* HeapPartition::takeCommitted(HeapBlock* block, size_t pages, bool& zero, size_t alignment) {
    size_t skip = alignmentSkip(block, alignment);
    if (skip > 0) {
        HeapBlock* head = block;
        block = split(head, skip);
        insertFree(head, false);
    }
    if (block->size > pages) {
        insertFree(split(block, pages), false);
    }
    zero = zero && block->dirty;
    return block;
}

void* HeapPartition::innerAlloc(size_t pages, bool expand, bool& zero, size_t alignment) {
    HeapRegion* region = nullptr;
    if (HeapBlock* block = searchFreeLists(pages, alignment, region)) {
        return takeCommitted(block, pages, zero, alignment)->baseAddr;
    }
    if (!expand) {
        return nullptr;
    }
    const GCHeapConfig& config = m_heap->config();
    uint64_t wanted = m_heap->chargedSize() + pages;
    if (wanted > config.heapLimit || (config.heapSoftLimit != 0 && wanted > config.heapSoftLimit)) {
        m_heap->requestMemoryRelease(pages);
    }
    if (m_heap->chargedSize() + pages > config.heapLimit) {
        return nullptr;
    }
    if (pages >= kLargeBlockPages) {
        // A large block is a fresh mapping, whose pages the kernel hands out zeroed: zeroing
        // them again would only fault every page in before the caller touches it.
        zero = false;
        return allocLarge(pages, alignment);
    }
    if (grow(pages + alignment - 1) != kGrowOk) {
        return nullptr;
    }
    m_heap->raiseMaxHeap();
    HeapBlock* block = searchFreeLists(pages, alignment, region);
    return block == nullptr ? nullptr : takeCommitted(block, pages, zero, alignment)->baseAddr;
}

// Grows the newest region by a reservation right after it: its reserved-only tail and the start of
// the new reservation are committed, and become one block with the pages below them. Null, with
// failure left as it is, when the reservation lands elsewhere (it is released); failure set when
// a commit is refused (everything undone).
HeapRegion* HeapPartition::extendRegion(HeapRegion* newest, size_t pages, size_t reservedOnly, int& failure) {
    const size_t missing = pages - reservedOnly;
    char* const at = newest->reserveTop;
    size_t reserve = pages <= kRegionPages - 1 ? kRegionPages : missing;
    char* base = static_cast<char*>(vmReserveRegion(at, reserve * kPage));
    if (base == nullptr && reserve != missing) {
        reserve = missing;
        base = static_cast<char*>(vmReserveRegion(at, reserve * kPage));
    }
    if (base == nullptr) {
        return nullptr;
    }
    if (reservedOnly != 0 && !vmCommitPages(newest->commitTop, reservedOnly * kPage)) {
        vmReleaseRegion(base, reserve * kPage);
        failure = kCommitContiguousFailed;
        return nullptr;
    }
    const size_t oldPages = static_cast<size_t>(newest->reserveTop - newest->baseAddr) / kPage;
    auto* table = static_cast<HeapBlock*>(platformCalloc(oldPages + reserve + 1, sizeof(HeapBlock)));
    if (!vmCommitPages(base, missing * kPage) || table == nullptr) {
        if (reservedOnly != 0) {
            vmDecommitPages(newest->commitTop, reservedOnly * kPage);
        }
        vmReleaseRegion(base, reserve * kPage);
        platformFree(table);
        failure = table == nullptr ? kReserveFailed : kCommitExtensionFailed;
        return nullptr;
    }
    // The region's table now covers the new reservation too; free entries are linked by address,
    // so each link into the old table moves with its entry.
    HeapBlock* old = newest->blocks;
    const size_t listed = static_cast<size_t>(newest->commitTop - newest->baseAddr) / kPage;
    std::copy(old, old + listed + 1, table);
    const auto moved = [&](HeapBlock* link) {
        return link >= old && link <= old + listed ? table + (link - old) : link;
    };
    for (size_t i = 0; i <= listed; ++i) {
        table[i].prev = moved(table[i].prev);
        table[i].next = moved(table[i].next);
    }
    for (HeapBlock& sentinel : m_freeLists) {
        sentinel.prev = moved(sentinel.prev);
        sentinel.next = moved(sentinel.next);
    }
    platformFree(old);
    newest->blocks = table;
    newest->reserveTop = base + reserve * kPage;
    if (m_heap->config().verbose) {
        GCHeap::log("reserved new region, %p - %p %s\n", static_cast<void*>(base),
                    static_cast<void*>(newest->reserveTop), "contiguous");
    }
    return newest;
}

int HeapPartition::grow(size_t request) {
    size_t pages = roundUp(std::max<size_t>(request, 1), kGrowthQuantum);
    if (m_heap->chargedSize() + pages > m_heap->config().heapLimit) {
        return kHardLimit;
    }
    HeapRegion* newest = nullptr;
    for (HeapRegion* r = m_regions; r != nullptr; r = r->next) {
        if (!r->isLarge()) {
            newest = r;
            break;
        }
    }
    HeapRegion* region = nullptr;
    const size_t reservedOnly =
        newest != nullptr ? static_cast<size_t>(newest->reserveTop - newest->commitTop) / kPage : 0;
    if (newest != nullptr && reservedOnly >= pages) {
        if (!vmCommitPages(newest->commitTop, pages * kPage)) {
            return kCommitInRegionFailed;
        }
        region = newest;
    } else if (newest != nullptr) {
        int failure = kGrowOk;
        region = extendRegion(newest, pages, reservedOnly, failure);
        if (failure != kGrowOk) {
            return failure;
        }
    }
    if (region == nullptr) {
        size_t reserve = pages <= kRegionPages - 1 ? kRegionPages : pages;
        char* base = static_cast<char*>(vmReserveRegion(nullptr, reserve * kPage));
        if (base == nullptr && reserve != pages) {
            reserve = pages;
            base = static_cast<char*>(vmReserveRegion(nullptr, reserve * kPage));
        }
        if (base == nullptr) {
            return kReserveFailed;
        }
        if (!vmCommitPages(base, pages * kPage)) {
            vmReleaseRegion(base, reserve * kPage);
            return kCommitNewRegionFailed;
        }
        void* record = platformMalloc(sizeof(HeapRegion));
        // All-zero entries are empty blocks: the table of a 16 MiB reservation is only touched
        // where pages are committed.
        static_assert(std::is_aggregate_v<HeapBlock> && std::is_trivially_destructible_v<HeapBlock>);
        void* table = platformCalloc(reserve + 1, sizeof(HeapBlock));
        if (record == nullptr || table == nullptr) {
            platformFree(record);
            platformFree(table);
            vmReleaseRegion(base, reserve * kPage);
            return kReserveFailed;
        }
        region = new (record) HeapRegion{};
        region->blocks = static_cast<HeapBlock*>(table);
        region->baseAddr = base;
        region->reserveTop = base + reserve * kPage;
        region->commitTop = base;
        region->blockId = 0;
        region->next = m_regions;
        m_regions = region;
        if (m_heap->config().verbose) {
            GCHeap::log("reserved new region, %p - %p %s\n", static_cast<void*>(base),
                        static_cast<void*>(region->reserveTop), "non-contiguous");
        }
    }
    size_t index = static_cast<size_t>(region->commitTop - region->baseAddr) / kPage;
    HeapBlock* block = &region->blocks[index];
    size_t previousSize = 0;
    for (size_t i = index; i > 0; --i) {
        if (region->blocks[i - 1].size != 0) {
            previousSize = region->blocks[i - 1].size;
            break;
        }
    }
    *block = HeapBlock{};
    block->baseAddr = region->commitTop;
    block->size = pages;
    block->sizePrevious = previousSize;
    block->committed = true;
    block->dirty = false;
    poisonMemory(block->baseAddr, pages * kPage);
    region->commitTop += pages * kPage;
    listedPages += pages;
    m_heap->blockTablePages += pages;
    insertFree(block, false);
    if (m_heap->config().verbose) {
        GCHeap::log("heap expanded by %d pages\n", static_cast<int>(pages));
        dump();
    }
    return kGrowOk;
}

void* HeapPartition::allocLarge(size_t pages, size_t alignment) {
    size_t reserve = pages + (alignment > 1 ? alignment - 1 : 0);
    char* base = static_cast<char*>(vmReserveRegion(nullptr, reserve * kPage));
    if (base == nullptr) {
        return nullptr;
    }
    char* start = base;
    if (alignment > 1) {
        uintptr_t page = reinterpret_cast<uintptr_t>(base) / kPage;
        uintptr_t aligned = (page + alignment - 1) / alignment * alignment;
        start = reinterpret_cast<char*>(aligned * kPage);
    }
    void* record = platformMalloc(sizeof(HeapRegion));
    if (record == nullptr || !vmCommitPages(start, pages * kPage)) {
        platformFree(record);
        vmReleaseRegion(base, reserve * kPage);
        return nullptr;
    }
    auto* region = new (record) HeapRegion{};
    region->baseAddr = base;
    region->reserveTop = base + reserve * kPage;
    region->commitTop = start + pages * kPage;
    region->blockId = HeapRegion::kLargeRegion;
    region->next = m_regions;
    m_regions = region;
    largePages += pages;
    m_heap->largePages += pages;
    m_heap->raiseMaxHeap();
    return start;
}

void HeapPartition::freeLarge(HeapRegion* region, size_t pages) {
    largePages -= pages;
    m_heap->largePages -= pages;
    for (HeapRegion** link = &m_regions; *link != nullptr; link = &(*link)->next) {
        if (*link == region) {
            *link = region->next;
            break;
        }
    }
    if (m_heap->config().verbose) {
        GCHeap::log("unreserved region 0x%p - 0x%p (commitTop: %p)\n", static_cast<void*>(region->baseAddr),
                    static_cast<void*>(region->reserveTop), static_cast<void*>(region->commitTop));
    }
    size_t bytes = static_cast<size_t>(region->reserveTop - region->baseAddr);
    unpoisonMemory(region->baseAddr, bytes);
    vmReleaseRegion(region->baseAddr, bytes);
    platformFree(region);
}

void* HeapPartition::alloc(size_t pages, int flags, size_t alignment) {
    GCHeap& heap = *m_heap;
    if (pages == 0) {
        pages = 1;
    }
    std::unique_lock<HeapLock> guard(heap.lock());
    bool saved = heap.callbacksEnabled;
    heap.callbacksEnabled = saved && (flags & kNoCallbacks) == 0;
    bool zero = (flags & kZero) != 0;
    void* block = innerAlloc(pages, (flags & kExpand) != 0, zero, alignment);
    if (block == nullptr) {
        heap.requestMemoryRelease(pages);
        zero = (flags & kZero) != 0;
        block = innerAlloc(pages, (flags & kExpand) != 0, zero, alignment);
    }
    if (block == nullptr) {
        if ((flags & kCanFail) != 0) {
            heap.callbacksEnabled = saved;
            return nullptr;
        }
        heap.abort();
    }
    pagesInUse += pages;
    heap.pagesInUse += pages;
    if (heap.callbacksEnabled) {
        heap.checkSoftLimit();
    }
    heap.callbacksEnabled = saved;
    guard.unlock();
    unpoisonMemory(block, pages * kPage);
    if (zero) {
        std::memset(block, 0, pages * kPage);
    }
    if ((flags & kCanFail) != 0) {
        const GCHeapConfig& config = heap.config();
        std::unique_lock<HeapLock> check(heap.lock());
        size_t charged = heap.chargedSize();
        bool over = heap.status() == MemoryStatus::SoftLimit ||
                    (config.heapSoftLimit != 0 && charged > config.heapSoftLimit) || charged > config.heapLimit;
        bool callbacks = heap.callbacksEnabled;
        check.unlock();
        if (over) {
            free(block, callbacks);
            return nullptr;
        }
    }
    return block;
}

void HeapPartition::free(void* address, bool callbacksAllowed) {
    GCHeap& heap = *m_heap;
    std::unique_lock<HeapLock> guard(heap.lock());
    HeapRegion* region = regionFor(address);
    if (region != nullptr && !region->isLarge()) {
        HeapBlock* block = blockFor(address);
        if (block == nullptr || block->baseAddr != address || block->onFreeList()) {
            GCHeap::signalInconsistentHeapState("free of a block that is not in use");
        }
        // The block is still the caller's alone: it is zeroed without holding up other threads
        // (the block table may move meanwhile, so the block is looked up again).
        size_t bytes = block->size * kPage;
        guard.unlock();
        std::memset(address, 0, bytes);
        poisonMemory(address, bytes);
        guard.lock();
    }
    bool saved = heap.callbacksEnabled;
    heap.callbacksEnabled = saved && callbacksAllowed;
    region = regionFor(address);
    if (region == nullptr) {
        heap.callbacksEnabled = saved;
        GCHeap::signalInconsistentHeapState("free of memory the heap does not hold");
    }
    if (region->isLarge()) {
        size_t pages = static_cast<size_t>(region->commitTop - static_cast<char*>(address)) / kPage;
        pagesInUse -= pages;
        heap.pagesInUse -= pages;
        freeLarge(region, pages);
    } else {
        HeapBlock* block = blockFor(address);
        pagesInUse -= block->size;
        heap.pagesInUse -= block->size;
        // Zeroed above: a zeroed allocation of these pages need not clear them a second time.
        insertFree(block, false);
    }
    heap.callbacksEnabled = saved;
}

size_t HeapPartition::decommit(size_t target, bool& dropped) {
    dropped = false;
    size_t done = 0;
    bool progress = true;
    while (done < target && progress) {
        progress = false;
        for (int index = kLastList; index >= 0 && !progress; --index) {
            HeapBlock* sentinel = &m_freeLists[index];
            for (HeapBlock* e = sentinel->prev; e != sentinel; e = e->prev) {
                if (!e->committed) {
                    continue;
                }
                unlink(e);
                size_t want = target - done;
                if (e->size > want) {
                    insertFree(split(e, want), false);
                }
                if (!vmDecommitPages(e->baseAddr, e->size * kPage)) {
                    // Pages the system would not take back are in an unknown state: the heap
                    // forgets them rather than hand them out again.
                    dropBlock(e);
                    dropped = true;
                    return done;
                }
                poisonMemory(e->baseAddr, e->size * kPage);
                e->committed = false;
                e->dirty = false;
                if (m_heap->config().verbose) {
                    GCHeap::log("decommitted %d page block from %p\n", static_cast<int>(e->size),
                                static_cast<void*>(e->baseAddr));
                }
                decommittedPages += e->size;
                m_heap->decommittedPages += e->size;
                done += e->size;
                if (e->sizePrevious != 0) {
                    HeapBlock* previous = e - e->sizePrevious;
                    if (previous->onFreeList() && !previous->committed) {
                        unlink(previous);
                        previous->size += e->size;
                        *e = HeapBlock{};
                        e = previous;
                    }
                }
                HeapBlock* following = e + e->size;
                if (following->onFreeList() && !following->committed) {
                    unlink(following);
                    e->size += following->size;
                    *following = HeapBlock{};
                }
                (e + e->size)->sizePrevious = e->size;
                addToList(e);
                progress = true;
                break;
            }
        }
    }
    return done;
}

void HeapPartition::dropBlock(HeapBlock* block) {
    HeapRegion* region = regionOfBlock(block);
    char* start = block->baseAddr;
    size_t pages = block->size;
    char* end = start + pages * kPage;
    if (m_heap->config().verbose) {
        GCHeap::log("Removing block %p %d\n", static_cast<void*>(start), static_cast<int>(pages));
        dump();
    }
    listedPages -= pages;
    m_heap->blockTablePages -= pages;
    HeapRegion** link = &m_regions;
    while (*link != region) {
        link = &(*link)->next;
    }
    // The part after the block gets a record and a table of its own, in the region's place in
    // the list, so that growth still extends the newest reservation.
    HeapRegion* after = nullptr;
    if (end < region->reserveTop) {
        size_t afterPages = static_cast<size_t>(region->reserveTop - end) / kPage;
        void* record = platformMalloc(sizeof(HeapRegion));
        void* table = platformCalloc(afterPages + 1, sizeof(HeapBlock));
        if (record == nullptr || table == nullptr) {
            platformFree(record);
            platformFree(table);
            GCHeap::signalInconsistentHeapState("no memory for a region record");
        }
        after = new (record) HeapRegion{};
        after->blocks = static_cast<HeapBlock*>(table);
        after->baseAddr = end;
        after->reserveTop = region->reserveTop;
        after->commitTop = region->commitTop;
        after->blockId = region->blockId;
        HeapBlock* from = region->blocks + static_cast<size_t>(end - region->baseAddr) / kPage;
        size_t listed = static_cast<size_t>(after->commitTop - end) / kPage;
        // Free entries are linked by address: each moves to its new entry with its list place.
        for (size_t i = 0; i < listed && from[i].size != 0; i += from[i].size) {
            HeapBlock& entry = after->blocks[i];
            entry = from[i];
            if (entry.onFreeList()) {
                entry.prev->next = &entry;
                entry.next->prev = &entry;
            }
        }
        after->blocks[0].sizePrevious = 0;
        after->next = region;
        *link = after;
        link = &after->next;
    }
    size_t first = static_cast<size_t>(start - region->baseAddr) / kPage;
    if (first == 0) {
        *link = region->next;
        platformFree(region->blocks);
        platformFree(region);
    } else {
        // What was the block's first entry ends the part before it.
        size_t terminator = static_cast<size_t>(region->commitTop - region->baseAddr) / kPage;
        std::fill(region->blocks + first, region->blocks + terminator + 1, HeapBlock{});
        region->commitTop = start;
        region->reserveTop = start;
    }
}

void HeapPartition::reportBlocksInUse() const {
    for (HeapRegion* region = m_regions; region != nullptr; region = region->next) {
        if (region->isLarge()) {
            GCHeap::log("[%d] Block 0x%lx not freed\n", m_index, reinterpret_cast<unsigned long>(region->baseAddr));
            continue;
        }
        size_t entries = static_cast<size_t>(region->commitTop - region->baseAddr) / kPage;
        for (size_t i = 0; i < entries; ++i) {
            const HeapBlock& block = region->blocks[i];
            if (block.size != 0 && !block.onFreeList()) {
                GCHeap::log("[%d] Block 0x%lx not freed\n", m_index, reinterpret_cast<unsigned long>(block.baseAddr));
            }
        }
    }
}

namespace {

// One line of page characters; lines can be longer than a log message.
void printPages(char symbol, size_t pages) {
    char* line = static_cast<char*>(platformMalloc(pages + 2));
    if (line == nullptr) {
        return;
    }
    std::memset(line, symbol, pages);
    line[pages] = '\n';
    line[pages + 1] = '\0';
    Platform::logOutput(line);
    platformFree(line);
}

}  // namespace

size_t HeapPartition::dump() const {
    size_t count = 0;
    for (HeapRegion* region = m_regions; region != nullptr; region = region->next) {
        ++count;
    }
    auto** sorted = static_cast<HeapRegion**>(platformMalloc((count + 1) * sizeof(HeapRegion*)));
    if (sorted == nullptr) {
        return 0;
    }
    size_t n = 0;
    for (HeapRegion* region = m_regions; region != nullptr; region = region->next) {
        sorted[n++] = region;
    }
    std::sort(sorted, sorted + n, [](const HeapRegion* a, const HeapRegion* b) { return a->baseAddr < b->baseAddr; });
    size_t reserved = 0;
    for (size_t r = 0; r < n; ++r) {
        HeapRegion* region = sorted[r];
        size_t bytes = static_cast<size_t>(region->reserveTop - region->baseAddr);
        GCHeap::log("0x%p -  0x%p/0x%p [%llu]\n", static_cast<void*>(region->baseAddr),
                    static_cast<void*>(region->commitTop), static_cast<void*>(region->reserveTop),
                    static_cast<unsigned long long>(bytes));
        reserved += bytes;
        size_t committed = static_cast<size_t>(region->commitTop - region->baseAddr) / kPage;
        if (region->isLarge()) {
            printPages('1', committed);
        } else {
            for (size_t i = 0; i < committed;) {
                const HeapBlock& block = region->blocks[i];
                if (block.size == 0) {
                    ++i;
                    continue;
                }
                printPages(!block.onFreeList() ? '1' : block.committed ? '0' : '-', block.size);
                i += block.size;
            }
        }
        size_t reservedOnly = static_cast<size_t>(region->reserveTop - region->commitTop) / kPage;
        if (reservedOnly != 0) {
            printPages('-', reservedOnly);
        }
        Platform::logOutput("\n");
    }
    platformFree(sorted);
    GCHeap::log("%llu bytes reserved\n", static_cast<unsigned long long>(reserved));
    return reserved;
}

}  // namespace zvm
