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
    bool cycleMustEnd() const { return m_remaining <= 0; }
    double usedFraction() const;
    void setLowerLimit(uint32_t pages) { m_lowerLimitPages = pages; }
    uint32_t lowerLimit() const { return m_lowerLimitPages; }
    void blocksAllocated(uint64_t pages);
    void blocksFreed(uint64_t pages);
    void dependentAllocation(uint64_t bytes) { m_dependentBytes += bytes; }
    void dependentDeallocation(uint64_t bytes) {
        m_dependentBytes -= bytes < m_dependentBytes ? bytes : m_dependentBytes;
    }
    void countMarked(MarkKind kind, uint32_t bytes) {
        ++m_objectsMarked[kind];
        m_bytesMarked[kind] += bytes;
    }
    void resetCurrentEvent() { m_currentEvent = 0; }

    // Statistics. Ticks are those of the clock; marked counts are this cycle's plus the totals
    // of earlier cycles.
    uint64_t blocksOwned() const { return m_blocksOwned; }
    uint64_t maxBlocksOwned() const { return m_maxBlocksOwned; }
    uint64_t objectsMarked() const;
    uint64_t bytesMarked() const;
    uint32_t objectsMarkedInCycle(MarkKind kind) const { return m_objectsMarked[kind]; }
    uint32_t bytesMarkedInCycle(MarkKind kind) const { return m_bytesMarked[kind]; }
    uint64_t phaseCount(Phase phase) const { return m_counts[phase]; }
    uint64_t phaseTicks(Phase phase) const { return m_totals[phase]; }
    uint64_t longestPhaseTicks(Phase phase) const { return m_longest[phase]; }
    uint64_t longestPhaseTicksInCycle(Phase phase) const { return m_longestInCycle[phase]; }
    uint64_t cycleCollectorTicks() const { return m_cycleCollectorTime; }
    uint64_t cycleReapTicks() const { return m_cycleReapTime; }
    uint64_t lastCycleTicks() const { return m_lastCycleDuration; }
    bool cycleEnded() const { return m_cycleEnded; }
    double loadFactor() const { return m_l; }
    double markRate() const { return m_r; }
    double heapAtCycleEnd() const { return m_lastH; }
    double cycleAllocation() const { return m_t; }
    double remaining() const { return m_remaining; }
    int32_t increment() const { return m_i; }
    // Tests drive the phases with a fake clock.
    void setClock(Clock clock) { m_clock = clock; }

    int32_t budget = 0;
    bool collectionRequested = false;

private:
    void adjustAtCycleEnd(bool mayShrink);
    void nextIncrement();
    void applyBudget();
    void updateMarkRate(uint64_t now);
    void startPhase(Event event, uint64_t now);
    void endPhase(Event event, uint64_t now);

    uint64_t m_totals[kPhases] = {};
    uint64_t m_cycleCollectorTime = 0;
    uint64_t m_lastCycleDuration = 0;
    uint64_t m_cycleReapTime = 0;
    uint64_t m_longest[kPhases] = {};
    uint64_t m_longestInCycle[kPhases] = {};
    uint64_t m_counts[kPhases] = {};
    GC* m_gc;
    GCHeap* m_heap;
    uint64_t m_lastSliceEnd = 0;
    uint64_t m_cycleStart = 0;
    uint64_t m_cycleEnd = 0;
    uint64_t m_blocksOwned = 0;
    uint64_t m_maxBlocksOwned = 0;
    uint64_t m_dependentBytes = 0;
    uint32_t m_objectsMarked[kMarkKinds] = {};
    uint32_t m_bytesMarked[kMarkKinds] = {};
    uint64_t m_totalObjectsMarked[kMarkKinds] = {};
    uint64_t m_totalBytesMarked[kMarkKinds] = {};
    uint64_t m_phaseStart = 0;
    uint32_t m_currentEvent = 0;
    uint32_t m_lowerLimitPages;
    bool m_cycleEnded = false;
    bool m_incremental;
    bool m_greedy;
    double m_p = 0.005;
    double m_r = 104857600.0;
    const double* m_load;
    const double* m_loadCutoff;
    double m_l;
    double m_x;
    double m_gcWork;
    double m_ceiling;
    double m_lastH = 0;
    double m_t;
    double m_remaining;
    int32_t m_i = 0;
    uint64_t m_markStart = 0;
    uint64_t m_totalMarkTicks = 0;
    Clock m_clock;
};

}  // namespace zvm
