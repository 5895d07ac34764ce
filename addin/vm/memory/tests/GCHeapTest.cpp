// The page heap: free lists, coalescing, large regions, decommit, limits, status callbacks and
// the out-of-memory abort.
#include "VMMemoryFixture.h"

#include "vm/memory/GC.h"
#include "vm/memory/HeapEnterFrame.h"
#include "vm/memory/ObserverList.h"
#include "vm/memory/VirtualMemory.h"

#include <cstdio>

#include <string>
#include <vector>

namespace zvm::testing {
namespace {

struct StatusRecorder : OOMCallback {
    void memoryStatusChange(MemoryStatus from, MemoryStatus to) override {
        changes.push_back({from, to});
        if (to == MemoryStatus::FreeMemoryRequest) {
            ++releaseRequests;
        }
    }
    std::vector<std::pair<MemoryStatus, MemoryStatus>> changes;
    int releaseRequests = 0;
};

class GCHeapTest : public HeapFixture {
protected:
    HeapPartition& partition() { return heap().partition(GCHeap::kCollector0); }
    static constexpr int kExpand = HeapPartition::kExpand;
};

TEST_F(GCHeapTest, FreeListIndexOfEachSizeBand) {
    struct Case {
        size_t pages;
        int index;
    };
    for (Case c :
         {Case{1, 0}, Case{16, 15}, Case{17, 15}, Case{24, 16}, Case{127, 28}, Case{128, 29}, Case{5000, 29}}) {
        EXPECT_EQ(HeapPartition::freeListIndex(c.pages), c.index) << c.pages;
    }
}

TEST_F(GCHeapTest, GrowthCommitsThirtyTwoPagesAndLargeRequestsGetTheirOwnRegion) {
    void* one = partition().alloc(1, kExpand);
    // 32 pages and the terminator entry after them.
    EXPECT_EQ(heap().heapSize(), 33u);
    void* listed = partition().alloc(255, kExpand);
    EXPECT_EQ(heap().largePages, 0u);
    void* large = partition().alloc(256, kExpand);
    EXPECT_EQ(heap().largePages, 256u);
    partition().free(large);
    EXPECT_EQ(heap().largePages, 0u);
    partition().free(listed);
    partition().free(one);
    EXPECT_EQ(userPagesInUse(), 0u);
}

TEST_F(GCHeapTest, AFullRegionIsFollowedByOneReservedRightAfterItWhenPossible) {
    heap().config().verbose = true;
    ::testing::internal::CaptureStdout();
    std::vector<void*> blocks;
    // 4096 pages fill the first 16 MiB region; the next growth reserves a second one.
    for (size_t reserved = 0; reserved <= HeapPartition::kRegionPages; reserved += 128) {
        blocks.push_back(partition().alloc(128, kExpand));
    }
    std::string output = ::testing::internal::GetCapturedStdout();
    heap().config().verbose = false;
    EXPECT_NE(output.find("reserved new region, "), std::string::npos);
    EXPECT_NE(output.find("heap expanded by "), std::string::npos);
    bool adjacent = output.find(" contiguous\n") != std::string::npos;
    bool elsewhere = output.find(" non-contiguous\n") != std::string::npos;
    EXPECT_TRUE(adjacent || elsewhere);
    for (void* block : blocks) {
        partition().free(block);
    }
}

// Growth past a full region whose neighbour above is free reserves right after it: the new pages
// join the free pages at the region's end in one block, so a request larger than any free block
// starts in the old region's last pages, and everything freed merges into one block again.
TEST_F(GCHeapTest, GrowthRightAfterTheNewestRegionJoinsItsLastFreePages) {
    constexpr size_t kPage = GCHeap::kPageSize;
    constexpr size_t kRegionBytes = HeapPartition::kRegionPages * kPage;
    // Two reservations, the lower one given back: the kernel places the partition's first region
    // in its place, below the other, which is then given back too.
    void* upper = vmReserveRegion(nullptr, kRegionBytes);
    void* lower = vmReserveRegion(nullptr, kRegionBytes);
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    vmReleaseRegion(lower, kRegionBytes);
    std::vector<void*> blocks{partition().alloc(100, kExpand)};
    vmReleaseRegion(upper, kRegionBytes);
    const HeapRegion* region = partition().regionFor(blocks[0]);
    ASSERT_NE(region, nullptr);
    if (region->baseAddr != lower || static_cast<char*>(lower) + kRegionBytes != upper) {
        GTEST_SKIP() << "the region was placed elsewhere";
    }
    // 128-page blocks fill the region until a growth no longer fits in its reserved tail.
    while (static_cast<size_t>(region->reserveTop - region->commitTop) >= 256 * kPage) {
        blocks.push_back(partition().alloc(128, kExpand));
    }
    heap().config().verbose = true;
    ::testing::internal::CaptureStdout();
    blocks.push_back(partition().alloc(200, kExpand));
    std::string output = ::testing::internal::GetCapturedStdout();
    heap().config().verbose = false;
    ASSERT_NE(blocks.back(), nullptr);
    EXPECT_NE(output.find(" contiguous\n"), std::string::npos) << output.substr(0, 200);
    // The old region is committed to its end, and its last page and the new reservation's first
    // are neighbours in one run of the block table: no terminator between them.
    EXPECT_EQ(region->commitTop, region->reserveTop);
    auto* boundary = static_cast<char*>(upper);
    const HeapBlock* below = partition().blockFor(boundary - kPage);
    const HeapBlock* above = partition().blockFor(boundary);
    ASSERT_NE(below, nullptr);
    ASSERT_NE(above, nullptr);
    EXPECT_EQ(above, below + 1);
    EXPECT_LT(partition().blockStart(boundary)->baseAddr, boundary);
    for (void* block : blocks) {
        partition().free(block);
    }
    EXPECT_EQ(userPagesInUse(), 0u);
}

TEST_F(GCHeapTest, AdjacentFreedBlocksMergeAndZeroRequestsReadZero) {
    auto* a = static_cast<char*>(partition().alloc(1, kExpand));
    auto* b = static_cast<char*>(partition().alloc(1, kExpand));
    ASSERT_EQ(b, a + GCHeap::kPageSize);
    a[100] = 1;
    b[100] = 2;
    partition().free(a);
    partition().free(b);
    auto* both = static_cast<char*>(partition().alloc(2, kExpand | HeapPartition::kZero));
    EXPECT_EQ(both, a);
    EXPECT_EQ(both[100], 0);
    EXPECT_EQ(both[GCHeap::kPageSize + 100], 0);
    partition().free(both);
}

// Large blocks skip the zeroing pass (their pages come fresh from the kernel): one written and
// freed must never come back dirty.
TEST_F(GCHeapTest, ALargeZeroRequestReadsZeroWhereAFreedLargeBlockWasWritten) {
    constexpr size_t kPages = HeapPartition::kLargeBlockPages + 44;
    for (int round = 0; round < 3; ++round) {
        auto* block = static_cast<char*>(partition().alloc(kPages, kExpand | HeapPartition::kZero));
        ASSERT_NE(block, nullptr);
        for (size_t i = 0; i < kPages * GCHeap::kPageSize; i += GCHeap::kPageSize / 4) {
            ASSERT_EQ(block[i], 0) << "round " << round << " byte " << i;
            block[i] = 9;
        }
        partition().free(block);
    }
}

TEST_F(GCHeapTest, DecommitBringsFreePagesDownAndMemoryComesBackZeroed) {
    std::vector<void*> blocks;
    for (int i = 0; i < 200; ++i) {
        auto* p = static_cast<char*>(partition().alloc(1, kExpand));
        p[0] = 7;
        blocks.push_back(p);
    }
    for (void* p : blocks) {
        partition().free(p);
    }
    // F free pages of H (the table's and the record pages stay in use): (100 F - 25 H) / 4 / 25.
    const size_t h = heap().heapSize(), f = h - heap().pagesInUse;
    ASSERT_GT(100 * f, 25 * h);
    heap().decommitFreePages();
    EXPECT_GT(heap().decommittedPages, 0u);
    EXPECT_EQ(heap().decommittedPages, (100 * f - 25 * h) / 4 / 25);
    auto* again = static_cast<char*>(partition().alloc(150, kExpand | HeapPartition::kZero));
    for (size_t i = 0; i < 150 * GCHeap::kPageSize; i += GCHeap::kPageSize) {
        ASSERT_EQ(again[i], 0);
    }
    partition().free(again);
}

// Requests no single free block covers are served from runs of free blocks around a
// decommitted one, recommitted with one call, before the heap grows.
class GCHeapRecommitTest : public GCHeapTest {
protected:
    // One region of 32 pages: the table's and the record page, `first`, a free page, `last`, 20
    // decommitted pages and 7 committed free ones; with `freeLast`, `last` joins the free page
    // before the decommitted block.
    void requestAcrossTheRun(bool freeLast, size_t pages) {
        auto* first = static_cast<char*>(partition().alloc(1, kExpand));
        auto* middle = static_cast<char*>(partition().alloc(1, kExpand));
        auto* last = static_cast<char*>(partition().alloc(1, kExpand));
        partition().free(middle);
        // 28 of 32 pages free (33 with the terminator): the pass decommits 20 of the 27 after `last`.
        heap().decommitFreePages();
        ASSERT_EQ(heap().decommittedPages, 20u);
        const size_t table = heap().blockTablePages;
        if (freeLast) partition().free(last);
        auto* p = static_cast<char*>(partition().alloc(pages, kExpand | HeapPartition::kZero));
        ASSERT_EQ(p, freeLast ? middle : last + GCHeap::kPageSize);
        EXPECT_EQ(partition().pagesOf(p), pages);
        EXPECT_EQ(heap().blockTablePages, table);
        EXPECT_EQ(heap().decommittedPages, 0u);
        for (size_t i = 0; i < pages * GCHeap::kPageSize; i += GCHeap::kPageSize) ASSERT_EQ(p[i], 0) << i;
        partition().free(p);
        partition().free(first);
        if (!freeLast) partition().free(last);
        EXPECT_EQ(userPagesInUse(), 0u);
    }
};

TEST_F(GCHeapRecommitTest, TheDecommittedBlockAndTheCommittedOneAfterIt) { requestAcrossTheRun(false, 25); }

TEST_F(GCHeapRecommitTest, TheCommittedBlocksBeforeAndAfterTheDecommittedOne) { requestAcrossTheRun(true, 29); }

// Refuses the first decommit it sees and remembers its range.
char* refusedStart = nullptr;
size_t refusedBytes = 0;
bool refuseFirstDecommit(void* address, size_t bytes) {
    if (refusedStart != nullptr) {
        return false;
    }
    refusedStart = static_cast<char*>(address);
    refusedBytes = bytes;
    return true;
}

TEST_F(GCHeapTest, ABlockTheSystemWillNotDecommitLeavesTheHeapAndTheRestOfItsRegionStaysUsable) {
    refusedStart = nullptr;
    setDecommitFaultForTesting(&refuseFirstDecommit);
    struct Restore {
        ~Restore() { setDecommitFaultForTesting(nullptr); }
    } restore;
    heap().config().verbose = true;
    auto* first = static_cast<char*>(partition().alloc(1, kExpand));
    auto* middle = static_cast<char*>(partition().alloc(1, kExpand));
    auto* last = static_cast<char*>(partition().alloc(1, kExpand));
    partition().free(middle);
    ::testing::internal::CaptureStdout();
    // 28 of 32 pages free: the pass wants 20; the first candidate is the region's free tail.
    heap().decommitFreePages();
    std::string output = ::testing::internal::GetCapturedStdout();
    heap().config().verbose = false;
    ASSERT_NE(refusedStart, nullptr);
    const size_t refusedPages = refusedBytes / GCHeap::kPageSize;
    EXPECT_EQ(refusedStart, last + GCHeap::kPageSize);
    EXPECT_EQ(refusedPages, 20u);
    char line[64];
    std::snprintf(line, sizeof line, "Removing block %p %d\n", static_cast<void*>(refusedStart), 20);
    EXPECT_NE(output.find(line), std::string::npos) << output;
    // The pass went on with what was left: the freed page and the tail after the dropped block.
    EXPECT_EQ(heap().blockTablePages, 33u - refusedPages);
    EXPECT_EQ(heap().decommittedPages, 8u);

    auto outsideRefused = [&](const char* p, size_t pages) {
        return p + pages * GCHeap::kPageSize <= refusedStart || p >= refusedStart + refusedBytes;
    };
    // Blocks on both sides of the cut are freed and handed out again; none lands in it.
    first[0] = last[0] = 1;
    partition().free(first);
    partition().free(last);
    std::vector<std::pair<char*, size_t>> taken;
    for (size_t pages : {1u, 7u, 3u, 200u, 1u}) {
        auto* p = static_cast<char*>(partition().alloc(pages, kExpand | HeapPartition::kZero));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(outsideRefused(p, pages)) << pages;
        EXPECT_EQ(partition().pagesOf(p), pages);
        p[pages * GCHeap::kPageSize - 1] = 2;
        taken.emplace_back(p, pages);
    }
    for (auto& [p, pages] : taken) {
        partition().free(p);
    }
    EXPECT_EQ(userPagesInUse(), 0u);
}

// The refused block is the front of the region's one free block: the region is cut there and the
// part after the block becomes a region of its own, which growth then extends.
TEST_F(GCHeapTest, ARefusedBlockAtTheStartOfItsRegionLeavesTheRestAsARegion) {
    refusedStart = nullptr;
    setDecommitFaultForTesting(&refuseFirstDecommit);
    struct Restore {
        ~Restore() { setDecommitFaultForTesting(nullptr); }
    } restore;
    auto* start = static_cast<char*>(partition().alloc(1, kExpand));
    partition().free(start);
    // 30 of 32 pages free: the pass wants 22, taken from the front of the one free block.
    heap().decommitFreePages();
    ASSERT_EQ(refusedStart, start);
    EXPECT_EQ(refusedBytes / GCHeap::kPageSize, 22u);
    EXPECT_EQ(heap().blockTablePages, 11u);
    EXPECT_EQ(heap().decommittedPages, 8u);
    EXPECT_EQ(partition().pagesOf(start), 0u);
    std::vector<char*> taken;
    for (int i = 0; i < 40; ++i) {
        auto* p = static_cast<char*>(partition().alloc(1, kExpand | HeapPartition::kZero));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p >= start + refusedBytes || p + GCHeap::kPageSize <= start) << i;
        EXPECT_EQ(p[0], 0);
        p[0] = 3;
        taken.push_back(p);
    }
    for (char* p : taken) {
        partition().free(p);
    }
    EXPECT_EQ(userPagesInUse(), 0u);
}

TEST_F(GCHeapTest, SoftLimitAsksForMemoryThenRaisesTheStatusAndCanFailAllocationsFail) {
    heap().config().heapSoftLimit = 64;
    StatusRecorder recorder;
    heap().addOOMCallback(&recorder);
    void* big = partition().alloc(100, kExpand);
    EXPECT_GT(recorder.releaseRequests, 0);
    ASSERT_FALSE(recorder.changes.empty());
    EXPECT_EQ(recorder.changes.back().first, MemoryStatus::Normal);
    EXPECT_EQ(recorder.changes.back().second, MemoryStatus::SoftLimit);
    EXPECT_EQ(heap().status(), MemoryStatus::SoftLimit);
    EXPECT_EQ(partition().alloc(1, kExpand | HeapPartition::kCanFail), nullptr);
    partition().free(big);
    heap().decommitFreePages();
    EXPECT_EQ(heap().status(), MemoryStatus::Normal);
    heap().removeOOMCallback(&recorder);
}

// Frees its block when asked for memory, and counts the requests.
struct Releaser : OOMCallback {
    explicit Releaser(HeapPartition& from) : partition(from) {}
    void memoryStatusChange(MemoryStatus, MemoryStatus to) override {
        if (to != MemoryStatus::FreeMemoryRequest) return;
        ++requests;
        if (block != nullptr) partition.free(block);
        block = nullptr;
    }
    HeapPartition& partition;
    void* block = nullptr;
    int requests = 0;
};

// The pages a callback frees are given back before the next callback is considered: one that
// frees enough ends the round.
TEST_F(GCHeapTest, PagesAFreeingCallbackReleasesAreGivenBackBeforeTheNextIsAsked) {
    Releaser first(partition()), second(partition());
    first.block = partition().alloc(200, kExpand);
    second.block = partition().alloc(200, kExpand);
    heap().addOOMCallback(&first);
    heap().addOOMCallback(&second);
    heap().config().heapSoftLimit = heap().chargedSize();
    const size_t before = heap().chargedSize();
    void* more = partition().alloc(100, kExpand);
    EXPECT_EQ(first.requests + second.requests, 1);
    EXPECT_LT(heap().chargedSize(), before);
    EXPECT_EQ(heap().status(), MemoryStatus::Normal);
    partition().free(more);
    heap().removeOOMCallback(&first);
    heap().removeOOMCallback(&second);
    for (Releaser* r : {&first, &second}) {
        if (r->block != nullptr) partition().free(r->block);
    }
}

TEST_F(GCHeapTest, HardLimitWithExitStatusEndsTheProcessWith128) {
    EXPECT_EXIT(
        {
            heap().config().heapLimit = 64;
            heap().config().oomExitStatus = 128;
            partition().alloc(100, kExpand);
        },
        ::testing::ExitedWithCode(128), "");
}

TEST_F(GCHeapTest, AbortWithoutExitStatusUnwindsAndJumpsBackToTheFrame) {
    struct Unwound : AbortUnwindObject {
        void Unwind() override { ++count; }
        int count = 0;
    };
    heap().config().heapLimit = 64;
    static Unwound unwound;
    unwound.count = 0;
    bool finished = false;
    bool completed = runInHeap([&] {
        HeapEnterFrame::current()->addAbortUnwindObject(&unwound);
        partition().alloc(100, kExpand);
        finished = true;
    });
    EXPECT_FALSE(completed);
    EXPECT_FALSE(finished);
    EXPECT_EQ(unwound.count, 1);
    // The last thread out of the aborted heap has torn it down.
    EXPECT_EQ(GCHeap::instance(), nullptr);
    EXPECT_TRUE(GCHeap::shouldNotEnter());
}

TEST_F(GCHeapTest, AHeldHeapSurvivesItsAbortAndRefusesSuspendedEntry) {
    heap().config().heapLimit = 64;
    heap().holdCount = 1;
    StatusRecorder recorder;
    heap().addOOMCallback(&recorder);
    EXPECT_FALSE(runInHeap([&] { partition().alloc(100, kExpand); }));
    ASSERT_NE(GCHeap::instance(), nullptr);
    EXPECT_EQ(heap().status(), MemoryStatus::Abort);
    ASSERT_FALSE(recorder.changes.empty());
    EXPECT_EQ(recorder.changes.back().second, MemoryStatus::Abort);
    EXPECT_TRUE(GCHeap::shouldNotEnter());
    EXPECT_FALSE(runInHeap([] {}));
    heap().removeOOMCallback(&recorder);
}

// A collector still living in an aborted heap keeps it: the last thread out (a pool thread whose
// player has let go of the heap) leaves it for the collector's own removal.
TEST_F(GCHeapTest, AnAbortedHeapOutlastsTheLastFrameWhileACollectorLives) {
    GC* collector = new GC(&heap(), GCConfig());
    heap().config().heapLimit = 64;
    EXPECT_FALSE(runInHeap([&] { partition().alloc(100, kExpand); }));
    ASSERT_EQ(GCHeap::instance(), &heap());
    EXPECT_EQ(heap().status(), MemoryStatus::Abort);
    delete collector;
    EXPECT_FALSE(heap().hasCollectors());
}

TEST_F(GCHeapTest, ExternalMemoryCountsTowardsTheSoftLimit) {
    heap().config().heapSoftLimit = 10;
    StatusRecorder recorder;
    heap().addOOMCallback(&recorder);
    heap().signalExternalAllocation(20 * GCHeap::kPageSize);
    EXPECT_EQ(heap().status(), MemoryStatus::SoftLimit);
    heap().signalExternalDeallocation(20 * GCHeap::kPageSize);
    EXPECT_EQ(heap().status(), MemoryStatus::Normal);
    heap().removeOOMCallback(&recorder);
}

TEST_F(GCHeapTest, TooLargeObjectIsAnImplementationLimit) {
    EXPECT_EXIT(
        {
            heap().config().oomExitStatus = 128;
            heap().slice(FixedMalloc::kVMDataSlice).alloc((uint64_t{1} << 32) - 4096);
        },
        ::testing::ExitedWithCode(128), "");
}

TEST_F(GCHeapTest, VerboseDestroyReportsLeakedSlicesAndBlocks) {
    heap().config().verbose = true;
    heap().slice(FixedMalloc::kObjectSlice).alloc(100);
    partition().alloc(1, kExpand);
    ::testing::internal::CaptureStdout();
    size_t total = GCHeap::destroy();
    std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(total, 104u);
    EXPECT_NE(output.find("Leaked 104 bytes in FixedMalloc slice 3\n"), std::string::npos);
    EXPECT_NE(output.find("[0] Block 0x"), std::string::npos);
    EXPECT_NE(output.find(" not freed\n"), std::string::npos);
    GCHeap::init(m_config);
}

// The runtime's heap starts with every partition grown by the initial size: that first growth
// carves the partition's table and record page from its own pages without asking for more.
TEST_F(GCHeapTest, TheInitialGrowthCarvesEachPartitionsTableFromItsPages) {
    GCHeap::destroy();
    GCHeapConfig config = m_config;
    config.initialSize = 64;
    GCHeap::init(config);
    // 64 pages and a terminator each, of which a table page and a record page are in use.
    EXPECT_EQ(heap().heapSize(), GCHeap::kPartitions * 65u);
    EXPECT_EQ(heap().pagesInUse, GCHeap::kPartitions * 2u);
    EXPECT_EQ(userPagesInUse(), 0u);
    // The other 62 pages are one free block, served without growing.
    auto* p = static_cast<char*>(partition().alloc(62, HeapPartition::kCanFail));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(partition().pagesOf(p), 62u);
    EXPECT_EQ(heap().heapSize(), GCHeap::kPartitions * 65u);
    EXPECT_EQ(partition().alloc(1, HeapPartition::kCanFail), nullptr);
    partition().free(p);
    GCHeap::destroy();
    GCHeap::init(m_config);
}

TEST_F(GCHeapTest, AVerboseDecommitPassDumpsTheHeapAfterEachPartition) {
    std::vector<void*> blocks;
    for (int i = 0; i < 200; ++i) blocks.push_back(partition().alloc(1, kExpand));
    for (void* p : blocks) partition().free(p);
    heap().config().verbose = true;
    ::testing::internal::CaptureStdout();
    heap().decommitFreePages();
    std::string output = ::testing::internal::GetCapturedStdout();
    heap().config().verbose = false;
    EXPECT_NE(output.find("page block from 0x"), std::string::npos);
    size_t dumps = 0;
    for (size_t at = output.find("Heap representation format: \n"); at != std::string::npos;
         at = output.find("Heap representation format: \n", at + 1))
        ++dumps;
    EXPECT_GE(dumps, 1u);
    EXPECT_EQ(output.find("decommitted", output.rfind("Heap representation format: \n")), std::string::npos);
}

TEST_F(GCHeapTest, DumpShowsEachBlockAsItsPages) {
    void* used = partition().alloc(2, kExpand);
    ::testing::internal::CaptureStdout();
    size_t reserved = heap().dumpHeap();
    std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(reserved, HeapPartition::kRegionPages * GCHeap::kPageSize);
    EXPECT_EQ(output.rfind("Heap representation format: \n", 0), 0u);
    EXPECT_NE(output.find("PARTITION 11\n"), std::string::npos);
    // The table's page, the record page, the two pages handed out and the 28 free ones.
    EXPECT_NE(output.find("\n1\n1\n11\n" + std::string(28, '0') + "\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Total heap reservation: 16777216 bytes\n"), std::string::npos);
    partition().free(used);
}

TEST_F(GCHeapTest, LogCutsLongMessagesAt1023Characters) {
    std::string longText(2000, 'x');
    ::testing::internal::CaptureStdout();
    GCHeap::log("%s", longText.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStdout().size(), 1023u);
}

TEST_F(GCHeapTest, ObserverListGrowsByFourAndSurvivesRemovalDuringIteration) {
    ObserverList list;
    int items[6];
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(list.add(&items[i]));
    }
    EXPECT_EQ(list.capacity(), 8u);
    std::vector<void*> seen;
    list.iterate([&](void* item, uint32_t) {
        seen.push_back(item);
        if (item == &items[1]) {
            list.remove(&items[1]);
        }
        return true;
    });
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(list.count(), 4u);
    ASSERT_TRUE(list.add(&items[5]));
    seen.clear();
    list.iterate([&](void* item, uint32_t) {
        seen.push_back(item);
        return true;
    });
    EXPECT_EQ(seen.size(), 5u);
}

}  // namespace
}  // namespace zvm::testing
