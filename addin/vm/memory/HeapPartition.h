#pragma once
// One of the page heap's twelve partitions: its regions, its block table and thirty free lists.
// The table (one entry per committed page of its listed regions, and a terminator after each run
// of contiguous pages) and the region records live in the partition's own pages, counted as in
// use. All state is guarded by the heap lock.

#include <cstddef>
#include <cstdint>

namespace zvm {

class GCHeap;

// One entry per page of a region; only the entry of a block's first page describes the block.
struct HeapBlock {
    char* baseAddr = nullptr;
    size_t size = 0;
    size_t sizePrevious = 0;
    HeapBlock* prev = nullptr;
    HeapBlock* next = nullptr;
    bool committed = false;
    bool dirty = false;

    bool onFreeList() const { return prev != nullptr; }
};

struct HeapRegion {
    static constexpr uintptr_t kLargeRegion = 4294967295u;

    HeapRegion* next = nullptr;
    char* baseAddr = nullptr;
    char* reserveTop = nullptr;
    char* commitTop = nullptr;
    // The partition's block-table entry of the region's first page.
    uintptr_t blockId = 0;

    bool isLarge() const { return blockId == kLargeRegion; }
    bool contains(const void* address) const { return address >= baseAddr && address < reserveTop; }
};

class HeapPartition {
public:
    static constexpr int kFreeLists = 30;
    static constexpr size_t kLargeBlockPages = 256;
    static constexpr size_t kGrowthQuantum = 32;
    static constexpr size_t kRegionPages = 4096;

    enum Flags : int {
        kExpand = 1,
        kZero = 2,
        kIgnored = 4,
        kCanFail = 8,
        kNoCallbacks = 16,
    };
    // Failure codes of a growth.
    enum GrowFailure : int {
        kGrowOk = 0,
        kReserveFailed = 1,
        kCommitInRegionFailed = 3,
        kCommitContiguousFailed = 4,
        kCommitExtensionFailed = 5,
        kCommitNewRegionFailed = 6,
        kHardLimit = 7,
    };

    static int freeListIndex(size_t pages);

    void init(GCHeap* heap, int index);
    void destroy();

    void* alloc(size_t pages, int flags, size_t alignment = 1);
    void free(void* address, bool callbacksAllowed = true);

    // Callers hold the heap lock.
    HeapBlock* blockFor(const void* address) const;
    HeapRegion* regionFor(const void* address) const;
    HeapBlock* blockStart(const void* address) const;
    // Pages of the block that starts at address (listed or large), 0 when neither; takes the lock.
    size_t pagesOf(const void* address) const;

    int grow(size_t pages);
    void* innerAlloc(size_t pages, bool expand, bool& zero, size_t alignment);
    // Decommits up to target pages; returns what it decommitted. A block the system would not
    // decommit is dropped from the partition (never handed out or released again) and ends the
    // pass here with dropped set.
    size_t decommit(size_t target, bool& dropped);
    size_t dump() const;
    // Prints every block still handed out (the leak report of the heap's destruction).
    void reportBlocksInUse() const;

    int index() const { return m_index; }
    // Pages the partition keeps for itself: its block table's and its region records'.
    size_t ownPages() const { return m_tablePages + regionRecordPages; }
    size_t pagesInUse = 0;
    size_t largePages = 0;
    size_t decommittedPages = 0;
    size_t listedPages = 0;
    size_t regionRecordPages = 0;

private:
    HeapBlock* entries(const HeapRegion* region) const { return m_blocks + region->blockId; }
    size_t tableCapacity() const;
    // The end of the table's last block, or null for an empty table.
    char* lastBlockEnd() const;
    // A region record from the recycled ones, else carved from the record page; null without.
    HeapRegion* newRegionRecord();
    void recycleRegionRecord(HeapRegion* region);
    // A one-page block of the free lists (growing when allowed) becomes the record page.
    bool takeRegionRecordPage(bool mayGrow);
    bool isRecordPage(const HeapBlock* block) const;
    HeapBlock* searchFreeLists(size_t pages, size_t alignment, HeapRegion*& region);
    HeapBlock* freeRunAround(HeapBlock* entry, size_t pages, size_t alignment);
    bool recommitRun(HeapBlock* first, size_t need);
    HeapBlock* takeCommitted(HeapBlock* block, size_t pages, bool& zero, size_t alignment);
    void recommit(HeapBlock* block);
    void insertFree(HeapBlock* block, bool makeDirty);
    void addToList(HeapBlock* block);
    static void unlink(HeapBlock* block);
    static HeapBlock* split(HeapBlock* block, size_t pages);
    char* extendRegion(HeapRegion* newest, size_t pages, size_t reservedOnly, size_t& reserve, int& failure);
    void* allocLarge(size_t pages, size_t alignment);
    void freeLarge(HeapRegion* region, size_t pages);
    void dropBlock(HeapBlock* block);
    HeapRegion* regionOfBlock(const HeapBlock* block) const;
    static size_t alignmentSkip(const HeapBlock* block, size_t alignment);

    GCHeap* m_heap = nullptr;
    int m_index = 0;
    HeapRegion* m_regions = nullptr;
    HeapRegion* m_recycledRegions = nullptr;
    char* m_nextRegionSlot = nullptr;
    HeapBlock* m_blocks = nullptr;
    size_t m_blockTableLength = 0;
    // Pages of the block the table lives in.
    size_t m_tablePages = 0;
    HeapBlock m_freeLists[kFreeLists];
};

}  // namespace zvm
