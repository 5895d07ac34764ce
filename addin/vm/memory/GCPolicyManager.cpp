#include "vm/memory/GCPolicyManager.h"

#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/VMPlatform.h"

#include <algorithm>
#include <cmath>

namespace zvm {
namespace {
constexpr double kBytesPerMiB = 1048576.0;
constexpr double kMinMarkRate = 10485760.0;
constexpr int32_t kGreedyBudget = -1073741823;
constexpr double kMaxIncrement = 2147483647.0;
constexpr int kLoadEntries = GCHeapConfig::kLoadEntries;

int phaseOf(uint32_t event) {
    switch (event) {
    case GCPolicyManager::kStartMarking:
    case GCPolicyManager::kEndStartMarking: return GCPolicyManager::kPhaseStartMarking;
    case GCPolicyManager::kStartIncrementalMark:
    case GCPolicyManager::kEndIncrementalMark: return GCPolicyManager::kPhaseIncrementalMark;
    case GCPolicyManager::kStartFinalRootAndStackScan:
    case GCPolicyManager::kEndFinalRootAndStackScan: return GCPolicyManager::kPhaseFinalScan;
    case GCPolicyManager::kStartSweep:
    case GCPolicyManager::kEndSweepMayShrink:
    case GCPolicyManager::kEndSweepNoShrink: return GCPolicyManager::kPhaseSweep;
    default: return GCPolicyManager::kPhaseReap;
    }
}
}  // namespace

GCPolicyManager::GCPolicyManager(GC* gc, GCHeap* heap, const GCConfig& config)
    : m_gc(gc), m_heap(heap), m_lowerLimitPages(config.initialSize),
      m_incremental(config.mode == GCConfig::kIncremental), m_greedy(config.mode == GCConfig::kGreedy),
      m_load(heap->config().load), m_loadCutoff(heap->config().loadCutoff), m_clock(&Platform::performanceCounter) {
    m_l = m_load[0];
    m_x = 1 - 1 / m_l;
    m_gcWork = heap->config().gcWork;
    m_ceiling = heap->config().loadCeiling;
    m_t = m_remaining = static_cast<double>(m_lowerLimitPages) * GCHeap::kPageSize;
    applyBudget();
}

void GCPolicyManager::applyBudget() {
    if (m_incremental) {
        m_i = static_cast<int32_t>(std::clamp(std::floor(m_x * m_remaining), 1.0, kMaxIncrement));
        budget = m_i;
    } else {
        budget = static_cast<int32_t>(std::clamp(std::floor(m_remaining), 0.0, kMaxIncrement));
    }
    m_remaining -= budget;
    if (m_greedy) {
        budget = kGreedyBudget;
    }
}

void GCPolicyManager::adjustAtCycleEnd(bool mayShrink) {
    // Garbage the lazy sweep has not reached yet is not part of the heap that survived.
    double h = static_cast<double>(m_gc->getLiveBytes()) + static_cast<double>(m_dependentBytes);
    if (!mayShrink) {
        h = std::max(h, m_lastH);
    }
    m_lastH = h;
    int i = 0;
    while (i < kLoadEntries - 1 && !(h / kBytesPerMiB < m_loadCutoff[i])) {
        ++i;
    }
    double lt = m_load[i];
    uint64_t duration = m_lastCycleDuration;
    if (duration != 0 && static_cast<double>(m_cycleCollectorTime) > m_gcWork * static_cast<double>(duration)) {
        double steps = static_cast<double>(m_cycleCollectorTime / duration + 1);
        m_l = m_l + std::min(1.0, steps * (m_l - 1));
        if (m_ceiling != 0 && m_l > lt * m_ceiling) {
            m_l = lt * m_ceiling;
        }
    } else {
        m_l = (lt + m_l) / 2;
    }
    m_t = (m_l - 1) * h;
    m_remaining = std::max(static_cast<double>(m_lowerLimitPages) * GCHeap::kPageSize - h, m_t);
    applyBudget();
}

void GCPolicyManager::nextIncrement() {
    if (budget < 0) {
        m_remaining += budget;
        budget = 0;
    }
    // An increment never hands out more than the cycle has left: at a fast marking rate one
    // increment would otherwise be several times the cycle's whole allowance, and the heap would
    // grow that far past its target before the cycle could end. A capped increment takes all of
    // the rest, so that the cycle ends when it is used up (not after one more slice).
    double increment = std::min(m_p * m_r * (m_l - 1) * (1 - m_x) / m_l, std::ceil(m_remaining));
    m_i = static_cast<int32_t>(std::clamp(increment, 1.0, kMaxIncrement));
    budget = m_i;
    m_remaining -= m_i;
    if (m_greedy) {
        budget = kGreedyBudget;
    }
}

uint32_t GCPolicyManager::sliceMillis() const {
    if (m_i <= 0) {
        return static_cast<uint32_t>(m_p * 1000);
    }
    double overdrawn = static_cast<double>(m_i) - static_cast<double>(budget);
    // Refunds can leave more budget than the increment: no slice is owed then.
    return static_cast<uint32_t>(std::floor(std::max(0.0, overdrawn * m_p * 1000 / static_cast<double>(m_i))));
}

double GCPolicyManager::usedFraction() const {
    if (m_t <= 0) {
        return 1;
    }
    return 1 - std::min(1.0, std::max(0.0, (static_cast<double>(budget) + m_remaining) / m_t));
}

uint64_t GCPolicyManager::objectsMarked() const {
    uint64_t sum = 0;
    for (int k = 0; k < kMarkKinds; ++k) {
        sum += m_totalObjectsMarked[k] + m_objectsMarked[k];
    }
    return sum;
}

uint64_t GCPolicyManager::bytesMarked() const {
    uint64_t sum = 0;
    for (int k = 0; k < kMarkKinds; ++k) {
        sum += m_totalBytesMarked[k] + m_bytesMarked[k];
    }
    return sum;
}

void GCPolicyManager::blocksAllocated(uint64_t pages) {
    m_blocksOwned += pages;
    m_maxBlocksOwned = std::max(m_maxBlocksOwned, m_blocksOwned);
}

void GCPolicyManager::blocksFreed(uint64_t pages) { m_blocksOwned -= std::min(m_blocksOwned, pages); }

// The rate is measured over earlier cycles only; until one has marked anything the starting
// estimate stands.
void GCPolicyManager::updateMarkRate(uint64_t now) {
    m_totalMarkTicks += now - m_markStart;
    uint64_t earlier = 0;
    for (uint64_t bytes : m_totalBytesMarked) {
        earlier += bytes;
    }
    double seconds = static_cast<double>(m_totalMarkTicks) / static_cast<double>(Platform::performanceFrequency());
    if (earlier != 0 && seconds > 0) {
        m_r = std::max(kMinMarkRate, static_cast<double>(earlier) / seconds);
    }
}

void GCPolicyManager::startPhase(Event event, uint64_t now) {
    m_phaseStart = now;
    m_currentEvent = event;
    if (event == kStartMarking) {
        m_cycleStart = now;
        m_cycleCollectorTime = 0;
        for (int phase = 0; phase < kPhaseReap; ++phase) {
            m_longestInCycle[phase] = 0;
        }
        for (int k = 0; k < kMarkKinds; ++k) {
            m_totalObjectsMarked[k] += m_objectsMarked[k];
            m_totalBytesMarked[k] += m_bytesMarked[k];
            m_objectsMarked[k] = 0;
            m_bytesMarked[k] = 0;
        }
    }
    if (event == kStartMarking || event == kStartIncrementalMark || event == kStartFinalRootAndStackScan) {
        m_markStart = now;
    }
    // The first reap or marking after a cycle ended opens the next cycle's reap statistics.
    if ((event == kStartMarking || event == kStartReap) && m_cycleEnded) {
        m_cycleEnded = false;
        m_cycleReapTime = 0;
        m_longestInCycle[kPhaseReap] = 0;
    }
}

void GCPolicyManager::endPhase(Event event, uint64_t now) {
    m_currentEvent = 0;
    uint64_t t = now - m_phaseStart;
    int phase = phaseOf(event);
    ++m_counts[phase];
    m_totals[phase] += t;
    m_longest[phase] = std::max(m_longest[phase], t);
    m_longestInCycle[phase] = std::max(m_longestInCycle[phase], t);
    if (event == kEndReap) {
        m_cycleReapTime += t;
    } else {
        m_cycleCollectorTime += t;
    }
    if (event == kEndStartMarking || event == kEndIncrementalMark || event == kEndFinalRootAndStackScan) {
        updateMarkRate(now);
    }
    if (event == kEndIncrementalMark) {
        m_lastSliceEnd = now;
        nextIncrement();
    } else if (event == kEndSweepMayShrink || event == kEndSweepNoShrink) {
        m_cycleEnd = now;
        m_lastCycleDuration = now - m_cycleStart;
        m_cycleEnded = true;
        adjustAtCycleEnd(event == kEndSweepMayShrink);
    }
}

void GCPolicyManager::signal(Event event) {
    uint64_t now = m_clock();
    bool start = event == kStartMarking || event == kStartIncrementalMark || event == kStartFinalRootAndStackScan ||
                 event == kStartSweep || event == kStartReap;
    if (start) {
        startPhase(event, now);
    } else {
        endPhase(event, now);
    }
}

}  // namespace zvm
