#pragma once
// The process-wide page heap of 4096-byte pages in twelve partitions, with its limits, memory
// status, out-of-memory abort and the seven fixed-size allocator slices.
//
// Lock order: the instance lock before the heap lock; an allocator's class lock is never held
// while the heap lock is taken; memory-status callbacks run with the heap lock released.

#include "vm/memory/FixedMalloc.h"
#include "vm/memory/GCHeapConfig.h"
#include "vm/memory/HeapEnterFrame.h"
#include "vm/memory/HeapLock.h"
#include "vm/memory/HeapPartition.h"
#include "vm/memory/MemProtectScope.h"
#include "vm/memory/ObserverList.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace zvm {

class GC;

enum class MemoryStatus : uint32_t {
    FreeMemoryRequest = 0,
    Normal = 1,
    SoftLimit = 2,
    Abort = 3,
};

class OOMCallback {
public:
    virtual ~OOMCallback() = default;
    virtual void memoryStatusChange(MemoryStatus from, MemoryStatus to) = 0;
};

class GCHeap {
public:
    static constexpr size_t kPageSize = 4096;
    static constexpr int kPartitions = 12;
    static constexpr int kSlices = 7;

    // Page-heap partitions of the runtime's users.
    enum Partition : int {
        kCollector0 = 0,
        kFixedShared = 1,
        kCollector1 = 2,
        kCollector2 = 3,
        kKitMemory = 4,
        kMarkStacks = 5,
        kCollectorBookkeeping = 6,
        kCodeMemory = 7,
        kCollector3 = 8,
        kSlice4 = 9,
        kByteArrays = 10,
        kDomainMemory = 11,
    };

    static void init(const GCHeapConfig& config);
    // Returns the bytes still held in the fixed-size slices.
    static size_t destroy();
    // The same with the instance lock held.
    static size_t destroyLocked();
    static GCHeap* instance() { return m_instance; }
    static std::mutex& instanceLock();
    static bool shouldNotEnter();

    HeapPartition& partition(int index) { return m_partitions[index]; }
    FixedMalloc& slice(int index) { return m_slices[index]; }
    GCHeapConfig& config() { return m_config; }
    HeapLock& lock() { return m_lock; }

    // Sizes in pages.
    size_t heapSize() const { return blockTablePages - decommittedPages + largePages; }
    size_t chargedSize() const { return heapSize() + externalBytes / kPageSize; }
    size_t freePages() const { return heapSize() - pagesInUse; }
    size_t pagesInUseLocked() {
        std::lock_guard<HeapLock> guard(m_lock);
        return pagesInUse;
    }
    MemoryStatus status() const { return m_status; }
    size_t maxHeapBytes() const { return m_maxHeapBytes; }

    void decommitFreePages();
    void signalCodeAllocation(size_t pages);
    void signalExternalAllocation(size_t bytes);
    void signalExternalDeallocation(size_t bytes);
    void signalSystemAllocationFailure(size_t bytes, int attempt);

    [[noreturn]] void abort();
    [[noreturn]] static void signalObjectTooLarge();
    [[noreturn]] static void signalInconsistentHeapState(const char* text);

    void addOOMCallback(OOMCallback* callback);
    void removeOOMCallback(OOMCallback* callback);
    void addCollector(GC* collector);
    void removeCollector(GC* collector);
    // Whether a collector still has its pages here (a heap it lives in is never torn down).
    bool hasCollectors();

    static void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
    size_t dumpHeap();

    // Internal, called with the heap lock held.
    void requestMemoryRelease(size_t pages);
    void checkSoftLimit();
    void checkStatusRecovery();
    void notifyStatus(MemoryStatus to);
    void raiseMaxHeap();
    void leave();

    bool callbacksEnabled = true;
    bool inCallback = false;
    bool abortNotified = false;
    uint32_t enterCount = 0;
    uint32_t holdCount = 0;
    size_t blockTablePages = 0;
    size_t decommittedPages = 0;
    size_t largePages = 0;
    size_t pagesInUse = 0;
    size_t codePages = 0;
    size_t externalBytes = 0;

private:
    explicit GCHeap(const GCHeapConfig& config);
    ~GCHeap();
    void heapAbortLocked();

    // Read from any thread (a sound thread asks whether a heap exists) while init and destroy set it.
    static std::atomic<GCHeap*> m_instance;

    HeapPartition m_partitions[kPartitions];
    FixedMalloc m_slices[kSlices];
    HeapLock m_lock;
    GCHeapConfig m_config;
    ObserverList m_collectors;
    ObserverList m_callbacks;
    MemoryStatus m_status = MemoryStatus::Normal;
    size_t m_maxHeapBytes = 0;
    int m_decommitRotor = 0;
};

// Runs work inside the page heap; returns false when the heap may not be entered or the work was
// ended by an out-of-memory abort (which jumps back here).
template <class Work>
bool runInHeap(Work&& work) {
    std::unique_lock<std::mutex> instance(GCHeap::instanceLock());
    if (GCHeap::shouldNotEnter()) {
        return false;
    }
    HeapEnterFrame frame;
    instance.unlock();
    // Frees inside the heap wait until no stack word of this thread points into them.
    MemProtectScope::enter();
    if (setjmp(frame.jumpBuffer) != 0) {
        MemProtectScope::leave();
        return false;
    }
    work();
    MemProtectScope::leave();
    return true;
}

}  // namespace zvm
