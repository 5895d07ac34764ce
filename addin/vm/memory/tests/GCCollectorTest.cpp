// Conservative and exact marking, the barrier, weak references, overflow recovery, allocation
// sizes and thread entry of the collector.
#include "VMMemoryFixture.h"

#include "vm/memory/FixedObject.h"
#include "vm/memory/GCObject.h"
#include "vm/memory/GCRoot.h"
#include "vm/memory/GCWeakRef.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace zvm::testing {
namespace {

int gFinalized = 0;

struct Finalized : GCFinalizedObject {
    void* link = nullptr;
    uint64_t payload[4] = {};
    ~Finalized() override { ++gFinalized; }
};

struct Wide : GCTraceableObject {
    static constexpr int kChildren = 400;
    GCMember<Finalized> children[kChildren];
    bool gcTrace(GC* gc, size_t) override {
        for (auto& child : children) {
            child.gcTrace(gc);
        }
        return false;
    }
};

class GCCollectorTest : public CollectorFixture {
protected:
    void SetUp() override {
        m_gcConfig.initialSize = 1024;
        CollectorFixture::SetUp();
        gFinalized = 0;
    }
    // Starts a cycle and runs one-item slices until the object is marked.
    void markIncrementallyUntil(void* object) {
        gc()->beginMarking();
        while ((*gc()->markByte(object) & kMark) == 0) {
            gc()->markSliceItems(1);
        }
    }
};

TEST_F(GCCollectorTest, EveryAddressInsideAnItemLeadsToThatItemInEverySizeClass) {
    for (uint16_t classSize : GC::kClassSizes) {
        // A block's worth and one more, so that the last item of a full block is among them.
        size_t count = kGCBlockUsable / classSize + 1;
        std::vector<char*> items(count);
        for (char*& item : items) {
            item = static_cast<char*>(gc()->alloc(classSize, kGCContainsPointers));
        }
        for (char* item : items) {
            size_t size = GCBlockHeaderBase::of(item)->size;
            ASSERT_EQ(size, classSize);
            for (size_t offset = 0; offset < size; ++offset) {
                ASSERT_EQ(gc()->findBeginning(item + offset), item) << classSize << " at " << offset;
            }
        }
        // Marking finds the item from its second word as well as from its start.
        void* slots[2] = {items.back() + (classSize > 8 ? 8 : 0), items.front()};
        GCRoot root(gc(), slots, sizeof slots);
        gc()->collect(false, true);
        EXPECT_TRUE(gc()->isAllocated(items.back())) << classSize;
        EXPECT_TRUE(gc()->isAllocated(items.front())) << classSize;
    }
}

TEST_F(GCCollectorTest, ConservativeRootKeepsObjectsThroughStartOrSecondWordOnly) {
    struct Case {
        size_t offset;
        bool survives;
    };
    for (Case c : {Case{0, true}, Case{8, true}, Case{16, false}, Case{24, false}}) {
        gFinalized = 0;
        void* slot = nullptr;
        GCRoot root(gc(), &slot, sizeof slot);
        auto* object = new (gc()) Finalized();
        slot = reinterpret_cast<char*>(object) + c.offset;
        object = nullptr;
        gc()->collect(false, true);
        EXPECT_EQ(gFinalized, c.survives ? 0 : 1) << "offset " << c.offset;
        slot = nullptr;
        gc()->collect(false, true);
        EXPECT_EQ(gFinalized, 1) << "offset " << c.offset;
    }
}

constexpr uintptr_t kHideMask = 0x5555555555555555ULL;

// Allocates and hands back only an interior pointer; the start is kept in hidden form.
__attribute__((noinline)) uintptr_t allocHidden(GC* gc, size_t size, size_t offset, char** interior) {
    auto* start = static_cast<char*>(gc->alloc(size, kGCContainsPointers));
    std::memset(start, 0x5A, size);
    *interior = start + offset;
    return reinterpret_cast<uintptr_t>(start) ^ kHideMask;
}

__attribute__((noinline)) void collectWithOnlyAStackReference(GC* gc, char* interior) {
    char* volatile held = interior;
    gc->collect(true, true);
    asm volatile("" : : "r"(held) : "memory");
}

TEST_F(GCCollectorTest, StackInteriorPointerKeepsSmallAndLargeObjects) {
    struct Case {
        size_t size;
        size_t offset;
    };
    for (Case c : {Case{64, 40}, Case{3 * kGCBlockSize, 2 * kGCBlockSize + 100}}) {
        char* interior = nullptr;
        uintptr_t hidden = allocHidden(gc(), c.size, c.offset, &interior);
        collectWithOnlyAStackReference(gc(), interior);
        auto* start = reinterpret_cast<char*>(hidden ^ kHideMask);
        ASSERT_TRUE(gc()->isAllocated(start)) << c.size;
        EXPECT_EQ(static_cast<unsigned char>(start[c.size - 1]), 0x5A) << c.size;
    }
}

TEST_F(GCCollectorTest, TinyMarkStackOverflowRecoversEveryChild) {
    m_scope.reset();
    m_gc.reset();
    m_gcConfig.maxMarkStackSegments = 1;
    m_gc = std::make_unique<GC>(&heap(), m_gcConfig);
    m_scope = std::make_unique<GCThreadScope>(m_gc.get());
    Wide* wide = new (gc()) Wide();
    void* slot = wide;
    GCRoot root(gc(), &slot, sizeof slot);
    // Each child heads a chain longer than the marker's recursion budget, so that every chain
    // leaves work on the one-segment stack.
    constexpr int kChainLength = static_cast<int>(GC::kRecursionBudget) + 2;
    for (auto& child : wide->children) {
        auto* link = new (gc()) Finalized();
        child = link;
        for (int i = 1; i < kChainLength; ++i) {
            auto* next = new (gc()) Finalized();
            gc()->writeBarrier(link, &link->link, next);
            link = next;
        }
    }
    wide = nullptr;
    gc()->collect(false, true);
    EXPECT_TRUE(gc()->markStackOverflowed());
    EXPECT_EQ(gFinalized, 0);
    slot = nullptr;
    gc()->collect(false, true);
    EXPECT_EQ(gFinalized, Wide::kChildren * kChainLength);
}

TEST_F(GCCollectorTest, BarrierStoreIntoMarkedContainerDuringMarkingKeepsTheValue) {
    auto* container = new (gc()) Finalized();
    void* slot = container;
    GCRoot root(gc(), &slot, sizeof slot);
    markIncrementallyUntil(container);
    gc()->writeBarrier(container, &container->link, new (gc()) Finalized());
    EXPECT_EQ(*gc()->markByte(container) & kFreeItem, kQueued);
    gc()->finishMarking(false, true);
    EXPECT_EQ(gFinalized, 0);
    EXPECT_TRUE(gc()->isAllocated(container->link));
}

// An incremental slice leaves a short barrier stack alone: the re-queued container is scanned by
// the final mark, which keeps what was stored into it.
TEST_F(GCCollectorTest, ASliceLeavesAFewBarrierItemsToTheFinalMark) {
    auto* container = new (gc()) Finalized();
    void* slot = container;
    GCRoot root(gc(), &slot, sizeof slot);
    markIncrementallyUntil(container);
    gc()->markSliceItems(1000);
    auto* late = new (gc()) Finalized();
    ASSERT_EQ(*gc()->markByte(late) & kMark, 0);
    gc()->writeBarrier(container, &container->link, late);
    gc()->markSliceItems(1000);
    EXPECT_EQ(*gc()->markByte(late) & kMark, 0);
    gc()->finishMarking(false, true);
    EXPECT_EQ(gFinalized, 0);
    EXPECT_TRUE(gc()->isAllocated(container->link));
}

// A root that outlives its collector is detached by the collector's end: its range is cleared and
// its own end later touches nothing.
TEST_F(GCCollectorTest, ARootOutlivingItsCollectorIsDetached) {
    void* slot = nullptr;
    auto root = std::make_unique<GCRoot>(gc(), &slot, sizeof slot);
    m_scope.reset();
    m_gc.reset();
    EXPECT_EQ(root->gc(), nullptr);
    EXPECT_EQ(root->start(), nullptr);
    EXPECT_EQ(root->size(), 0u);
    root.reset();
}

// The slot barrier finds the container from the slot alone: a store into any word of a marked
// small or large object queues it again, and a store into one not marked yet leaves it alone.
TEST_F(GCCollectorTest, SlotStoreDuringMarkingQueuesAMarkedContainerFromAnyOfItsWords) {
    std::vector<size_t> sizes(std::begin(GC::kClassSizes), std::end(GC::kClassSizes));
    sizes.push_back(3 * kGCBlockSize);
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        for (size_t word : {size_t{0}, size / sizeof(void*) / 2, size / sizeof(void*) - 1}) {
            SCOPED_TRACE(word);
            auto** container = static_cast<void**>(gc()->alloc(size, kGCContainsPointers));
            void* slot = container;
            GCRoot root(gc(), &slot, sizeof slot);
            gc()->beginMarking();
            while ((*gc()->markByte(container) & kMark) == 0) {
                gc()->markSliceItems(1);
            }
            auto** fresh = static_cast<void**>(gc()->alloc(size, kGCContainsPointers));
            auto* kept = new (gc()) Finalized();
            GC::writeBarrierSlot(&fresh[word], kept);
            EXPECT_EQ(*gc()->markByte(fresh) & kFreeItem, 0);
            GC::writeBarrierSlot(&container[word], kept);
            EXPECT_EQ(*gc()->markByte(container) & kFreeItem, kQueued);
            gc()->finishMarking(false, true);
            EXPECT_TRUE(gc()->isAllocated(kept));
            EXPECT_EQ(container[word], kept);
            slot = nullptr;
            gc()->collect(false, true);
        }
    }
    EXPECT_EQ(gFinalized, static_cast<int>(3 * sizes.size()));
}

TEST_F(GCCollectorTest, WeakReferenceIsClearedWhenItsReferentDies) {
    auto* kept = new (gc()) Finalized();
    auto* dying = new (gc()) Finalized();
    void* slots[3] = {kept, gc()->getWeakRef(kept), gc()->getWeakRef(dying)};
    GCRoot root(gc(), slots, sizeof slots);
    EXPECT_EQ(gc()->getWeakRef(kept), slots[1]);
    dying = nullptr;
    gc()->collect(false, true);
    EXPECT_EQ(static_cast<GCWeakRef*>(slots[1])->get(), kept);
    EXPECT_EQ(static_cast<GCWeakRef*>(slots[2])->get(), nullptr);
    EXPECT_EQ(gFinalized, 1);
    std::memset(slots, 0, sizeof slots);
}

TEST_F(GCCollectorTest, WeakReferenceAskedForADeadObjectDuringTheSweepIsTheEmptyOne) {
    struct Probe : GCCallback {
        using GCCallback::GCCallback;
        void presweep() override { weak = gc()->getWeakRef(target); }
        void* target = nullptr;
        GCWeakRef* weak = nullptr;
    };
    Probe probe(gc());
    probe.target = new (gc()) Finalized();
    void* slot = probe.target;
    GCRoot root(gc(), &slot, sizeof slot);
    gc()->beginMarking();
    gc()->finishMarking(false, true);
    ASSERT_NE(probe.weak, nullptr);
    EXPECT_EQ(probe.weak->get(), probe.target);
    // A dead object that never had a weak reference gets the permanent empty one.
    probe.target = new (gc()) Finalized();
    probe.weak = nullptr;
    gc()->collect(false, true);
    ASSERT_NE(probe.weak, nullptr);
    EXPECT_EQ(probe.weak->get(), nullptr);
    slot = nullptr;
}

struct Bulky : GCTraceableObject {
#define BULKY_FIELDS(F) F(GCMember<Bulky>, next) F(Payload, payload)
    struct Payload {
        uint64_t words[127];
    };
    ZVM_GC_FIELDS(GCTraceableObject, BULKY_FIELDS)
};

TEST_F(GCCollectorTest, MemstatsPrintsMarkAndSweepLinesWithTheirFigures) {
    constexpr int kChain = 64;
    void* slot = nullptr;
    GCRoot root(gc(), &slot, sizeof slot);
    for (int i = 0; i < kChain; ++i) {
        auto* bulky = new (gc()) Bulky();
        bulky->next = static_cast<Bulky*>(slot);
        slot = bulky;
    }
    new (gc()) Finalized();
    heap().config().memStats = true;
    ::testing::internal::CaptureStdout();
    gc()->collect(false, true);
    gc()->collect(false, true);
    std::string output = ::testing::internal::GetCapturedStdout();
    heap().config().memStats = false;
    EXPECT_EQ(gFinalized, 1);
    const std::regex mark(
        R"(\[mem\] mark\((\d+)\) (\d+) objects \((\d+) kb (\d+) mb/s\) in \d+\.\d\d millis \(\d+\.\d{4} s\)\n)");
    const std::regex sweep(
        R"(\[mem\] sweep\((\d+)\) reclaimed \d+ whole pages \(\d+ kb\) in \d+\.\d\d millis \(\d+\.\d{4} s\)\n)");
    std::vector<std::string> slices;
    std::vector<std::string> sweeps;
    int objects = 0;
    int kb = 0;
    for (std::sregex_iterator it(output.begin(), output.end(), mark), end; it != end; ++it) {
        slices.push_back((*it)[1]);
        objects = std::max(objects, std::stoi((*it)[2]));
        kb = std::max(kb, std::stoi((*it)[3]));
    }
    for (std::sregex_iterator it(output.begin(), output.end(), sweep), end; it != end; ++it) {
        sweeps.push_back((*it)[1]);
    }
    // Each cycle numbers its own slices; the chain is marked in the first slice of each, all but
    // its head, which the root scan before the slice marks.
    EXPECT_EQ(slices, (std::vector<std::string>{"1", "1"})) << output;
    EXPECT_GE(objects, kChain - 1) << output;
    EXPECT_GE(kb, (kChain - 1) * static_cast<int>(sizeof(Bulky)) / 1024) << output;
    EXPECT_EQ(sweeps, (std::vector<std::string>{"1", "2"})) << output;
    EXPECT_NE(output.find("[mem] sweep-start\n"), std::string::npos);
}

TEST_F(GCCollectorTest, AllocaMemoryIsScannedAndPopsBackToItsToken) {
    GCAllocaToken outer;
    auto** small = static_cast<void**>(gc()->allocaPush(16, outer));
    small[0] = new (gc()) Finalized();
    GCAllocaToken inner;
    auto** big = static_cast<void**>(gc()->allocaPush(4000, inner));
    big[499] = new (gc()) Finalized();
    gc()->collect(false, true);
    EXPECT_EQ(gFinalized, 0);
    gc()->allocaPop(outer);
    gc()->collect(false, true);
    EXPECT_EQ(gFinalized, 2);
    GCAllocaToken again;
    EXPECT_EQ(gc()->allocaPush(16, again), static_cast<void*>(small));
    gc()->allocaPop(again);
}

TEST_F(GCCollectorTest, AnObjectFreedWhileQueuedStaysUntilTheSweep) {
    auto* object = new (gc()) Finalized();
    void* slot = object;
    GCRoot root(gc(), &slot, sizeof slot);
    gc()->beginMarking();
    while ((*gc()->markByte(object) & kMark) == 0) {
        gc()->markSliceItems(1);
    }
    // A store into it makes it grey again: it sits on the barrier stack now.
    gc()->writeBarrierInterior(object);
    ASSERT_NE(*gc()->markByte(object) & kQueued, 0);
    gc()->free(object);
    EXPECT_TRUE(gc()->isAllocated(object));
    EXPECT_NE(*gc()->markByte(object) & kFreedExplicitly, 0);
    slot = nullptr;
    gc()->finishMarking(false, true);
    gc()->collect(false, true);
    EXPECT_FALSE(gc()->isAllocated(object));
}

TEST_F(GCCollectorTest, ARequestedCollectionRunsAtTheNextOutermostEntry) {
    new (gc()) Finalized();
    gc()->requestCollection();
    m_scope.reset();
    EXPECT_EQ(gFinalized, 1);
    EXPECT_FALSE(gc()->policy().collectionRequested);
    m_scope = std::make_unique<GCThreadScope>(gc());
}

// Records the spans the collector reports; only tests install it.
struct SpanRecorder : PlayerTelemetry {
    uint64_t GetTime() override { return ++now; }
    void WriteStringMetric(const char*, const char*) override {}
    void WriteSpan(const char* name, uint64_t, bool) override { spans.push_back(name); }
    uint64_t now = 0;
    std::vector<std::string> spans;
};

TEST_F(GCCollectorTest, PhasesAreReportedAsTelemetrySpansWhileActive) {
    SpanRecorder telemetry;
    gc()->setTelemetry(&telemetry);
    gc()->collect(false, true);
    EXPECT_TRUE(telemetry.spans.empty());
    telemetry.active = true;
    gc()->collect(false, true);
    gc()->setTelemetry(nullptr);
    // Incremental: the roots at the start, the first slice, the final mark; then the sweep.
    std::vector<std::string> expected = {".gc.Mark", ".gc.Mark", ".gc.Mark", ".gc.Sweep", ".gc.Collect"};
    EXPECT_EQ(telemetry.spans, expected);
    EXPECT_EQ(telemetry.nesting, 0);
}

struct Holder {
    explicit Holder(GC* gc) : root(gc) {}
    GCRoot root;
    void* held = nullptr;
};

TEST_F(GCCollectorTest, ARootEmbeddedInAFixedObjectScansItsWholeObject) {
    Holder* holder = newFixedObject<Holder>(gc());
    EXPECT_EQ(holder->root.start(), holder);
    EXPECT_GE(holder->root.size(), sizeof(Holder));
    holder->held = new (gc()) Finalized();
    gc()->collect(false, true);
    EXPECT_EQ(gFinalized, 0);
    deleteFixedObject(holder);
    gc()->collect(false, true);
    EXPECT_EQ(gFinalized, 1);
}

struct Traced : GCRoot {
    explicit Traced(GC* gc) : GCRoot(gc, GCExactRoot{}) {}
    bool trace(GC* gc, size_t) override {
        gc->markItem(held);
        return false;
    }
    void* held = nullptr;
};

TEST_F(GCCollectorTest, AnExactRootMarksWhatItsTraceNames) {
    Traced root(gc());
    root.held = new (gc()) Finalized();
    gc()->collect(false, true);
    EXPECT_EQ(gFinalized, 0);
    root.held = nullptr;
    gc()->collect(false, true);
    EXPECT_EQ(gFinalized, 1);
}

TEST_F(GCCollectorTest, ImminenceAndDependentMemoryDriveCollection) {
    uint32_t sweeps = gc()->sweeps();
    gc()->collectIfImminent(1.0);
    EXPECT_EQ(gc()->sweeps(), sweeps);
    // Memory held outside the collector on behalf of its objects uses up the cycle's budget and
    // runs collection work at once (the first incremental step).
    gc()->signalDependentAllocation(size_t{64} << 20, 0);
    EXPECT_TRUE(gc()->isMarking());
    gc()->collect(false, true);
    gc()->signalDependentDeallocation(size_t{64} << 20, 0);
    EXPECT_EQ(gc()->sweeps(), sweeps + 1);
    // Spending the first increment uses most of the cycle's allowance (the policy hands out
    // 1 - 1/2.5 of it at once), more than the lowest imminence of 0.25.
    gc()->policy().budget = 0;
    gc()->collectIfImminent(0.0);
    EXPECT_EQ(gc()->sweeps(), sweeps + 2);
}

TEST_F(GCCollectorTest, SizeClassAndLargeObjectBoundaries) {
    struct Case {
        size_t request;
        bool large;
        size_t usable;
    };
    for (Case c : {Case{1, false, 8}, Case{1968, false, 1968}, Case{1969, true, kGCBlockSize - kGCLargeHeader},
                   Case{5000, true, 8144}}) {
        void* object = gc()->alloc(c.request, 0);
        auto* base = GCBlockHeaderBase::of(object);
        EXPECT_EQ(base->bitsShift == kGCLargeBitsShift, c.large) << c.request;
        EXPECT_EQ(base->size, c.usable) << c.request;
        gc()->free(object);
        EXPECT_FALSE(gc()->isAllocated(object)) << c.request;
    }
}

TEST_F(GCCollectorTest, SmallLeavesShareTheEightByteClassAndAreCollectedLikeItsOtherItems) {
    constexpr int kLeaves = 3000;  // several blocks
    std::vector<void*> kept(kLeaves / 2, nullptr);
    GCRoot root(gc(), kept.data(), kept.size() * sizeof(void*));
    GCAllocBase* plain = GCBlockHeaderBase::of(gc()->alloc(8, 0))->alloc;
    for (int i = 0; i < kLeaves; ++i) {
        void* leaf = gc()->allocSmallLeaf();
        ASSERT_EQ(GCBlockHeaderBase::of(leaf)->alloc, plain) << i;
        uint64_t word = 0;
        std::memcpy(&word, leaf, sizeof word);
        ASSERT_EQ(word, 0u) << i;
        std::memcpy(leaf, &i, sizeof i);
        if (i % 2 == 0) kept[static_cast<size_t>(i / 2)] = leaf;
    }
    gc()->collect(false, true);
    for (size_t k = 0; k < kept.size(); ++k) {
        ASSERT_TRUE(gc()->isAllocated(kept[k])) << k;
        int value = -1;
        std::memcpy(&value, kept[k], sizeof value);
        ASSERT_EQ(value, static_cast<int>(2 * k)) << k;
    }
    EXPECT_LE(gc()->getLiveBytes(), kept.size() * 8 + 64 * 1024);
    std::fill(kept.begin(), kept.end(), nullptr);
}

// Leaves nothing holds spend the collection budget as any allocation does: collections run
// and take them back while they are made.
TEST_F(GCCollectorTest, UnreachedSmallLeavesAreTakenBackWhileTheyAreMade) {
    constexpr size_t kBytes = size_t{64} << 20;
    size_t most = 0;
    for (size_t made = 0; made < kBytes; made += 8) {
        gc()->allocSmallLeaf();
        if ((made & 0xffff) == 0) most = std::max(most, gc()->getBytesInUse());
    }
    EXPECT_LT(most, kBytes / 4);
}

}  // namespace
}  // namespace zvm::testing
