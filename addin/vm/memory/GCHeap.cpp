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

std::atomic<GCHeap*> GCHeap::m_instance{nullptr};

std::mutex& GCHeap::instanceLock() {
    static std::mutex lock;
    return lock;
}

GCHeap::GCHeap(const GCHeapConfig& config) : m_config(config) {
    for (int i = 0; i < kPartitions; ++i) {
        m_partitions[i].init(this, i);
    }
    static constexpr int kSlicePartitions[kSlices] = {kFixedShared, kKitMemory,  kCollector2,  kFixedShared,
                                                      kSlice4,      kByteArrays, kDomainMemory};
    for (int i = 0; i < kSlices; ++i) {
        m_slices[i].init(this, kSlicePartitions[i], i);
    }
}

GCHeap::~GCHeap() = default;

void GCHeap::init(const GCHeapConfig& config) {
    std::lock_guard<std::mutex> instance(instanceLock());
    m_instance = nullptr;
    auto* heap = new (gHeapStorage) GCHeap(config);
    for (int i = 0; i < kPartitions; ++i) {
        if (config.initialSize == 0) {
            break;
        }
        std::lock_guard<HeapLock> guard(heap->m_lock);
        int failure = heap->m_partitions[i].grow(config.initialSize);
        if (failure != HeapPartition::kGrowOk) {
            log("error: failed to create initial heap: %u %u\n", static_cast<unsigned>(failure), 0u);
            heap->abort();
        }
        heap->raiseMaxHeap();
    }
    m_instance = heap;
}

size_t GCHeap::destroy() {
    std::lock_guard<std::mutex> instance(instanceLock());
    return destroyLocked();
}

size_t GCHeap::destroyLocked() {
    GCHeap* heap = m_instance;
    if (heap == nullptr) {
        return 0;
    }
    size_t leaked = 0;
    for (int i = 0; i < kSlices; ++i) {
        size_t bytes = heap->m_slices[i].usage();
        if (heap->m_config.verbose) {
            log("Leaked %d bytes in FixedMalloc slice %d\n", static_cast<int>(bytes), i);
        }
        leaked += bytes;
        heap->m_slices[i].destroy();
    }
    for (HeapPartition& partition : heap->m_partitions) {
        if (partition.pagesInUse != 0 && heap->m_status != MemoryStatus::Abort && heap->m_config.verbose) {
            partition.reportBlocksInUse();
        }
        partition.destroy();
    }
    m_instance = nullptr;
    if (HeapEnterFrame* frame = HeapEnterFrame::current()) {
        frame->heap = nullptr;
    }
    heap->~GCHeap();
    return leaked;
}

bool GCHeap::shouldNotEnter() {
    GCHeap* heap = m_instance;
    if (heap == nullptr) {
        return true;
    }
    HeapEnterFrame* frame = HeapEnterFrame::current();
    return heap->m_status == MemoryStatus::Abort && (frame == nullptr || frame->suspended);
}

void GCHeap::raiseMaxHeap() {
    size_t bytes = heapSize() * kPageSize;
    if (bytes > m_maxHeapBytes) {
        m_maxHeapBytes = bytes;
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
        total += m_partitions[i].dump();
    }
    log("Total heap reservation: %llu bytes\n", static_cast<unsigned long long>(total));
    return total;
}

void GCHeap::decommitFreePages() {
    std::lock_guard<HeapLock> guard(m_lock);
    if (!m_config.decommitEnabled || !callbacksEnabled) {
        return;
    }
    size_t h = heapSize();
    size_t u = pagesInUse;
    size_t f = h - u;
    size_t target = 0;
    if (100 * f > kFreeTargetPercent * h) {
        target = (100 * f - kFreeTargetPercent * h) / 4 / kFreeTargetPercent;
    } else if (h > m_config.heapLimit && u < m_config.heapLimit) {
        target = h - m_config.heapLimit + 1;
    } else if (m_config.heapSoftLimit != 0 && u < m_config.heapSoftLimit && h > m_config.heapSoftLimit) {
        target = h - m_config.heapSoftLimit + 1;
    } else {
        return;
    }
    if (f > kMinDecommit && target < kMinDecommit) {
        target = kMinDecommit;
    }
    // The initial size is per partition; the heap never shrinks below all of them together.
    size_t floor = m_config.initialSize * kPartitions;
    if (h < floor + target) {
        target = h > floor ? h - floor : 0;
    }
    int start = m_decommitRotor;
    m_decommitRotor = (m_decommitRotor + 1) % kPartitions;
    for (int i = 0; i < kPartitions && target > 0; ++i) {
        bool dropped = false;
        size_t done = m_partitions[(start + i) % kPartitions].decommit(target, dropped);
        target -= done < target ? done : target;
        if (m_config.verbose) dumpHeap();
        checkStatusRecovery();
        if (dropped) {
            // A dropped block restarts the pass one partition further on; every drop removes a
            // free block, so the restarts end.
            start = m_decommitRotor;
            m_decommitRotor = (m_decommitRotor + 1) % kPartitions;
            i = -1;
        }
    }
}

void GCHeap::signalCodeAllocation(size_t pages) {
    std::lock_guard<HeapLock> guard(m_lock);
    codePages += pages;
    checkSoftLimit();
}

void GCHeap::signalExternalAllocation(size_t bytes) {
    std::lock_guard<HeapLock> guard(m_lock);
    externalBytes += bytes;
    checkSoftLimit();
}

void GCHeap::signalExternalDeallocation(size_t bytes) {
    std::lock_guard<HeapLock> guard(m_lock);
    externalBytes -= bytes < externalBytes ? bytes : externalBytes;
    checkStatusRecovery();
}

void GCHeap::signalSystemAllocationFailure(size_t bytes, int attempt) {
    std::lock_guard<HeapLock> guard(m_lock);
    if (attempt != 0 || inCallback) {
        abort();
    }
    requestMemoryRelease(bytes / kPageSize + 1);
}

void GCHeap::requestMemoryRelease(size_t pages) {
    if (inCallback || m_status != MemoryStatus::Normal || !callbacksEnabled) {
        return;
    }
    inCallback = true;
    size_t before = chargedSize();
    uint32_t last = m_callbacks.rotor();
    bool called = false;
    m_callbacks.iterate([&](void* item, uint32_t index) {
        auto* callback = static_cast<OOMCallback*>(item);
        {
            HeapUnlockScope unlocked(m_lock);
            callback->memoryStatusChange(MemoryStatus::FreeMemoryRequest, MemoryStatus::FreeMemoryRequest);
            // What the callback freed counts only once its pages are given back.
            decommitFreePages();
        }
        last = index;
        called = true;
        return !(before > chargedSize() && before - chargedSize() > pages);
    });
    if (called) {
        m_callbacks.setRotor(m_callbacks.nextAfter(last));
    }
    inCallback = false;
}

void GCHeap::checkSoftLimit() {
    if (m_status == MemoryStatus::Abort || inCallback) {
        return;
    }
    size_t charged = chargedSize();
    size_t excess = 0;
    if (m_config.heapSoftLimit != 0 && charged > m_config.heapSoftLimit) {
        excess = charged - m_config.heapSoftLimit;
    } else if (charged > m_config.heapLimit) {
        excess = charged - m_config.heapLimit + m_config.heapLimit / kHardLimitRecoveryDivisor;
    }
    if (excess == 0) {
        return;
    }
    requestMemoryRelease(excess);
    if (chargedSize() > m_config.heapLimit) {
        abort();
    }
    if (m_config.heapSoftLimit != 0 && chargedSize() > m_config.heapSoftLimit && m_status == MemoryStatus::Normal &&
        !inCallback) {
        notifyStatus(MemoryStatus::SoftLimit);
    }
}

void GCHeap::checkStatusRecovery() {
    if (inCallback || m_status == MemoryStatus::Normal || m_status == MemoryStatus::Abort) {
        return;
    }
    size_t charged = chargedSize();
    if (m_config.heapSoftLimit != 0) {
        if (charged <= m_config.heapSoftLimit) {
            notifyStatus(MemoryStatus::Normal);
        }
        return;
    }
    if (10 * charged < 9 * (m_maxHeapBytes / kPageSize + externalBytes / kPageSize)) {
        notifyStatus(MemoryStatus::Normal);
    }
}

void GCHeap::notifyStatus(MemoryStatus to) {
    if ((inCallback && to == m_status) || !callbacksEnabled) {
        return;
    }
    inCallback = true;
    MemoryStatus from = m_status;
    m_status = to;
    m_callbacks.iterate([&](void* item, uint32_t) {
        HeapUnlockScope unlocked(m_lock);
        static_cast<OOMCallback*>(item)->memoryStatusChange(from, to);
        return true;
    });
    inCallback = false;
    checkStatusRecovery();
}

void GCHeap::abort() {
    m_status = MemoryStatus::Abort;
    HeapEnterFrame* frame = HeapEnterFrame::current();
    callbacksEnabled = true;
    inCallback = false;
    log("error: out of memory\n");
    if (m_lock.heldByCurrentThread()) {
        m_lock.unlock();
    }
    if (m_config.oomExitStatus != 0) {
        std::fflush(nullptr);
        _exit(m_config.oomExitStatus);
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
    if (m_instance == nullptr) {
        std::abort();
    }
    m_instance.load()->abort();
}

void GCHeap::signalInconsistentHeapState(const char* text) {
    log("Inconsistent heap state: %s\n", text);
    if (m_instance == nullptr) {
        std::abort();
    }
    m_instance.load()->abort();
}

void GCHeap::addOOMCallback(OOMCallback* callback) {
    std::lock_guard<HeapLock> guard(m_lock);
    if (!m_callbacks.add(callback)) {
        abort();
    }
}

void GCHeap::removeOOMCallback(OOMCallback* callback) {
    std::lock_guard<HeapLock> guard(m_lock);
    m_callbacks.remove(callback);
}

void GCHeap::addCollector(GC* collector) {
    std::lock_guard<HeapLock> guard(m_lock);
    if (!m_collectors.add(collector)) {
        abort();
    }
}

bool GCHeap::hasCollectors() {
    std::lock_guard<HeapLock> guard(m_lock);
    return m_collectors.count() != 0;
}

void GCHeap::removeCollector(GC* collector) {
    std::lock_guard<HeapLock> guard(m_lock);
    m_collectors.remove(collector);
    HeapEnterFrame* frame = HeapEnterFrame::current();
    if (frame != nullptr && frame->collector == collector) {
        frame->collector = nullptr;
    }
}

void GCHeap::leave() {
    {
        std::lock_guard<HeapLock> guard(m_lock);
        if (m_status == MemoryStatus::Abort && !abortNotified) {
            abortNotified = true;
            notifyStatus(MemoryStatus::Abort);
        }
    }
}

}  // namespace zvm
