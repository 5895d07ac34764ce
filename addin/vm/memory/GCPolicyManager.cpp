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
        return 0;
    case GCPolicyManager::kStartIncrementalMark:
    case GCPolicyManager::kEndIncrementalMark:
        return 1;
    case GCPolicyManager::kStartFinalRootAndStackScan:
    case GCPolicyManager::kEndFinalRootAndStackScan:
        return 2;
    case GCPolicyManager::kStartSweep:
    case GCPolicyManager::kEndSweepMayShrink:
    case GCPolicyManager::kEndSweepNoShrink:
        return 3;
    default:
        return 4;
    }
}
}  // namespace

GCPolicyManager::GCPolicyManager(GC* gc, GCHeap* heap, const GCConfig& config)
    : gc_(gc),
      heap_(heap),
      incremental_(config.mode == GCConfig::kIncremental),
      greedy_(config.mode == GCConfig::kGreedy),
      lowerLimitPages_(config.initialSize),
      load_(heap->config().load),
      loadCutoff_(heap->config().loadCutoff) {
    l_ = load_[0];
    x_ = 1 - 1 / l_;
    gcWork_ = heap->config().gcWork;
    ceiling_ = heap->config().loadCeiling;
    t_ = remaining_ = static_cast<double>(lowerLimitPages_) * GCHeap::kPageSize;
    cycleAllowance_ = remaining_;
    applyBudget();
}

void GCPolicyManager::applyBudget() {
    if (incremental_) {
        double increment = std::max(1.0, std::floor(x_ * remaining_));
        budget = static_cast<int32_t>(std::min(increment, kMaxIncrement));
    } else {
        budget = static_cast<int32_t>(std::min(std::floor(remaining_), kMaxIncrement));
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
    uint64_t duration = Platform::performanceCounter() - cycleStart_;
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
    cycleAllowance_ = remaining_;
    applyBudget();
}

void GCPolicyManager::nextIncrement() {
    if (budget < 0 && !greedy_) {
        remaining_ += budget;
        budget = 0;
    }
    double increment = p_ * r_ * (l_ - 1) * (1 - x_) / l_;
    increment = std::clamp(increment, 1.0, kMaxIncrement);
    budget = static_cast<int32_t>(increment);
    remaining_ -= increment;
    if (greedy_) {
        budget = kGreedyBudget;
    }
}

double GCPolicyManager::usedFraction() const {
    if (cycleAllowance_ <= 0) {
        return 1;
    }
    return 1 - std::max(0.0, remaining_ + std::max(0, budget)) / cycleAllowance_;
}

void GCPolicyManager::blocksAllocated(uint64_t pages) {
    blocksOwned_ += pages;
    maxBlocksOwned_ = std::max(maxBlocksOwned_, blocksOwned_);
}

void GCPolicyManager::blocksFreed(uint64_t pages) { blocksOwned_ -= std::min(blocksOwned_, pages); }

void GCPolicyManager::signal(Event event) {
    uint64_t now = Platform::performanceCounter();
    bool start = event == kStartMarking || event == kStartIncrementalMark || event == kStartFinalRootAndStackScan ||
                 event == kStartSweep || event == kStartReap;
    if (start) {
        phaseStart_ = now;
        currentEvent_ = event;
        if (event == kStartMarking) {
            cycleStart_ = now;
            cycleCollectorTime_ = 0;
            totalBytesMarked_ += bytesMarked_;
            bytesMarked_ = 0;
            objectsMarked_ = 0;
        }
        if (event == kStartMarking || event == kStartIncrementalMark || event == kStartFinalRootAndStackScan) {
            markStart_ = now;
        }
        return;
    }
    currentEvent_ = 0;
    uint64_t t = now - phaseStart_;
    int phase = phaseOf(event);
    ++counts_[phase];
    totals_[phase] += t;
    longest_[phase] = std::max(longest_[phase], t);
    if (event != kEndReap) {
        cycleCollectorTime_ += t;
    }
    if (event == kEndStartMarking || event == kEndIncrementalMark || event == kEndFinalRootAndStackScan) {
        totalMarkTicks_ += now - markStart_;
        double seconds = static_cast<double>(totalMarkTicks_) / static_cast<double>(Platform::performanceFrequency());
        if (seconds > 0) {
            r_ = std::max(kMinMarkRate, static_cast<double>(totalBytesMarked_ + bytesMarked_) / seconds);
        }
    }
    if (event == kEndIncrementalMark) {
        nextIncrement();
    } else if (event == kEndSweepMayShrink || event == kEndSweepNoShrink) {
        adjustAtCycleEnd(event == kEndSweepMayShrink);
    }
}

}  // namespace zvm
