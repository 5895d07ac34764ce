#include "vm/memory/GCHeap.h"

#include "vm/memory/VMPlatform.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <unistd.h>

namespace zvm {
namespace {

constexpr size_t kLogBuffer = 1024;
constexpr size_t kFreeTargetPercent = 25;
constexpr size_t kMinDecommit = 32;
constexpr uint64_t kHardLimitRecoveryDivisor = 10;

alignas(GCHeap) unsigned char gHeapStorage[sizeof(GCHeap)];

}  // namespace

GCHeap* GCHeap::instance_ = nullptr;

std::mutex& GCHeap::instanceLock() {
    static std::mutex lock;
    return lock;
}

GCHeap::GCHeap(const GCHeapConfig& config) : config_(config) {
    for (int i = 0; i < kPartitions; ++i) {
        partitions_[i].init(this, i);
    }
    static constexpr int kSlicePartitions[kSlices] = {kFixedShared, kKitMemory,  kCollector2, kFixedShared,
                                                      kSlice4,      kByteArrays, kDomainMemory};
    for (int i = 0; i < kSlices; ++i) {
        slices_[i].init(this, kSlicePartitions[i], i);
    }
}

GCHeap::~GCHeap() = default;

void GCHeap::init(const GCHeapConfig& config) {
    std::lock_guard<std::mutex> instance(instanceLock());
    instance_ = nullptr;
    auto* heap = new (gHeapStorage) GCHeap(config);
    for (int i = 0; i < kPartitions; ++i) {
        if (config.initialSize == 0) {
            break;
        }
        std::lock_guard<HeapLock> guard(heap->lock_);
        int failure = heap->partitions_[i].grow(config.initialSize);
        if (failure != HeapPartition::kGrowOk) {
            log("error: failed to create initial heap: %u %u\n", static_cast<unsigned>(failure), 0u);
            heap->abort();
        }
        heap->raiseMaxHeap();
    }
    instance_ = heap;
}

size_t GCHeap::destroy() {
    std::lock_guard<std::mutex> instance(instanceLock());
    return destroyLocked();
}

size_t GCHeap::destroyLocked() {
    GCHeap* heap = instance_;
    if (heap == nullptr) {
        return 0;
    }
    size_t leaked = 0;
    for (int i = 0; i < kSlices; ++i) {
        size_t bytes = heap->slices_[i].usage();
        if (heap->config_.verbose) {
            log("Leaked %d bytes in FixedMalloc slice %d\n", static_cast<int>(bytes), i);
        }
        leaked += bytes;
        heap->slices_[i].destroy();
    }
    for (HeapPartition& partition : heap->partitions_) {
        if (partition.pagesInUse != 0 && heap->status_ != MemoryStatus::Abort && heap->config_.verbose) {
            partition.reportBlocksInUse();
        }
        partition.destroy();
    }
    instance_ = nullptr;
    if (HeapEnterFrame* frame = HeapEnterFrame::current()) {
        frame->heap = nullptr;
    }
    heap->~GCHeap();
    return leaked;
}

bool GCHeap::shouldNotEnter() {
    GCHeap* heap = instance_;
    if (heap == nullptr) {
        return true;
    }
    HeapEnterFrame* frame = HeapEnterFrame::current();
    return heap->status_ == MemoryStatus::Abort && (frame == nullptr || frame->suspended);
}

void GCHeap::raiseMaxHeap() {
    size_t bytes = heapSize() * kPageSize;
    if (bytes > maxHeapBytes_) {
        maxHeapBytes_ = bytes;
    }
}

void GCHeap::log(const char* format, ...) {
    char buffer[kLogBuffer];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    Platform::logOutput(buffer);
}

size_t GCHeap::dumpHeap() {
    log("Heap representation format: \n");
    log("region base address - commitTop/reserveTop\n");
    log("[0 == free, 1 == committed, - = uncommitted]*\n");
    size_t total = 0;
    for (int i = 0; i < kPartitions; ++i) {
        log("PARTITION %d\n", i);
        total += partitions_[i].dump();
    }
    log("Total heap reservation: %llu bytes\n", static_cast<unsigned long long>(total));
    return total;
}

void GCHeap::decommitFreePages() {
    std::lock_guard<HeapLock> guard(lock_);
    if (!config_.decommitEnabled || !callbacksEnabled) {
        return;
    }
    size_t h = heapSize();
    size_t u = pagesInUse;
    size_t f = h - u;
    size_t target = 0;
    if (100 * f > kFreeTargetPercent * h) {
        target = (100 * f - kFreeTargetPercent * h) / 4 / kFreeTargetPercent;
    } else if (h > config_.heapLimit && u < config_.heapLimit) {
        target = h - config_.heapLimit + 1;
    } else if (config_.heapSoftLimit != 0 && u < config_.heapSoftLimit && h > config_.heapSoftLimit) {
        target = h - config_.heapSoftLimit + 1;
    } else {
        return;
    }
    if (f > kMinDecommit && target < kMinDecommit) {
        target = kMinDecommit;
    }
    // The initial size is per partition; the heap never shrinks below all of them together.
    size_t floor = config_.initialSize * kPartitions;
    if (h < floor + target) {
        target = h > floor ? h - floor : 0;
    }
    int start = decommitRotor_;
    decommitRotor_ = (decommitRotor_ + 1) % kPartitions;
    for (int i = 0; i < kPartitions && target > 0; ++i) {
        size_t done = partitions_[(start + i) % kPartitions].decommit(target);
        target -= done < target ? done : target;
        checkStatusRecovery();
    }
}

void GCHeap::signalCodeAllocation(size_t pages) {
    std::lock_guard<HeapLock> guard(lock_);
    codePages += pages;
    checkSoftLimit();
}

void GCHeap::signalExternalAllocation(size_t bytes) {
    std::lock_guard<HeapLock> guard(lock_);
    externalBytes += bytes;
    checkSoftLimit();
}

void GCHeap::signalExternalDeallocation(size_t bytes) {
    std::lock_guard<HeapLock> guard(lock_);
    externalBytes -= bytes < externalBytes ? bytes : externalBytes;
    checkStatusRecovery();
}

void GCHeap::signalSystemAllocationFailure(size_t bytes, int attempt) {
    std::lock_guard<HeapLock> guard(lock_);
    if (attempt != 0 || inCallback) {
        abort();
    }
    requestMemoryRelease(bytes / kPageSize + 1);
}

void GCHeap::requestMemoryRelease(size_t pages) {
    if (inCallback || status_ != MemoryStatus::Normal || !callbacksEnabled) {
        return;
    }
    inCallback = true;
    size_t before = chargedSize();
    uint32_t last = callbacks_.rotor();
    bool called = false;
    callbacks_.iterate([&](void* item, uint32_t index) {
        auto* callback = static_cast<OOMCallback*>(item);
        {
            HeapUnlockScope unlocked(lock_);
            callback->memoryStatusChange(MemoryStatus::FreeMemoryRequest, MemoryStatus::FreeMemoryRequest);
        }
        last = index;
        called = true;
        return !(before > chargedSize() && before - chargedSize() > pages);
    });
    if (called) {
        callbacks_.setRotor(callbacks_.nextAfter(last));
    }
    inCallback = false;
}

void GCHeap::checkSoftLimit() {
    if (status_ == MemoryStatus::Abort || inCallback) {
        return;
    }
    size_t charged = chargedSize();
    size_t excess = 0;
    if (config_.heapSoftLimit != 0 && charged > config_.heapSoftLimit) {
        excess = charged - config_.heapSoftLimit;
    } else if (charged > config_.heapLimit) {
        excess = charged - config_.heapLimit + config_.heapLimit / kHardLimitRecoveryDivisor;
    }
    if (excess == 0) {
        return;
    }
    requestMemoryRelease(excess);
    if (chargedSize() > config_.heapLimit) {
        abort();
    }
    if (config_.heapSoftLimit != 0 && chargedSize() > config_.heapSoftLimit && status_ == MemoryStatus::Normal &&
        !inCallback) {
        notifyStatus(MemoryStatus::SoftLimit);
    }
}

void GCHeap::checkStatusRecovery() {
    if (inCallback || status_ == MemoryStatus::Normal || status_ == MemoryStatus::Abort) {
        return;
    }
    size_t charged = chargedSize();
    if (config_.heapSoftLimit != 0) {
        if (charged <= config_.heapSoftLimit) {
            notifyStatus(MemoryStatus::Normal);
        }
        return;
    }
    if (10 * charged < 9 * (maxHeapBytes_ / kPageSize + externalBytes / kPageSize)) {
        notifyStatus(MemoryStatus::Normal);
    }
}

void GCHeap::notifyStatus(MemoryStatus to) {
    if ((inCallback && to == status_) || !callbacksEnabled) {
        return;
    }
    inCallback = true;
    MemoryStatus from = status_;
    status_ = to;
    callbacks_.iterate([&](void* item, uint32_t) {
        HeapUnlockScope unlocked(lock_);
        static_cast<OOMCallback*>(item)->memoryStatusChange(from, to);
        return true;
    });
    inCallback = false;
    checkStatusRecovery();
}

void GCHeap::abort() {
    status_ = MemoryStatus::Abort;
    HeapEnterFrame* frame = HeapEnterFrame::current();
    callbacksEnabled = true;
    inCallback = false;
    log("error: out of memory\n");
    if (lock_.heldByCurrentThread()) {
        lock_.unlock();
    }
    if (config_.oomExitStatus != 0) {
        std::fflush(nullptr);
        _exit(config_.oomExitStatus);
    }
    if (frame == nullptr || frame->heap == nullptr) {
        std::abort();
    }
    while (AbortUnwindObject* head = frame->abortObjects) {
        head->Unwind();
        if (frame->abortObjects == head) {
            frame->abortObjects = head->next;
        }
    }
    longjmp(frame->jumpBuffer, 1);
}

void GCHeap::signalObjectTooLarge() {
    log("Implementation limit exceeded: attempting to allocate too-large object\n");
    if (instance_ == nullptr) {
        std::abort();
    }
    instance_->abort();
}

void GCHeap::signalInconsistentHeapState(const char* text) {
    log("Inconsistent heap state: %s\n", text);
    if (instance_ == nullptr) {
        std::abort();
    }
    instance_->abort();
}

void GCHeap::addOOMCallback(OOMCallback* callback) {
    std::lock_guard<HeapLock> guard(lock_);
    if (!callbacks_.add(callback)) {
        abort();
    }
}

void GCHeap::removeOOMCallback(OOMCallback* callback) {
    std::lock_guard<HeapLock> guard(lock_);
    callbacks_.remove(callback);
}

void GCHeap::addCollector(GC* collector) {
    std::lock_guard<HeapLock> guard(lock_);
    if (!collectors_.add(collector)) {
        abort();
    }
}

void GCHeap::removeCollector(GC* collector) {
    std::lock_guard<HeapLock> guard(lock_);
    collectors_.remove(collector);
    HeapEnterFrame* frame = HeapEnterFrame::current();
    if (frame != nullptr && frame->collector == collector) {
        frame->collector = nullptr;
    }
}

void GCHeap::leave() {
    {
        std::lock_guard<HeapLock> guard(lock_);
        if (status_ == MemoryStatus::Abort && !abortNotified) {
            abortNotified = true;
            notifyStatus(MemoryStatus::Abort);
        }
    }
}

}  // namespace zvm
