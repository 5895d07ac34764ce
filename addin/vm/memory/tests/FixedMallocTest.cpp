// Fixed-size allocation, deferred frees under stack protection, the system allocator and the
// kit entry points.
#include "VMMemoryFixture.h"

#include "vm/memory/FixedMalloc.h"
#include "vm/memory/KitEntryPoints.h"
#include "vm/memory/MemProtectScope.h"
#include "vm/memory/SystemAlloc.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace zvm::testing {
namespace {

class FixedMallocTest : public HeapFixture {
protected:
    FixedMalloc& slice() { return heap().slice(FixedMalloc::kVMDataSlice); }
};

TEST_F(FixedMallocTest, RequestsMapToTheirClassOrToWholePages) {
    struct Case {
        size_t request;
        size_t size;
    };
    for (Case c : {Case{0, 8}, Case{1, 8}, Case{100, 104}, Case{2016, 2016}, Case{2017, 4096}, Case{5000, 8192}}) {
        void* p = slice().alloc(c.request);
        EXPECT_EQ(slice().sizeOf(p), c.size) << c.request;
        slice().free(p);
    }
    EXPECT_EQ(slice().usage(), 0u);
}

// A freed item holds nothing of what was written into it when it is taken again: past the
// free-list link it is zero.
TEST_F(FixedMallocTest, AFreedItemComesBackZeroed) {
    for (size_t size : {16u, 104u, 2016u}) {
        SCOPED_TRACE(size);
        auto* keep = static_cast<char*>(slice().alloc(size));
        auto* item = static_cast<char*>(slice().alloc(size));
        std::memset(item, 0xAB, size);
        slice().free(item);
        auto* again = static_cast<char*>(slice().alloc(size));
        ASSERT_EQ(again, item);
        for (size_t i = sizeof(void*); i < size; ++i) ASSERT_EQ(again[i], 0) << i;
        slice().free(again);
        slice().free(keep);
    }
    EXPECT_EQ(slice().usage(), 0u);
}

// In every class a block holds 4032 / size items, each whole within its page, and the next one
// opens another block; freed and taken again, the items come back from the same block.
TEST_F(FixedMallocTest, EveryClassFillsItsBlockToTheLastWholeItem) {
    for (uint16_t size : FixedMalloc::kClassSizes) {
        const size_t perBlock = (FixedAlloc::kBlockSize - FixedAlloc::kHeaderSize) / size;
        std::vector<char*> items;
        for (size_t i = 0; i < perBlock + 1; ++i) {
            items.push_back(static_cast<char*>(slice().alloc(size)));
        }
        FixedBlock* first = FixedAlloc::blockOf(items.front());
        for (size_t i = 0; i < perBlock; ++i) {
            ASSERT_EQ(FixedAlloc::blockOf(items[i]), first) << size << " item " << i;
            ASSERT_EQ(FixedAlloc::blockOf(items[i] + size - 1), first) << size << " item " << i;
        }
        EXPECT_NE(FixedAlloc::blockOf(items.back()), first) << size;
        std::memset(items[perBlock - 1], 0x5a, size);
        slice().free(items[perBlock - 1]);
        slice().free(items[0]);
        items[0] = static_cast<char*>(slice().alloc(size));
        items[perBlock - 1] = static_cast<char*>(slice().alloc(size));
        EXPECT_EQ(FixedAlloc::blockOf(items[0]), first) << size;
        EXPECT_EQ(FixedAlloc::blockOf(items[perBlock - 1]), first) << size;
        items.push_back(static_cast<char*>(slice().alloc(size)));
        EXPECT_NE(FixedAlloc::blockOf(items.back()), first) << size;
        for (char* p : items) {
            slice().free(p);
        }
    }
    EXPECT_EQ(slice().usage(), 0u);
}

// A thread keeps its blocks that emptied for its next allocations, up to kKeptEmptyBlocks of
// them; the ones past those go back at once, the kept ones when the thread gives back its cache.
TEST_F(FixedMallocTest, BlocksFillAtTheirItemCountAndEmptyBlocksAreKeptUpToTheLimit) {
    const size_t pagesAtStart = userPagesInUse();
    std::vector<void*> items;
    for (int i = 0; i < 504; ++i) {
        items.push_back(slice().alloc(8));
    }
    EXPECT_EQ(FixedAlloc::blockOf(items.front()), FixedAlloc::blockOf(items.back()));
    items.push_back(slice().alloc(8));
    FixedBlock* second = FixedAlloc::blockOf(items.back());
    EXPECT_NE(FixedAlloc::blockOf(items.front()), second);
    size_t pagesBefore = userPagesInUse();
    slice().free(items.back());
    EXPECT_EQ(userPagesInUse(), pagesBefore);
    items.back() = slice().alloc(8);
    EXPECT_EQ(FixedAlloc::blockOf(items.back()), second);
    EXPECT_EQ(userPagesInUse(), pagesBefore);
    for (void* p : items) {
        slice().free(p);
    }
    EXPECT_EQ(slice().usage(), 0u);
    EXPECT_EQ(userPagesInUse(), pagesAtStart + 2);

    // Ten blocks of 504-byte items past the limit, in another class: only the limit is kept.
    items.clear();
    const size_t blocks = FixedMalloc::kKeptEmptyBlocks + 10;
    for (size_t i = 0; i < blocks * 8; ++i) {
        items.push_back(slice().alloc(504));
    }
    EXPECT_EQ(userPagesInUse(), pagesAtStart + 2 + blocks);
    for (void* p : items) {
        slice().free(p);
    }
    EXPECT_EQ(slice().usage(), 0u);
    EXPECT_EQ(userPagesInUse(), pagesAtStart + FixedMalloc::kKeptEmptyBlocks);
    FixedMalloc::releaseThreadCache();
    EXPECT_EQ(userPagesInUse(), pagesAtStart);
}

TEST_F(FixedMallocTest, FindBeginningAndSizeOfItemsAndLargeBlocks) {
    auto* item = static_cast<char*>(slice().alloc(100));
    const void* start = nullptr;
    size_t size = 0;
    ASSERT_TRUE(slice().findBeginningAndSize(item + 50, start, size));
    EXPECT_EQ(start, item);
    EXPECT_EQ(size, 104u);
    auto* large = static_cast<char*>(slice().alloc(3000 * 2));
    ASSERT_TRUE(slice().findBeginningAndSize(large + 5000, start, size));
    EXPECT_EQ(start, large);
    EXPECT_EQ(size, 8192u);
    slice().free(large);
    EXPECT_FALSE(slice().findBeginningAndSize(large, start, size));
    slice().free(item);
}

__attribute__((noinline)) void freeWhileHeld(FixedMalloc& slice, void* p) { slice.free(p); }

TEST_F(FixedMallocTest, ProtectedFreesWaitForTheStackAndTheOutermostScope) {
    MemProtectScope::enter();
    MemProtectScope::enter();
    void* p = slice().alloc(64);
    static_cast<char*>(p)[0] = 1;
    freeWhileHeld(slice(), p);
    freeWhileHeld(slice(), p);
    EXPECT_EQ(MemProtectScope::current()->count(), 2u);
    void* volatile held = p;
    MemProtectScope::current()->sweep();
    EXPECT_EQ(MemProtectScope::current()->count(), 1u);
    EXPECT_EQ(slice().usage(), 64u);
    (void)held;
    MemProtectScope::leave();
    EXPECT_EQ(slice().usage(), 64u);
    MemProtectScope::leave();
    EXPECT_EQ(MemProtectScope::current(), nullptr);
    EXPECT_EQ(slice().usage(), 0u);
}

TEST_F(FixedMallocTest, HeapEntryDefersFreesUntilItEnds) {
    void* p = slice().alloc(64);
    bool ran = runInHeap([&] {
        slice().free(p);
        EXPECT_NE(MemProtectScope::current(), nullptr);
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(MemProtectScope::current(), nullptr);
    EXPECT_EQ(slice().usage(), 0u);
}

int gMallocFailures = 0;
void* failingMalloc(size_t size) {
    if (gMallocFailures > 0) {
        --gMallocFailures;
        return nullptr;
    }
    return std::malloc(size);
}

TEST_F(FixedMallocTest, SystemAllocRetriesOnceAfterAskingForMemory) {
    setSystemMallocForTesting(&failingMalloc);
    gMallocFailures = 1;
    EXPECT_EQ(systemAlloc(64, kSystemAllocMayFail), nullptr);
    gMallocFailures = 1;
    auto* p = static_cast<unsigned char*>(systemAlloc(64, kSystemAllocZero));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[63], 0);
    systemFree(p);
    setSystemMallocForTesting(nullptr);
}

TEST_F(FixedMallocTest, SystemAllocAbortsOnTheSecondFailure) {
    EXPECT_EXIT(
        {
            heap().config().oomExitStatus = 128;
            setSystemMallocForTesting(&failingMalloc);
            gMallocFailures = 2;
            systemAlloc(64, 0);
        },
        ::testing::ExitedWithCode(128), "");
}

// The plain malloc asks nobody for memory: one failure is null when allowed, else the heap's abort.
TEST_F(FixedMallocTest, PlainMallocFailsAtOnceOrAbortsTheHeap) {
    setSystemMallocForTesting(&failingMalloc);
    gMallocFailures = 1;
    EXPECT_EQ(plainMalloc(64, true), nullptr);
    void* p = plainMalloc(64, false);
    EXPECT_NE(p, nullptr);
    plainFree(p);
    setSystemMallocForTesting(nullptr);
    EXPECT_EXIT(
        {
            heap().config().oomExitStatus = 128;
            setSystemMallocForTesting(&failingMalloc);
            gMallocFailures = 1;
            plainMalloc(64, false);
        },
        ::testing::ExitedWithCode(128), "");
}

TEST_F(FixedMallocTest, KitEntryPointsAllocateFromTheKitSlice) {
    auto* p = static_cast<char*>(kitRealloc(nullptr, 40));
    EXPECT_EQ(heap().slice(FixedMalloc::kKitSlice).sizeOf(p), 40u);
    p[0] = 'x';
    auto* q = static_cast<char*>(kitRealloc(p, 0));
    EXPECT_EQ(q[0], 'x');
    EXPECT_EQ(heap().slice(FixedMalloc::kKitSlice).sizeOf(q), 8u);
    kitFree(q);
    auto* z = static_cast<unsigned char*>(kitAllocZeroed(3, 1000));
    EXPECT_EQ(z[2999], 0);
    kitFree(z);
    EXPECT_EQ(heap().slice(FixedMalloc::kKitSlice).usage(), 0u);
    EXPECT_EQ(kitPow(2, 10), 1024);
    EXPECT_EQ(kitPow(2, -1), 0.5);
    EXPECT_TRUE(std::isnan(kitPow(1, INFINITY)));
    EXPECT_EQ(kitFabs(-0.0), 0.0);
    EXPECT_FALSE(std::signbit(kitFabs(-0.0)));
}

}  // namespace
}  // namespace zvm::testing
