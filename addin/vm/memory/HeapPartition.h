#pragma once
// One of the page heap's twelve partitions: its regions, block tables and thirty free lists.
// All state is guarded by the heap lock.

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
    uintptr_t blockId = 0;
    // The block table of a listed region: one entry per reserved page and a terminator.
    HeapBlock* blocks = nullptr;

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
    size_t pagesInUse = 0;
    size_t largePages = 0;
    size_t decommittedPages = 0;
    size_t listedPages = 0;

private:
    HeapBlock* searchFreeLists(size_t pages, size_t alignment, HeapRegion*& region);
    HeapBlock* freeRunAround(HeapBlock* entry, size_t pages, size_t alignment);
    bool recommitRun(HeapBlock* first, size_t need);
    HeapBlock* takeCommitted(HeapBlock* block, size_t pages, bool& zero, size_t alignment);
    void recommit(HeapBlock* block);
    void insertFree(HeapBlock* block, bool makeDirty);
    void addToList(HeapBlock* block);
    static void unlink(HeapBlock* block);
    static HeapBlock* split(HeapBlock* block, size_t pages);
    HeapRegion* extendRegion(HeapRegion* newest, size_t pages, size_t reservedOnly, int& failure);
    void* allocLarge(size_t pages, size_t alignment);
    void freeLarge(HeapRegion* region, size_t pages);
    void dropBlock(HeapBlock* block);
    HeapRegion* regionOfBlock(const HeapBlock* block) const;
    static size_t alignmentSkip(const HeapBlock* block, size_t alignment);

    GCHeap* m_heap = nullptr;
    int m_index = 0;
    HeapRegion* m_regions = nullptr;
    HeapBlock m_freeLists[kFreeLists];
};

}  // namespace zvm
