// The collector's pacing: the in-use figure it paces by, the budgets and increments of the
// policy, and the statistics it keeps per cycle.
#include "VMMemoryFixture.h"

#include "vm/memory/GCObject.h"
#include "vm/memory/GCRoot.h"

#include <cmath>
#include <vector>

namespace zvm::testing {
namespace {

class GCInUseTest : public CollectorFixture {
protected:
    void SetUp() override {
        m_gcConfig.initialSize = 256;
        CollectorFixture::SetUp();
    }
};

// Allocates count objects of size bytes, keeping one in every keepEvery of them in a rooted
// ring: with keepEvery 1 the survivors fill the newest blocks, above it they are spread over all.
void churn(GC* gc, std::vector<void*>& ring, size_t count, size_t size, int flags, size_t keepEvery) {
    for (size_t i = 0; i < count; ++i) {
        void* object = gc->alloc(size, flags);
        if (i % keepEvery == 0) {
            ring[(i / keepEvery) % ring.size()] = object;
        }
    }
}

TEST_F(GCInUseTest, PeakStaysFlatWhenManyObjectsDieAroundASmallLiveSet) {
    constexpr size_t kLive = 4096;
    constexpr size_t kObjectsPerRound = 1 << 20;
    constexpr int kRounds = 12;
    struct Case {
        const char* name;
        size_t size;
        int flags;
        size_t keepEvery;
    };
    for (Case c :
         {Case{"leaf", 32, 0, 1}, Case{"finalized", 48, kGCFinalize, 1}, Case{"leaf, one kept in 64", 32, 0, 64}}) {
        std::vector<void*> ring(kLive, nullptr);
        GCRoot root(gc(), ring.data(), ring.size() * sizeof(void*));
        size_t baseline = gc()->getBytesInUse();
        churn(gc(), ring, kObjectsPerRound, c.size, c.flags, c.keepEvery);
        uint64_t earlyPeak = gc()->policy().maxBlocksOwned();
        churn(gc(), ring, kObjectsPerRound * (kRounds - 1), c.size, c.flags, c.keepEvery);
        // The peak is set by the live set and the lower limit, not by how much was allocated.
        // Marking is paced by measured time, so the peak moves a little with the machine's load;
        // counting dead blocks as live grew it fourfold over these rounds.
        EXPECT_LE(gc()->policy().maxBlocksOwned(), earlyPeak * 2) << c.name;
        // Nor by where the survivors lie: counting the dead items that wait in partly live blocks
        // for the lazy sweep as live grew the heap to twenty times the lower limit.
        EXPECT_LE(gc()->policy().maxBlocksOwned(), 4 * (m_gcConfig.initialSize + kLive * c.size / GCHeap::kPageSize))
            << c.name;
        // The first collection ends the cycle under way, whose marks still hold older objects.
        gc()->collect(false, true);
        gc()->collect(false, true);
        EXPECT_EQ(gc()->getLiveBytes(), baseline + kLive * c.size) << c.name;
        EXPECT_EQ(gc()->getBytesInUse(), baseline + kLive * c.size) << c.name;
        ring.assign(kLive, nullptr);
        gc()->collect(false, true);
        EXPECT_EQ(gc()->getBytesInUse(), baseline) << c.name;
        EXPECT_EQ(gc()->getLiveBytes(), baseline) << c.name;
    }
}

struct Leaf : GCObject {
    uint64_t payload[3];
};
struct Scanned : GCFinalizedObject {
    void* leaf = nullptr;
};
struct Traced : GCTraceableObject {
#define TRACED_FIELDS(F) F(GCMember<Leaf>, leaf) F(GCMember<Scanned>, scanned)
    ZVM_GC_FIELDS(GCTraceableObject, TRACED_FIELDS)
};

TEST_F(GCInUseTest, MarkedObjectsAreCountedByHowTheyWereMarked) {
    using P = GCPolicyManager;
    gc()->collect(false, true);
    uint32_t leavesBefore = gc()->policy().objectsMarkedInCycle(P::kMarkedLeaf);
    void* slot = nullptr;
    GCRoot root(gc(), &slot, sizeof slot);
    auto* traced = new (gc()) Traced();
    traced->leaf = static_cast<Leaf*>(gc()->alloc(sizeof(Leaf), 0));
    traced->scanned = new (gc()) Scanned();
    traced->scanned->leaf = gc()->alloc(sizeof(Leaf), 0);
    slot = traced;
    traced = nullptr;
    uint64_t totalBefore = gc()->policy().objectsMarked();
    gc()->collect(false, true);
    const P& policy = gc()->policy();
    EXPECT_EQ(policy.objectsMarkedInCycle(P::kMarkedExact), 1u);
    EXPECT_EQ(policy.bytesMarkedInCycle(P::kMarkedExact), GCBlockHeaderBase::of(slot)->size);
    EXPECT_EQ(policy.objectsMarkedInCycle(P::kMarkedLeaf), leavesBefore + 2);
    // The scanned object, the root range and the collector's own stack-memory roots.
    EXPECT_GE(policy.objectsMarkedInCycle(P::kMarkedConservative), 2u);
    uint64_t cycle = 0;
    for (int k = 0; k < P::kMarkKinds; ++k) {
        cycle += policy.objectsMarkedInCycle(static_cast<P::MarkKind>(k));
    }
    EXPECT_EQ(policy.objectsMarked(), totalBefore + cycle);
}

// The policy driven event by event on a clock the test moves.
uint64_t gNow = 0;
uint64_t fakeClock() { return gNow; }

constexpr double kMiB = 1048576.0;

class GCPolicyTest : public CollectorFixture {
protected:
    void SetUp() override {
        CollectorFixture::SetUp();
        gNow = 1000;
        m_inUse = static_cast<double>(gc()->getBytesInUse());
    }
    std::unique_ptr<GCPolicyManager> makePolicy() {
        auto policy = std::make_unique<GCPolicyManager>(gc(), &heap(), m_gcConfig);
        policy->setClock(&fakeClock);
        return policy;
    }
    void phase(GCPolicyManager& policy, GCPolicyManager::Event start, uint64_t ticks) {
        policy.signal(start);
        gNow += ticks;
        policy.signal(static_cast<GCPolicyManager::Event>(start + 1));
    }
    // A cycle of the given length of which collectorTicks are spent marking and sweeping; H is
    // the collector's bytes in use plus the dependent memory held at its end.
    void cycle(GCPolicyManager& policy, uint64_t collectorTicks, uint64_t mutatorTicks, bool mayShrink = true) {
        phase(policy, GCPolicyManager::kStartMarking, collectorTicks / 2);
        gNow += mutatorTicks;
        policy.signal(GCPolicyManager::kStartSweep);
        gNow += collectorTicks - collectorTicks / 2;
        policy.signal(mayShrink ? GCPolicyManager::kEndSweepMayShrink : GCPolicyManager::kEndSweepNoShrink);
    }
    // Sets the dependent memory so that H comes out at mib MiB.
    void holdHeap(GCPolicyManager& policy, double mib) {
        policy.dependentDeallocation(UINT64_MAX);
        policy.dependentAllocation(static_cast<uint64_t>(mib * kMiB - m_inUse));
    }

    double m_inUse = 0;
};

TEST_F(GCPolicyTest, FirstBudgetAndFirstIncrementAreTheDefaultsWorkedNumbers) {
    auto policy = makePolicy();
    // (1 - 1/2.5) of the 256-page lower limit.
    EXPECT_EQ(policy->budget, 629145);
    EXPECT_DOUBLE_EQ(policy->remaining(), 1048576.0 - 629145.0);
    EXPECT_DOUBLE_EQ(policy->usedFraction(), 0.0);
    // At 100 MiB/s and L = 2.5: 0.005 * 104,857,600 * 1.5 * 0.4 / 2.5.
    policy->budget = -100;
    phase(*policy, GCPolicyManager::kStartIncrementalMark, 10);
    EXPECT_EQ(policy->budget, 125829);
    EXPECT_DOUBLE_EQ(policy->remaining(), 1048576.0 - 629145.0 - 100 - 125829.0);
}

TEST_F(GCPolicyTest, AnIncrementNeverHandsOutMoreThanTheCycleHasLeft) {
    auto policy = makePolicy();
    // A first cycle that marked 3 GiB in a few ticks: at the rate measured from it one increment
    // by the formula alone is many times a whole 1 MiB cycle.
    for (int i = 0; i < 3; ++i) {
        policy->countMarked(GCPolicyManager::kMarkedExact, 1u << 30);
    }
    cycle(*policy, 10, 990);
    phase(*policy, GCPolicyManager::kStartMarking, 1);
    double allowance = policy->remaining() + policy->budget;
    ASSERT_GT(0.005 * policy->markRate() * 1.5 * 0.4 / 2.5, 4 * allowance);
    // The mutator overdraws the first budget by a little; the increment is what is left, and
    // once that is used up the cycle ends at the next collection work, not after another slice.
    policy->budget = -8;
    double left = policy->remaining() - 8;
    phase(*policy, GCPolicyManager::kStartIncrementalMark, 1);
    EXPECT_EQ(policy->budget, static_cast<int32_t>(std::ceil(left)));
    EXPECT_DOUBLE_EQ(policy->remaining(), left - std::ceil(left));
    EXPECT_TRUE(policy->cycleMustEnd());
}

TEST_F(GCPolicyTest, SliceLengthGrowsWithTheOverdraftOfTheIncrement) {
    auto policy = makePolicy();
    int32_t increment = policy->increment();
    struct Case {
        int32_t budget;
        uint32_t millis;
    };
    for (Case c : {Case{-1, 5}, Case{-increment / 2, 7}, Case{-increment, 10}, Case{-3 * increment, 20},
                   Case{increment / 2, 2}, Case{2 * increment, 0}}) {
        policy->budget = c.budget;
        EXPECT_EQ(policy->sliceMillis(), c.millis) << c.budget;
    }
}

TEST_F(GCPolicyTest, UsedFractionIsTheShareOfTheCyclesAllocationHandedOut) {
    auto policy = makePolicy();
    struct Case {
        int32_t budget;
        double used;
    };
    // The cycle's allocation is the 1 MiB lower limit, 419,431 bytes of it not handed out yet.
    for (Case c : {Case{629145, 0.0}, Case{0, 1 - 419431.0 / 1048576}, Case{-419431, 1.0}, Case{-1000000, 1.0}}) {
        policy->budget = c.budget;
        EXPECT_DOUBLE_EQ(policy->usedFraction(), c.used) << c.budget;
    }
    // A small heap: the lower limit lets the cycle allocate more than its share T = 1.5 H, and
    // the fraction counts against T.
    holdHeap(*policy, 0.25);
    cycle(*policy, 10, 990);
    double t = 1.5 * 0.25 * kMiB;
    ASSERT_DOUBLE_EQ(policy->cycleAllocation(), t);
    double rest = 0.75 * kMiB - std::floor(0.6 * 0.75 * kMiB);
    ASSERT_DOUBLE_EQ(policy->remaining(), rest);
    for (Case c : {Case{policy->increment(), 0.0}, Case{0, 1 - rest / t}, Case{-100, 1 - (rest - 100) / t}}) {
        policy->budget = c.budget;
        EXPECT_DOUBLE_EQ(policy->usedFraction(), c.used) << c.budget;
    }
}

TEST_F(GCPolicyTest, LoadFactorFollowsTheTableAndRisesWhenCollectionIsExpensive) {
    struct Case {
        const char* name;
        double ceiling;
        uint64_t collector;
        uint64_t mutator;
        double load;
    };
    // The first cycle at 20 MiB (table load 2.0) is cheap: L = (2.0 + 2.5) / 2.
    for (Case c :
         {Case{"cheap", 1.15, 10, 990, (2.0 + 2.25) / 2}, Case{"a quarter", 1.15, 250, 750, (2.0 + 2.25) / 2},
          Case{"expensive, capped", 1.15, 600, 400, 2.0 * 1.15}, Case{"expensive, no ceiling", 0, 600, 400, 2.25 + 1.0},
          Case{"slightly expensive", 0, 260, 740, 2.25 + 1.0}}) {
        heap().config().loadCeiling = c.ceiling;
        auto policy = makePolicy();
        holdHeap(*policy, 20);
        cycle(*policy, 10, 990);
        ASSERT_DOUBLE_EQ(policy->loadFactor(), 2.25) << c.name;
        ASSERT_DOUBLE_EQ(policy->cycleAllocation(), 1.25 * 20 * kMiB) << c.name;
        cycle(*policy, c.collector, c.mutator);
        EXPECT_DOUBLE_EQ(policy->loadFactor(), c.load) << c.name;
        EXPECT_DOUBLE_EQ(policy->cycleAllocation(), (c.load - 1) * 20 * kMiB) << c.name;
        EXPECT_LE(policy->loadFactor(), c.ceiling == 0 ? 4.0 : 2.0 * c.ceiling) << c.name;
    }
}

TEST_F(GCPolicyTest, ACycleThatMayNotShrinkKeepsTheLastHeap) {
    auto policy = makePolicy();
    holdHeap(*policy, 20);
    cycle(*policy, 10, 990);
    holdHeap(*policy, 8);
    cycle(*policy, 10, 990, false);
    EXPECT_DOUBLE_EQ(policy->heapAtCycleEnd(), 20 * kMiB);
    holdHeap(*policy, 30);
    cycle(*policy, 10, 990, false);
    EXPECT_DOUBLE_EQ(policy->heapAtCycleEnd(), 30 * kMiB);
    holdHeap(*policy, 8);
    cycle(*policy, 10, 990, true);
    EXPECT_DOUBLE_EQ(policy->heapAtCycleEnd(), 8 * kMiB);
    // Below the lower limit the cycle may still allocate up to that limit.
    EXPECT_GE(policy->remaining() + policy->budget, 4.0 * kMiB - 8 * kMiB);
}

TEST_F(GCPolicyTest, PerCycleStatisticsStartOverWithEachCycle) {
    auto policy = makePolicy();
    phase(*policy, GCPolicyManager::kStartReap, 7);
    cycle(*policy, 40, 60);
    phase(*policy, GCPolicyManager::kStartReap, 3);
    EXPECT_FALSE(policy->cycleEnded());
    EXPECT_EQ(policy->cycleReapTicks(), 3u);
    EXPECT_EQ(policy->longestPhaseTicksInCycle(GCPolicyManager::kPhaseReap), 3u);
    EXPECT_EQ(policy->longestPhaseTicks(GCPolicyManager::kPhaseReap), 7u);
    phase(*policy, GCPolicyManager::kStartReap, 2);
    EXPECT_EQ(policy->cycleReapTicks(), 5u);
    // A cycle: start of marking 10, two slices of 4 and 6, sweep 20.
    phase(*policy, GCPolicyManager::kStartMarking, 10);
    phase(*policy, GCPolicyManager::kStartIncrementalMark, 4);
    gNow += 100;
    phase(*policy, GCPolicyManager::kStartIncrementalMark, 6);
    phase(*policy, GCPolicyManager::kStartSweep, 20);
    EXPECT_TRUE(policy->cycleEnded());
    EXPECT_EQ(policy->cycleCollectorTicks(), 40u);
    EXPECT_EQ(policy->lastCycleTicks(), 140u);
    EXPECT_EQ(policy->longestPhaseTicksInCycle(GCPolicyManager::kPhaseIncrementalMark), 6u);
    EXPECT_EQ(policy->phaseCount(GCPolicyManager::kPhaseIncrementalMark), 2u);
    EXPECT_EQ(policy->cycleReapTicks(), 5u);
    // The next cycle starts its maxima from nothing; the lifetime maxima stay.
    phase(*policy, GCPolicyManager::kStartMarking, 1);
    EXPECT_FALSE(policy->cycleEnded());
    EXPECT_EQ(policy->cycleReapTicks(), 0u);
    EXPECT_EQ(policy->longestPhaseTicksInCycle(GCPolicyManager::kPhaseIncrementalMark), 0u);
    EXPECT_EQ(policy->longestPhaseTicksInCycle(GCPolicyManager::kPhaseSweep), 0u);
    EXPECT_EQ(policy->longestPhaseTicks(GCPolicyManager::kPhaseSweep), 20u);
    EXPECT_EQ(policy->longestPhaseTicks(GCPolicyManager::kPhaseStartMarking), 20u);
}

}  // namespace
}  // namespace zvm::testing
