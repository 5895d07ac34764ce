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
    m_recycledRegions = nullptr;
    m_nextRegionSlot = nullptr;
    m_blocks = nullptr;
    m_blockTableLength = m_tablePages = 0;
    pagesInUse = largePages = decommittedPages = listedPages = regionRecordPages = 0;
    for (HeapBlock& sentinel : m_freeLists) {
        sentinel = HeapBlock{};
        sentinel.prev = sentinel.next = &sentinel;
        sentinel.committed = true;
        sentinel.dirty = true;
    }
}

void HeapPartition::destroy() {
    // The records live in the partition's own pages: every reservation is noted before any goes.
    size_t count = 0;
    for (HeapRegion* region = m_regions; region != nullptr; region = region->next) ++count;
    struct Span {
        char* base;
        size_t bytes;
    };
    auto* spans = static_cast<Span*>(platformMalloc((count + 1) * sizeof(Span)));
    if (spans == nullptr) GCHeap::signalInconsistentHeapState("no memory to release the heap's regions");
    size_t n = 0;
    for (HeapRegion* region = m_regions; region != nullptr; region = region->next)
        spans[n++] = {region->baseAddr, static_cast<size_t>(region->reserveTop - region->baseAddr)};
    m_regions = m_recycledRegions = nullptr;
    m_nextRegionSlot = nullptr;
    m_blocks = nullptr;
    m_blockTableLength = m_tablePages = 0;
    for (size_t i = 0; i < n; ++i) {
        unpoisonMemory(spans[i].base, spans[i].bytes);
        vmReleaseRegion(spans[i].base, spans[i].bytes);
    }
    platformFree(spans);
}

size_t HeapPartition::tableCapacity() const { return m_tablePages * kPage / sizeof(HeapBlock); }

char* HeapPartition::lastBlockEnd() const {
    if (m_blockTableLength == 0) return nullptr;
    const HeapBlock* terminator = &m_blocks[m_blockTableLength - 1];
    if (terminator->sizePrevious == 0) return nullptr;
    const HeapBlock* last = terminator - terminator->sizePrevious;
    return last->baseAddr + last->size * kPage;
}

HeapRegion* HeapPartition::newRegionRecord() {
    if (HeapRegion* recycled = m_recycledRegions) {
        m_recycledRegions = recycled->next;
        return new (recycled) HeapRegion{};
    }
    if (m_nextRegionSlot == nullptr) return nullptr;
    auto* record = new (m_nextRegionSlot) HeapRegion{};
    char* pageEnd = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(record) / kPage * kPage + kPage);
    m_nextRegionSlot += sizeof(HeapRegion);
    if (m_nextRegionSlot + sizeof(HeapRegion) > pageEnd) m_nextRegionSlot = nullptr;
    return record;
}

void HeapPartition::recycleRegionRecord(HeapRegion* region) {
    *region = HeapRegion{};
    region->next = m_recycledRegions;
    m_recycledRegions = region;
}

bool HeapPartition::takeRegionRecordPage(bool mayGrow) {
    HeapRegion* region = nullptr;
    HeapBlock* block = searchFreeLists(1, 1, region);
    if (block == nullptr && mayGrow) {
        if (grow(1) != kGrowOk) return false;
        // A growth without a record slot sets a page aside itself.
        if (m_nextRegionSlot != nullptr) return true;
        block = searchFreeLists(1, 1, region);
    }
    if (block == nullptr) return false;
    bool zero = false;
    block = takeCommitted(block, 1, zero, 1);
    unpoisonMemory(block->baseAddr, kPage);
    pagesInUse += 1;
    m_heap->pagesInUse += 1;
    regionRecordPages += 1;
    m_nextRegionSlot = block->baseAddr;
    return true;
}

bool HeapPartition::isRecordPage(const HeapBlock* block) const {
    if (block->size != 1) return false;
    auto holds = [block](const void* record) {
        return record != nullptr && static_cast<const char*>(record) >= block->baseAddr &&
               static_cast<const char*>(record) < block->baseAddr + kPage;
    };
    if (holds(m_nextRegionSlot)) return true;
    for (const HeapRegion* r = m_regions; r != nullptr; r = r->next)
        if (holds(r)) return true;
    for (const HeapRegion* r = m_recycledRegions; r != nullptr; r = r->next)
        if (holds(r)) return true;
    return false;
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
    return &entries(region)[static_cast<size_t>(static_cast<const char*>(address) - region->baseAddr) / kPage];
}

HeapBlock* HeapPartition::blockStart(const void* address) const {
    HeapRegion* region = regionFor(address);
    if (region == nullptr || region->isLarge() || address >= region->commitTop) {
        return nullptr;
    }
    // A block may begin in the region before, when the two are contiguous.
    HeapBlock* block =
        &entries(region)[static_cast<size_t>(static_cast<const char*>(address) - region->baseAddr) / kPage];
    while (block > m_blocks && block->size == 0) {
        --block;
    }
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

// Reserves right after the newest region: its reserved-only tail and the start of the new
// reservation are committed, to become one block with the pages below them. Null, with failure
// left as it is, when the reservation lands elsewhere (it is released); failure set when a commit
// is refused (everything undone).
char* HeapPartition::extendRegion(HeapRegion* newest, size_t pages, size_t reservedOnly, size_t& reserve,
                                  int& failure) {
    const size_t missing = pages - reservedOnly;
    char* const at = newest->reserveTop;
    reserve = pages <= kRegionPages - 1 ? kRegionPages : missing;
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
    if (!vmCommitPages(base, missing * kPage)) {
        if (reservedOnly != 0) {
            vmDecommitPages(newest->commitTop, reservedOnly * kPage);
        }
        vmReleaseRegion(base, reserve * kPage);
        failure = kCommitExtensionFailed;
        return nullptr;
    }
    return base;
}

namespace {

size_t pagesForEntries(size_t entries) { return (entries * sizeof(HeapBlock) + kPage - 1) / kPage; }

}  // namespace

int HeapPartition::grow(size_t request) {
    request = std::max<size_t>(request, 1);
    // The table takes the new pages plus a terminator, and one entry more without a record slot.
    const bool needsRecordPage = m_nextRegionSlot == nullptr;
    const size_t extra = needsRecordPage ? 2 : 1;
    size_t pages = roundUp(request, kGrowthQuantum);
    size_t tablePages = 0;
    if (m_blocks == nullptr && m_heap->config().initialSize != 0) {
        // The first growth carves the table from its pages without asking for more.
        tablePages = pagesForEntries(pages + extra);
    } else if (tableCapacity() < m_blockTableLength + pages + extra) {
        // The table moves into the new memory, which grows until it holds the table too.
        for (;;) {
            tablePages = pagesForEntries(m_blockTableLength + pages + extra);
            const size_t enlarged = roundUp(request + extra + tablePages, kGrowthQuantum);
            if (enlarged <= pages) break;
            pages = enlarged;
        }
    }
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
    // Where the new block starts, and the reservation made for it (if any).
    char* base = nullptr;
    char* reserved = nullptr;
    size_t reservedPages = 0;
    size_t reservedCommitted = 0;
    const size_t reservedOnly =
        newest != nullptr ? static_cast<size_t>(newest->reserveTop - newest->commitTop) / kPage : 0;
    bool adjacent = false;
    if (newest != nullptr && reservedOnly >= pages) {
        if (!vmCommitPages(newest->commitTop, pages * kPage)) {
            return kCommitInRegionFailed;
        }
        base = newest->commitTop;
    } else if (newest != nullptr) {
        int failure = kGrowOk;
        reserved = extendRegion(newest, pages, reservedOnly, reservedPages, failure);
        if (failure != kGrowOk) {
            return failure;
        }
        if (reserved != nullptr) {
            base = newest->commitTop;
            reservedCommitted = pages - reservedOnly;
            adjacent = true;
        }
    }
    if (base == nullptr) {
        reservedPages = pages <= kRegionPages - 1 ? kRegionPages : pages;
        reserved = static_cast<char*>(vmReserveRegion(nullptr, reservedPages * kPage));
        if (reserved == nullptr && reservedPages != pages) {
            reservedPages = pages;
            reserved = static_cast<char*>(vmReserveRegion(nullptr, reservedPages * kPage));
        }
        if (reserved == nullptr) {
            return kReserveFailed;
        }
        if (!vmCommitPages(reserved, pages * kPage)) {
            vmReleaseRegion(reserved, reservedPages * kPage);
            return kCommitNewRegionFailed;
        }
        base = reserved;
        reservedCommitted = pages;
    }
    // Pages that start where the table's last block ends join its run: the terminator between
    // them goes.
    const bool contiguous = base == lastBlockEnd();
    if (!contiguous && reserved != base) {
        GCHeap::signalInconsistentHeapState("the newest region does not end the block table");
    }
    HeapBlock* const oldTable = m_blocks;
    const size_t oldLength = m_blockTableLength;
    HeapBlock* oldTableBlock = tablePages != 0 && oldTable != nullptr ? blockFor(oldTable) : nullptr;
    const size_t index = contiguous ? oldLength - 1 : oldLength;
    const size_t previousSize = contiguous ? oldTable[oldLength - 1].sizePrevious : 0;
    const size_t length = index + pages + 1;
    HeapBlock* table = oldTable;
    if (tablePages != 0) {
        // Free entries are linked by address: each link into the old table moves with its entry.
        table = reinterpret_cast<HeapBlock*>(base);
        if (oldTable != nullptr) {
            std::memcpy(static_cast<void*>(table), oldTable, oldLength * sizeof(HeapBlock));
            const auto moved = [&](HeapBlock* link) {
                return link >= oldTable && link < oldTable + oldLength ? table + (link - oldTable) : link;
            };
            for (size_t i = 0; i < oldLength; ++i) {
                table[i].prev = moved(table[i].prev);
                table[i].next = moved(table[i].next);
            }
            for (HeapBlock& sentinel : m_freeLists) {
                sentinel.prev = moved(sentinel.prev);
                sentinel.next = moved(sentinel.next);
            }
            oldTableBlock = table + (oldTableBlock - oldTable);
        }
    }
    std::fill(table + index, table + length, HeapBlock{});
    HeapBlock* block = &table[index];
    block->baseAddr = base;
    block->size = pages;
    block->sizePrevious = previousSize;
    block->committed = true;
    block->dirty = false;
    table[length - 1].sizePrevious = pages;
    m_blocks = table;
    m_blockTableLength = length;
    listedPages += length - oldLength;
    m_heap->blockTablePages += length - oldLength;
    if (tablePages != 0) {
        // The table's own pages are the first of the new block, in use from now on.
        HeapBlock* rest = split(block, tablePages);
        m_tablePages = tablePages;
        pagesInUse += tablePages;
        m_heap->pagesInUse += tablePages;
        block = rest;
    }
    if (needsRecordPage) {
        HeapBlock* rest = split(block, 1);
        pagesInUse += 1;
        m_heap->pagesInUse += 1;
        regionRecordPages += 1;
        m_nextRegionSlot = block->baseAddr;
        block = rest;
    }
    if (newest != nullptr && base == newest->commitTop) {
        newest->commitTop = reserved != nullptr ? newest->reserveTop : newest->commitTop + pages * kPage;
    }
    if (reserved != nullptr) {
        HeapRegion* region = newRegionRecord();
        if (region == nullptr) GCHeap::signalInconsistentHeapState("no region record for a new region");
        region->baseAddr = reserved;
        region->reserveTop = reserved + reservedPages * kPage;
        region->commitTop = reserved + reservedCommitted * kPage;
        region->blockId = index + (adjacent ? reservedOnly : 0);
        region->next = m_regions;
        m_regions = region;
        if (m_heap->config().verbose) {
            GCHeap::log("reserved new region, %p - %p %s\n", static_cast<void*>(reserved),
                        static_cast<void*>(region->reserveTop), adjacent ? "contiguous" : "non-contiguous");
        }
    }
    poisonMemory(block->baseAddr, block->size * kPage);
    insertFree(block, false);
    if (oldTableBlock != nullptr) {
        // The old table's block goes back to the free lists.
        pagesInUse -= oldTableBlock->size;
        m_heap->pagesInUse -= oldTableBlock->size;
        poisonMemory(oldTableBlock->baseAddr, oldTableBlock->size * kPage);
        insertFree(oldTableBlock, true);
    }
    if (m_heap->config().verbose) {
        GCHeap::log("heap expanded by %d pages\n", static_cast<int>(pages));
        dump();
    }
    return kGrowOk;
}

void* HeapPartition::allocLarge(size_t pages, size_t alignment) {
    // Its record comes from the record page; a partition without room for one sets a page aside.
    if (m_nextRegionSlot == nullptr && m_recycledRegions == nullptr && !takeRegionRecordPage(true)) {
        return nullptr;
    }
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
    if (!vmCommitPages(start, pages * kPage)) {
        vmReleaseRegion(base, reserve * kPage);
        return nullptr;
    }
    HeapRegion* region = newRegionRecord();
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
    recycleRegionRecord(region);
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
    // A refused decommit cuts a region in two, which may need a record.
    if (m_nextRegionSlot == nullptr && m_recycledRegions == nullptr) {
        takeRegionRecordPage(false);
    }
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
    char* start = block->baseAddr;
    size_t pages = block->size;
    char* end = start + pages * kPage;
    if (m_heap->config().verbose) {
        GCHeap::log("Removing block %p %d\n", static_cast<void*>(start), static_cast<int>(pages));
        dump();
    }
    listedPages -= pages;
    m_heap->blockTablePages -= pages;
    // The entries stay where they are: the block's first one ends the run before it, and what
    // follows starts a run of its own.
    const size_t previousSize = block->sizePrevious;
    HeapBlock* following = block + pages;
    std::fill(block, following, HeapBlock{});
    block->sizePrevious = previousSize;
    following->sizePrevious = 0;
    // The block's pages leave every region they lay in.
    for (HeapRegion** link = &m_regions; *link != nullptr;) {
        HeapRegion* r = *link;
        if (r->isLarge() || r->commitTop <= start || r->baseAddr >= end) {
            link = &r->next;
            continue;
        }
        const bool before = r->baseAddr < start;
        const bool after = r->reserveTop > end;
        if (after) {
            // The part after keeps the region's place in the list, so that growth still extends
            // the newest reservation.
            HeapRegion* tail = before ? newRegionRecord() : r;
            if (tail == nullptr) GCHeap::signalInconsistentHeapState("no memory for a region record");
            if (before) {
                *tail = *r;
                tail->next = r;
                *link = tail;
            }
            tail->blockId = r->blockId + static_cast<size_t>(end - r->baseAddr) / kPage;
            tail->baseAddr = end;
            link = &tail->next;
            if (!before) continue;
        }
        if (before) {
            r->commitTop = start;
            r->reserveTop = start;
            link = &r->next;
            continue;
        }
        *link = r->next;
        recycleRegionRecord(r);
    }
}

void HeapPartition::reportBlocksInUse() const {
    for (HeapRegion* region = m_regions; region != nullptr; region = region->next) {
        if (region->isLarge()) {
            GCHeap::log("[%d] Block 0x%lx not freed\n", m_index, reinterpret_cast<unsigned long>(region->baseAddr));
            continue;
        }
    }
    // The table's own block and the record pages are the partition's, not a user's.
    for (size_t i = 0; i < m_blockTableLength; ++i) {
        const HeapBlock& block = m_blocks[i];
        if (block.size == 0 || block.onFreeList() || block.baseAddr == reinterpret_cast<char*>(m_blocks) ||
            isRecordPage(&block)) {
            continue;
        }
        GCHeap::log("[%d] Block 0x%lx not freed\n", m_index, reinterpret_cast<unsigned long>(block.baseAddr));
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
                const HeapBlock& block = entries(region)[i];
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
