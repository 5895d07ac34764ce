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

    GCPolicyManager(GC* gc, GCHeap* heap, const GCConfig& config);

    void signal(Event event);
    // Milliseconds an incremental mark slice may take.
    double sliceMillis() const { return p_ * 1000.0; }
    bool cycleMustEnd() const { return remaining_ <= 0; }
    double usedFraction() const;
    void blocksAllocated(uint64_t pages);
    void blocksFreed(uint64_t pages);
    void dependentAllocation(uint64_t bytes) { dependentBytes_ += bytes; }
    void dependentDeallocation(uint64_t bytes) { dependentBytes_ -= bytes < dependentBytes_ ? bytes : dependentBytes_; }
    void countMarked(uint32_t bytes) {
        ++objectsMarked_;
        bytesMarked_ += bytes;
    }
    void resetCurrentEvent() { currentEvent_ = 0; }
    uint64_t blocksOwned() const { return blocksOwned_; }
    uint64_t maxBlocksOwned() const { return maxBlocksOwned_; }
    uint64_t longestPhaseTicks(int phase) const { return longest_[phase]; }

    int32_t budget = 0;
    bool collectionRequested = false;

private:
    void adjustAtCycleEnd(bool mayShrink);
    void nextIncrement();
    void applyBudget();

    static constexpr int kPhases = 5;
    GC* gc_;
    GCHeap* heap_;
    bool incremental_;
    bool greedy_;
    uint64_t phaseStart_ = 0;
    uint32_t currentEvent_ = 0;
    uint64_t totals_[kPhases] = {};
    uint64_t longest_[kPhases] = {};
    uint64_t counts_[kPhases] = {};
    uint64_t cycleStart_ = 0;
    uint64_t cycleCollectorTime_ = 0;
    uint64_t markStart_ = 0;
    uint64_t totalMarkTicks_ = 0;
    uint64_t blocksOwned_ = 0;
    uint64_t maxBlocksOwned_ = 0;
    uint64_t dependentBytes_ = 0;
    uint64_t objectsMarked_ = 0;
    uint64_t bytesMarked_ = 0;
    uint64_t totalBytesMarked_ = 0;
    uint32_t lowerLimitPages_;
    const double* load_;
    const double* loadCutoff_;
    double p_ = 0.005;
    double r_ = 104857600.0;
    double l_;
    double x_;
    double gcWork_;
    double ceiling_;
    double lastH_ = 0;
    double t_;
    double remaining_;
    double cycleAllowance_;
};

}  // namespace zvm
