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
    case GCPolicyManager::kEndStartMarking:
        return GCPolicyManager::kPhaseStartMarking;
    case GCPolicyManager::kStartIncrementalMark:
    case GCPolicyManager::kEndIncrementalMark:
        return GCPolicyManager::kPhaseIncrementalMark;
    case GCPolicyManager::kStartFinalRootAndStackScan:
    case GCPolicyManager::kEndFinalRootAndStackScan:
        return GCPolicyManager::kPhaseFinalScan;
    case GCPolicyManager::kStartSweep:
    case GCPolicyManager::kEndSweepMayShrink:
    case GCPolicyManager::kEndSweepNoShrink:
        return GCPolicyManager::kPhaseSweep;
    default:
        return GCPolicyManager::kPhaseReap;
    }
}
}  // namespace

GCPolicyManager::GCPolicyManager(GC* gc, GCHeap* heap, const GCConfig& config)
    : gc_(gc),
      heap_(heap),
      lowerLimitPages_(config.initialSize),
      incremental_(config.mode == GCConfig::kIncremental),
      greedy_(config.mode == GCConfig::kGreedy),
      load_(heap->config().load),
      loadCutoff_(heap->config().loadCutoff),
      clock_(&Platform::performanceCounter) {
    l_ = load_[0];
    x_ = 1 - 1 / l_;
    gcWork_ = heap->config().gcWork;
    ceiling_ = heap->config().loadCeiling;
    t_ = remaining_ = static_cast<double>(lowerLimitPages_) * GCHeap::kPageSize;
    applyBudget();
}

void GCPolicyManager::applyBudget() {
    if (incremental_) {
        i_ = static_cast<int32_t>(std::clamp(std::floor(x_ * remaining_), 1.0, kMaxIncrement));
        budget = i_;
    } else {
        budget = static_cast<int32_t>(std::clamp(std::floor(remaining_), 0.0, kMaxIncrement));
    }
    remaining_ -= budget;
    if (greedy_) {
        budget = kGreedyBudget;
    }
}

void GCPolicyManager::adjustAtCycleEnd(bool mayShrink) {
    double h = static_cast<double>(gc_->getBytesInUse()) + static_cast<double>(dependentBytes_);
    if (!mayShrink) {
        h = std::max(h, lastH_);
    }
    lastH_ = h;
    int i = 0;
    while (i < kLoadEntries - 1 && !(h / kBytesPerMiB < loadCutoff_[i])) {
        ++i;
    }
    double lt = load_[i];
    uint64_t duration = lastCycleDuration_;
    if (duration != 0 && static_cast<double>(cycleCollectorTime_) > gcWork_ * static_cast<double>(duration)) {
        double steps = static_cast<double>(cycleCollectorTime_ / duration + 1);
        l_ = l_ + std::min(1.0, steps * (l_ - 1));
        if (ceiling_ != 0 && l_ > lt * ceiling_) {
            l_ = lt * ceiling_;
        }
    } else {
        l_ = (lt + l_) / 2;
    }
    t_ = (l_ - 1) * h;
    remaining_ = std::max(static_cast<double>(lowerLimitPages_) * GCHeap::kPageSize - h, t_);
    applyBudget();
}

void GCPolicyManager::nextIncrement() {
    if (budget < 0) {
        remaining_ += budget;
        budget = 0;
    }
    i_ = static_cast<int32_t>(std::clamp(p_ * r_ * (l_ - 1) * (1 - x_) / l_, 1.0, kMaxIncrement));
    budget = i_;
    remaining_ -= i_;
    if (greedy_) {
        budget = kGreedyBudget;
    }
}

uint32_t GCPolicyManager::sliceMillis() const {
    if (i_ <= 0) {
        return static_cast<uint32_t>(p_ * 1000);
    }
    double overdrawn = static_cast<double>(i_) - static_cast<double>(budget);
    // Refunds can leave more budget than the increment: no slice is owed then.
    return static_cast<uint32_t>(std::floor(std::max(0.0, overdrawn * p_ * 1000 / static_cast<double>(i_))));
}

double GCPolicyManager::usedFraction() const {
    if (t_ <= 0) {
        return 1;
    }
    return 1 - std::min(1.0, std::max(0.0, (static_cast<double>(budget) + remaining_) / t_));
}

uint64_t GCPolicyManager::objectsMarked() const {
    uint64_t sum = 0;
    for (int k = 0; k < kMarkKinds; ++k) {
        sum += totalObjectsMarked_[k] + objectsMarked_[k];
    }
    return sum;
}

uint64_t GCPolicyManager::bytesMarked() const {
    uint64_t sum = 0;
    for (int k = 0; k < kMarkKinds; ++k) {
        sum += totalBytesMarked_[k] + bytesMarked_[k];
    }
    return sum;
}

void GCPolicyManager::blocksAllocated(uint64_t pages) {
    blocksOwned_ += pages;
    maxBlocksOwned_ = std::max(maxBlocksOwned_, blocksOwned_);
}

void GCPolicyManager::blocksFreed(uint64_t pages) { blocksOwned_ -= std::min(blocksOwned_, pages); }

// The rate is measured over earlier cycles only; until one has marked anything the starting
// estimate stands.
void GCPolicyManager::updateMarkRate(uint64_t now) {
    totalMarkTicks_ += now - markStart_;
    uint64_t earlier = 0;
    for (uint64_t bytes : totalBytesMarked_) {
        earlier += bytes;
    }
    double seconds = static_cast<double>(totalMarkTicks_) / static_cast<double>(Platform::performanceFrequency());
    if (earlier != 0 && seconds > 0) {
        r_ = std::max(kMinMarkRate, static_cast<double>(earlier) / seconds);
    }
}

void GCPolicyManager::startPhase(Event event, uint64_t now) {
    phaseStart_ = now;
    currentEvent_ = event;
    if (event == kStartMarking) {
        cycleStart_ = now;
        cycleCollectorTime_ = 0;
        for (int phase = 0; phase < kPhaseReap; ++phase) {
            longestInCycle_[phase] = 0;
        }
        for (int k = 0; k < kMarkKinds; ++k) {
            totalObjectsMarked_[k] += objectsMarked_[k];
            totalBytesMarked_[k] += bytesMarked_[k];
            objectsMarked_[k] = 0;
            bytesMarked_[k] = 0;
        }
    }
    if (event == kStartMarking || event == kStartIncrementalMark || event == kStartFinalRootAndStackScan) {
        markStart_ = now;
    }
    // The first reap or marking after a cycle ended opens the next cycle's reap statistics.
    if ((event == kStartMarking || event == kStartReap) && cycleEnded_) {
        cycleEnded_ = false;
        cycleReapTime_ = 0;
        longestInCycle_[kPhaseReap] = 0;
    }
}

void GCPolicyManager::endPhase(Event event, uint64_t now) {
    currentEvent_ = 0;
    uint64_t t = now - phaseStart_;
    int phase = phaseOf(event);
    ++counts_[phase];
    totals_[phase] += t;
    longest_[phase] = std::max(longest_[phase], t);
    longestInCycle_[phase] = std::max(longestInCycle_[phase], t);
    if (event == kEndReap) {
        cycleReapTime_ += t;
    } else {
        cycleCollectorTime_ += t;
    }
    if (event == kEndStartMarking || event == kEndIncrementalMark || event == kEndFinalRootAndStackScan) {
        updateMarkRate(now);
    }
    if (event == kEndIncrementalMark) {
        lastSliceEnd_ = now;
        nextIncrement();
    } else if (event == kEndSweepMayShrink || event == kEndSweepNoShrink) {
        cycleEnd_ = now;
        lastCycleDuration_ = now - cycleStart_;
        cycleEnded_ = true;
        adjustAtCycleEnd(event == kEndSweepMayShrink);
    }
}

void GCPolicyManager::signal(Event event) {
    uint64_t now = clock_();
    bool start = event == kStartMarking || event == kStartIncrementalMark || event == kStartFinalRootAndStackScan ||
                 event == kStartSweep || event == kStartReap;
    if (start) {
        startPhase(event, now);
    } else {
        endPhase(event, now);
    }
}

}  // namespace zvm
