#pragma once
// Paces one collector: the allocation budget every allocation decrements, the increments of
// incremental marking, the load factor and per-phase statistics.

#include <cstdint>

namespace zvm {

class GC;
class GCHeap;
struct GCConfig;

class GCPolicyManager {
public:
    enum Event : uint32_t {
        kStartMarking = 1,
        kEndStartMarking = 2,
        kStartIncrementalMark = 3,
        kEndIncrementalMark = 4,
        kStartFinalRootAndStackScan = 5,
        kEndFinalRootAndStackScan = 6,
        kStartSweep = 7,
        kEndSweepMayShrink = 8,
        kEndSweepNoShrink = 9,
        kStartReap = 10,
        kEndReap = 11,
    };
    enum Phase : int { kPhaseStartMarking, kPhaseIncrementalMark, kPhaseFinalScan, kPhaseSweep, kPhaseReap, kPhases };
    // How an object came to be marked: traced by its own trace, scanned word by word, or a leaf
    // without pointers.
    enum MarkKind : int { kMarkedExact, kMarkedConservative, kMarkedLeaf, kMarkKinds };
    using Clock = uint64_t (*)();

    GCPolicyManager(GC* gc, GCHeap* heap, const GCConfig& config);

    void signal(Event event);
    // Milliseconds the next incremental mark slice may take: the base slice, longer in
    // proportion to how far the last allocations overdrew the increment.
    uint32_t sliceMillis() const;
    bool cycleMustEnd() const { return remaining_ <= 0; }
    double usedFraction() const;
    void setLowerLimit(uint32_t pages) { lowerLimitPages_ = pages; }
    void blocksAllocated(uint64_t pages);
    void blocksFreed(uint64_t pages);
    void dependentAllocation(uint64_t bytes) { dependentBytes_ += bytes; }
    void dependentDeallocation(uint64_t bytes) { dependentBytes_ -= bytes < dependentBytes_ ? bytes : dependentBytes_; }
    void countMarked(MarkKind kind, uint32_t bytes) {
        ++objectsMarked_[kind];
        bytesMarked_[kind] += bytes;
    }
    void resetCurrentEvent() { currentEvent_ = 0; }

    // Statistics. Ticks are those of the clock; marked counts are this cycle's plus the totals
    // of earlier cycles.
    uint64_t blocksOwned() const { return blocksOwned_; }
    uint64_t maxBlocksOwned() const { return maxBlocksOwned_; }
    uint64_t objectsMarked() const;
    uint64_t bytesMarked() const;
    uint32_t objectsMarkedInCycle(MarkKind kind) const { return objectsMarked_[kind]; }
    uint32_t bytesMarkedInCycle(MarkKind kind) const { return bytesMarked_[kind]; }
    uint64_t phaseCount(Phase phase) const { return counts_[phase]; }
    uint64_t phaseTicks(Phase phase) const { return totals_[phase]; }
    uint64_t longestPhaseTicks(Phase phase) const { return longest_[phase]; }
    uint64_t longestPhaseTicksInCycle(Phase phase) const { return longestInCycle_[phase]; }
    uint64_t cycleCollectorTicks() const { return cycleCollectorTime_; }
    uint64_t cycleReapTicks() const { return cycleReapTime_; }
    uint64_t lastCycleTicks() const { return lastCycleDuration_; }
    bool cycleEnded() const { return cycleEnded_; }
    double loadFactor() const { return l_; }
    double markRate() const { return r_; }
    double heapAtCycleEnd() const { return lastH_; }
    double cycleAllocation() const { return t_; }
    double remaining() const { return remaining_; }
    int32_t increment() const { return i_; }
    // Tests drive the phases with a fake clock.
    void setClock(Clock clock) { clock_ = clock; }

    int32_t budget = 0;
    bool collectionRequested = false;

private:
    void adjustAtCycleEnd(bool mayShrink);
    void nextIncrement();
    void applyBudget();
    void updateMarkRate(uint64_t now);
    void startPhase(Event event, uint64_t now);
    void endPhase(Event event, uint64_t now);

    uint64_t totals_[kPhases] = {};
    uint64_t cycleCollectorTime_ = 0;
    uint64_t lastCycleDuration_ = 0;
    uint64_t cycleReapTime_ = 0;
    uint64_t longest_[kPhases] = {};
    uint64_t longestInCycle_[kPhases] = {};
    uint64_t counts_[kPhases] = {};
    GC* gc_;
    GCHeap* heap_;
    uint64_t lastSliceEnd_ = 0;
    uint64_t cycleStart_ = 0;
    uint64_t cycleEnd_ = 0;
    uint64_t blocksOwned_ = 0;
    uint64_t maxBlocksOwned_ = 0;
    uint64_t dependentBytes_ = 0;
    uint32_t objectsMarked_[kMarkKinds] = {};
    uint32_t bytesMarked_[kMarkKinds] = {};
    uint64_t totalObjectsMarked_[kMarkKinds] = {};
    uint64_t totalBytesMarked_[kMarkKinds] = {};
    uint64_t phaseStart_ = 0;
    uint32_t currentEvent_ = 0;
    uint32_t lowerLimitPages_;
    bool cycleEnded_ = false;
    bool incremental_;
    bool greedy_;
    double p_ = 0.005;
    double r_ = 104857600.0;
    const double* load_;
    const double* loadCutoff_;
    double l_;
    double x_;
    double gcWork_;
    double ceiling_;
    double lastH_ = 0;
    double t_;
    double remaining_;
    int32_t i_ = 0;
    uint64_t markStart_ = 0;
    uint64_t totalMarkTicks_ = 0;
    Clock clock_;
};

}  // namespace zvm
