#include "vm/memory/GC.h"

#include "vm/memory/GCRoot.h"
#include "vm/memory/GCThreadScope.h"
#include "vm/memory/GCWeakRef.h"
#include "vm/memory/VMPlatform.h"

#include "vm/memory/SystemAlloc.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

namespace zvm {
namespace {

constexpr int kHeapPartitionOf[GC::kPartitions] = {GCHeap::kCollector0, GCHeap::kCollector1, GCHeap::kCollector2,
                                                   GCHeap::kCollector3};
constexpr uint32_t kWeakTableCapacity = 16;
constexpr size_t kClassTableSize = 246;
constexpr uint64_t kTooLarge = uint64_t{1} << 32;
constexpr double kMinImminence = 0.25;
constexpr uint32_t kShortSliceMillis = 1;
constexpr int kKindFlags[GC::kKinds] = {0, kGCContainsPointers, kGCFinalize, kGCContainsPointers | kGCFinalize,
                                        kGCContainsPointers | kGCFinalize | kGCReferenceCounted};

struct ClassTable {
    uint8_t classOf[kClassTableSize];
    ClassTable() {
        int c = 0;
        for (size_t i = 0; i < kClassTableSize; ++i) {
            size_t size = (i + 1) * 8;
            while (GC::kClassSizes[c] < size) {
                ++c;
            }
            classOf[i] = static_cast<uint8_t>(c);
        }
    }
};
const ClassTable gClasses;

uint64_t secondsTicks() { return Platform::performanceFrequency(); }

}  // namespace

const uint16_t GC::kClassSizes[kSizeClasses] = {8,   16,  24,  32,  40,  48,  56,  64,  72,  80,  88,   96,  104, 112,
                                                120, 128, 144, 160, 168, 176, 184, 192, 200, 216, 224,  240, 256, 280,
                                                296, 328, 352, 392, 432, 488, 560, 656, 784, 984, 1312, 1968};

int GC::kindIndex(int flags) {
    int kind = flags & 0x0E;
    if ((kind & kGCReferenceCounted) != 0) {
        return 4;
    }
    return kind / 2;
}

GC::GC(GCHeap* heap, const GCConfig& config)
    : m_heap(heap), m_greedy(config.mode == GCConfig::kGreedy), m_disabled(config.mode == GCConfig::kOff),
      m_incremental(config.mode == GCConfig::kIncremental), m_drc(config.mode != GCConfig::kOff && config.drc),
      m_shortMarkSlices(config.shortMarkSlices), m_policy(this, heap, config),
      m_createdAt(Platform::performanceCounter()), m_markStack(heap, config.maxMarkStackSegments),
      m_barrierStack(heap, config.maxMarkStackSegments) {
    m_weakRefs.init(kWeakTableCapacity);
    m_zct.init(this, m_drc);
    for (int kind = 0; kind < kKinds; ++kind) {
        int flags = kKindFlags[kind];
        for (int c = 0; c < kSizeClasses; ++c) {
            for (int p = 0; p < kPartitions; ++p) {
                m_allocators[kind][c * kPartitions + p].init(this, kClassSizes[c], (flags & kGCContainsPointers) != 0,
                                                             (flags & kGCReferenceCounted) != 0,
                                                             (flags & kGCFinalize) != 0, c, p, kHeapPartitionOf[p]);
            }
        }
    }
    for (int p = 0; p < kPartitions; ++p) {
        m_large[p].init(this, kHeapPartitionOf[p]);
    }
    {
        GCThreadScope scope(this);
        m_emptyWeakRef = static_cast<GCWeakRef*>(alloc(sizeof(GCWeakRef), 0, 0));
    }
    pushAllocaSegment(kAllocaSegmentBytes);
    m_heap->addCollector(this);
    m_heap->addOOMCallback(this);
}

namespace {

// An alloca segment's root reaches up to the segment's top, read when the final pass scans it
// (the only pass that scans stack memory), so that a push or a pop moves the top alone, with no
// lock taken.
class AllocaRoot final : public StackMemory {
public:
    AllocaRoot(GC* gc, const char* data, char* const* top) : StackMemory(gc, data, 0), m_data(data), m_top(top) {}
    size_t size() const override { return static_cast<size_t>(*m_top - m_data); }

private:
    const char* m_data;
    char* const* m_top;
};

}  // namespace

void GC::pushAllocaSegment(size_t size) {
    void* memory = systemAlloc(sizeof(AllocaSegment) + size, kSystemAllocZero);
    auto* segment = static_cast<AllocaSegment*>(memory);
    char* data = reinterpret_cast<char*>(segment + 1);
    segment->prev = m_alloca;
    segment->limit = data + size;
    segment->top = data;
    segment->root = new AllocaRoot(this, data, &segment->top);
    m_alloca = segment;
}

void GC::popAllocaSegment() {
    AllocaSegment* segment = m_alloca;
    m_alloca = segment->prev;
    delete segment->root;
    systemFree(segment);
}

void* GC::allocaPush(size_t size, GCAllocaToken& token) {
    size_t rounded = 0;
    if (__builtin_add_overflow(size, size_t{7}, &rounded) || rounded >= kTooLarge) {
        GCHeap::signalObjectTooLarge();
    }
    rounded &= ~size_t{7};
    token.gc = this;
    token.top = m_alloca->top;
    if (static_cast<size_t>(m_alloca->limit - m_alloca->top) < rounded) {
        pushAllocaSegment(rounded > kAllocaSegmentBytes ? rounded : kAllocaSegmentBytes);
    }
    char* result = m_alloca->top;
    m_alloca->top += rounded;
    return result;
}

void GC::allocaPop(GCAllocaToken& token) {
    auto inside = [&](AllocaSegment* segment) {
        auto* top = static_cast<char*>(token.top);
        return top >= reinterpret_cast<char*>(segment + 1) && top <= segment->limit;
    };
    while (m_alloca->prev != nullptr && !inside(m_alloca)) {
        popAllocaSegment();
    }
    if (inside(m_alloca)) {
        std::memset(token.top, 0, static_cast<size_t>(m_alloca->top - static_cast<char*>(token.top)));
        m_alloca->top = static_cast<char*>(token.top);
    }
    token.gc = nullptr;
}

GC::~GC() {
    while (m_alloca != nullptr) {
        popAllocaSegment();
    }
    if (m_entryCount != 0 && m_owner.load() == std::this_thread::get_id()) {
        // A scope still entered: leave it without collection work.
        m_entryCount = 1;
        leaveOutermost(false);
        m_entryCount = 0;
        leaveEngine();
        m_outermostScope = nullptr;
        m_owner.store(std::thread::id());
        m_lock.unlock();
    }
    m_heap->removeCollector(this);
    m_heap->removeOOMCallback(this);
    {
        GCThreadScope scope(this);
        m_destroying = true;
        clearRootItems();
        m_markStack.clear();
        m_barrierStack.clear();
        clearAllMarks();
        m_marking = true;
        m_finalMarkStart = Platform::performanceCounter();
        sweep();
        m_marking = false;
        sweepPendingBlocks();
    }
    for (auto& kind : m_allocators) {
        for (GCSizeClassAllocator& allocator : kind) {
            allocator.destroy();
        }
    }
    std::lock_guard<std::mutex> guard(m_rootsLock);
    while (m_roots != nullptr) {
        GCRoot* root = m_roots;
        m_roots = root->next;
        root->markStackItem = nullptr;
        root->next = root->prev = nullptr;
        root->detachFromCollector();
    }
    m_callbacks = nullptr;
    m_zct.destroy();
}

GCSizeClassAllocator& GC::allocatorFor(int flags, int sizeClass, int partition) {
    return m_allocators[kindIndex(flags)][sizeClass * kPartitions + partition];
}

void* GC::alloc(size_t size, int flags, int partition) {
    if (size == 0) {
        size = 1;
    }
    if (size <= kLargestSmall) {
        return allocatorFor(flags, gClasses.classOf[(size - 1) / 8], partition).alloc(flags);
    }
    if (size + 7 >= kTooLarge) {
        GCHeap::signalObjectTooLarge();
    }
    return m_large[partition].alloc((size + 7) & ~size_t{7}, flags);
}

void* GC::allocExtra(size_t size, size_t extra, int flags, int partition) {
    size_t total = 0;
    if (__builtin_add_overflow(size, extra, &total) || total >= kTooLarge) {
        GCHeap::signalObjectTooLarge();
    }
    return alloc(total, flags, partition);
}

void GC::free(void* object) {
    if (object == nullptr) {
        return;
    }
    GCBlockHeaderBase::of(object)->alloc->free(object);
}

void GC::freeNow(void* object) { free(object); }

void GC::signalDependentAllocation(size_t bytes, int kind) {
    if (kind >= 0 && kind < kDependentKinds) {
        m_dependent[kind] += bytes;
    }
    m_policy.dependentAllocation(bytes);
    m_policy.budget -= static_cast<int32_t>(bytes);
    if (m_policy.budget < 0) {
        collectionWork();
    }
}

void GC::signalDependentDeallocation(size_t bytes, int kind) {
    if (kind >= 0 && kind < kDependentKinds) {
        m_dependent[kind] -= bytes < m_dependent[kind] ? bytes : m_dependent[kind];
    }
    m_policy.dependentDeallocation(bytes);
    m_policy.budget += static_cast<int32_t>(bytes);
}

bool GC::ownedByCurrentThread() const { return m_owner.load() == std::this_thread::get_id(); }

bool GC::threadEnter(GCThreadScope* scope, bool doCollectionWork, bool tryOnly) {
    if (!ownedByCurrentThread()) {
        if (!m_lock.try_lock()) {
            if (tryOnly) {
                return false;
            }
            m_lock.lock();
        }
        m_owner.store(std::this_thread::get_id());
    }
    if (HeapEnterFrame* frame = HeapEnterFrame::current()) {
        frame->collector = this;
    }
    if (m_entryCount++ == 0) {
        if (GCEngineHooks* hooks = engineHooks()) {
            m_savedStackBase = hooks->getStackBase();
            m_enteredHooks = hooks;
            hooks->setStackBaseForCurrentThread();
        }
        if (HeapEnterFrame* frame = HeapEnterFrame::current(); frame != nullptr && scope != nullptr) {
            frame->addAbortUnwindObject(scope);
        }
        m_outermostScope = scope;
        if (doCollectionWork && !m_destroying) {
            if (m_policy.collectionRequested) {
                collect(false, true);
            } else {
                m_zct.reap(false);
            }
        }
    }
    return true;
}

void GC::leaveOutermost(bool doCollectionWork) {
    if (doCollectionWork && !m_destroying) {
        if (m_policy.collectionRequested) {
            collect(false, true);
        } else {
            m_zct.reap(false);
        }
    }
    if (HeapEnterFrame* frame = HeapEnterFrame::current(); frame != nullptr && m_outermostScope != nullptr) {
        frame->removeAbortUnwindObject(m_outermostScope);
    }
}

void GC::leaveEngine() {
    GCEngineHooks* hooks = m_enteredHooks;
    m_enteredHooks = nullptr;
    // An engine that went while the thread was inside took its hooks with it.
    if (hooks != nullptr && hooks == engineHooks()) hooks->restoreStackBase(m_savedStackBase);
    m_savedStackBase = 0;
}

void GC::threadLeave(bool doCollectionWork, GC* previous) {
    if (m_entryCount == 1) {
        leaveOutermost(doCollectionWork);
    }
    if (HeapEnterFrame* frame = HeapEnterFrame::current()) {
        frame->collector = previous;
    }
    if (--m_entryCount == 0) {
        leaveEngine();
        m_outermostScope = nullptr;
        m_owner.store(std::thread::id());
        m_lock.unlock();
    }
}

void GC::onAbort() {
    m_policy.resetCurrentEvent();
    m_zct.reset();
    if (m_marking || m_sweeping) {
        clearRootItems();
        m_markStack.clear();
        m_barrierStack.clear();
        clearAllMarks();
        m_overflow = m_sweeping = m_marking = false;
        m_markerCount = 0;
        m_drainDepth = 0;
    }
    if (m_entryCount != 0) {
        m_entryCount = 1;
        leaveOutermost(false);
        --m_entryCount;
        leaveEngine();
        m_outermostScope = nullptr;
        m_owner.store(std::thread::id());
        m_lock.unlock();
    }
}

void GC::memoryStatusChange(MemoryStatus, MemoryStatus to) {
    if (to != MemoryStatus::FreeMemoryRequest) {
        return;
    }
    if (ownedByCurrentThread()) {
        collect(true, true);
        return;
    }
    GCThreadScope scope(this, true);
    if (scope.entered()) {
        collect(false, true);
    }
}

void GC::collect(bool scanStack, bool okToShrink) {
    if (m_disabled || m_markerCount != 0 || m_sweeping || m_zct.reaping()) {
        return;
    }
    TelemetrySpan span(m_telemetry, ".gc.Collect");
    m_zct.reap(scanStack);
    if (!m_marking) {
        beginMarking();
    }
    if (m_marking) {
        finishMarking(scanStack, okToShrink);
    }
    sweepPendingBlocks();
    m_policy.collectionRequested = false;
}

void GC::collectionWork() {
    if (m_disabled) {
        return;
    }
    TelemetrySpan span(m_telemetry, ".gc.CollectionWork");
    if (!m_incremental) {
        collect(true, true);
        return;
    }
    if (m_sweeping || m_zct.reaping() || m_markerCount != 0) {
        return;
    }
    if (!m_marking) {
        beginMarking();
    } else if (m_policy.cycleMustEnd()) {
        finishMarking(true, true);
    } else {
        markSlice();
    }
}

void GC::collectIfImminent(double imminence) {
    if (imminence < kMinImminence) {
        imminence = kMinImminence;
    }
    if (imminence > 1) {
        imminence = 1;
    }
    if (m_policy.usedFraction() > imminence) {
        collect(true, false);
    }
}

void GC::beginMarking() {
    m_policy.signal(GCPolicyManager::kStartMarking);
    m_slicesAtCycleStart = m_policy.phaseCount(GCPolicyManager::kPhaseIncrementalMark);
    m_stackCleaned = false;
    m_marking = true;
    sweepPendingBlocks();
    if (m_incremental) {
        TelemetrySpan span(m_telemetry, ".gc.Mark");
        markAllRoots(false, 0);
    }
    m_policy.signal(GCPolicyManager::kEndStartMarking);
    if (m_incremental) {
        markSlice();
    }
}

void GC::markSlice() {
    uint32_t millis = m_shortMarkSlices ? kShortSliceMillis : m_policy.sliceMillis();
    uint64_t ticks = static_cast<uint64_t>(millis) * secondsTicks() / 1000;
    TelemetrySpan span(m_telemetry, ".gc.Mark");
    runSlice(UINT32_MAX, ticks);
}

void GC::markSliceItems(uint32_t items) {
    if (!m_marking || m_sweeping) {
        return;
    }
    runSlice(items, UINT64_MAX);
}

void GC::runSlice(uint32_t items, uint64_t ticks) {
    transferBarrierStack();
    if (m_markStack.isEmpty()) {
        // Nothing to scan: the barrier's few items wait for the final mark.
        m_policy.signal(GCPolicyManager::kStartIncrementalMark);
        m_policy.signal(GCPolicyManager::kEndIncrementalMark);
        return;
    }
    m_policy.signal(GCPolicyManager::kStartIncrementalMark);
    uint64_t started = Platform::performanceCounter();
    uint64_t objectsBefore = m_policy.objectsMarked();
    uint64_t bytesBefore = m_policy.bytesMarked();
    uint64_t deadline = ticks > UINT64_MAX - started ? UINT64_MAX : started + ticks;
    drainSome(items, deadline);
    m_policy.signal(GCPolicyManager::kEndIncrementalMark);
    if (m_heap->config().memStats) {
        uint64_t now = Platform::performanceCounter();
        double millis = static_cast<double>(now - started) * 1e3 / static_cast<double>(secondsTicks());
        double seconds = static_cast<double>(now - m_createdAt) / static_cast<double>(secondsTicks());
        uint64_t kb = (m_policy.bytesMarked() - bytesBefore) / 1024;
        int rate = millis > 0 ? static_cast<int>(static_cast<double>(kb) / millis) : 0;
        uint64_t slice = m_policy.phaseCount(GCPolicyManager::kPhaseIncrementalMark) - m_slicesAtCycleStart;
        GCHeap::log("[mem] mark(%d) %d objects (%d kb %d mb/s) in %.2f millis (%.4f s)\n", static_cast<int>(slice),
                    static_cast<int>(m_policy.objectsMarked() - objectsBefore), static_cast<int>(kb), rate, millis,
                    seconds);
    }
}

// A slice takes barrier work only once a good deal of it has piled up: at least this many full
// segments below the barrier stack's top one.
constexpr size_t kBarrierSegmentsForASlice = 9;

void GC::transferBarrierStack() {
    if (m_markStack.isEmpty() && m_barrierStack.segmentCount() > kBarrierSegmentsForASlice) {
        m_markStack.transferOneSegment(m_barrierStack);
    }
}

void GC::finishMarking(bool scanStack, bool okToShrink) {
    if (m_zct.reaping()) {
        return;
    }
    std::optional<TelemetrySpan> markSpan(std::in_place, m_telemetry, ".gc.Mark");
    drain();
    auto recoverAll = [this] {
        while (m_overflow) {
            m_overflow = false;
            recoverFromOverflow();
            if (!m_markStack.transferAll(m_barrierStack)) {
                m_overflow = true;
                while (!m_barrierStack.isEmpty()) {
                    GCWorkItem item;
                    m_barrierStack.pop(item);
                    if (item.kind == GCWorkItem::kObject && item.a != 0) {
                        // Left for the recovery: clear its queued bit.
                        *markByte(reinterpret_cast<void*>(item.a)) &= static_cast<uint8_t>(~kQueued);
                    }
                }
            }
            drain();
        }
    };
    recoverAll();
    m_finalMarkStart = Platform::performanceCounter();
    m_policy.signal(GCPolicyManager::kStartFinalRootAndStackScan);
    if (!m_markStack.transferAll(m_barrierStack)) {
        m_overflow = true;
    }
    drain();
    recoverAll();
    markAllRoots(false, 0);
    drain();
    recoverAll();
    do {
        markRootsAndStack(scanStack);
        recoverAll();
    } while (m_overflow);
    clearRootItems();
    m_markStack.clear();
    m_barrierStack.clear();
    m_zct.freeSpareBlocks();
    m_policy.signal(GCPolicyManager::kEndFinalRootAndStackScan);
    markSpan.reset();
    m_policy.signal(GCPolicyManager::kStartSweep);
    sweep();
    m_policy.signal(okToShrink ? GCPolicyManager::kEndSweepMayShrink : GCPolicyManager::kEndSweepNoShrink);
}

void GC::sweepPendingBlocks() {
    for (auto& kind : m_allocators) {
        for (GCSizeClassAllocator& allocator : kind) {
            allocator.sweepPendingBlocks();
        }
    }
}

void* GC::allocBlock(size_t pages, int heapPartition, GCPageKind kind, bool zero, bool mayFail) {
    int flags = HeapPartition::kExpand | (zero ? HeapPartition::kZero : 0) | (mayFail ? HeapPartition::kCanFail : 0);
    void* block = m_heap->partition(heapPartition).alloc(pages, flags, 1);
    if (block == nullptr) {
        return nullptr;
    }
    m_policy.blocksAllocated(pages);
    if (kind == kPageSmallBlock) {
        m_pageMap.set(block, 1, kPageSmallBlock, kPageSmallBlock);
    } else {
        m_pageMap.set(block, pages, kPageLargeFirst, kPageLargeContinuation);
    }
    return block;
}

void GC::freeBlock(void* block, size_t pages, int heapPartition) {
    if (pages == 0) {
        pages = m_heap->partition(heapPartition).pagesOf(block);
    }
    m_pageMap.clear(block, pages);
    m_policy.blocksFreed(pages);
    m_heap->partition(heapPartition).free(block, true);
}

void GC::addRoot(GCRoot* root) {
    std::lock_guard<std::mutex> guard(m_rootsLock);
    root->prev = nullptr;
    root->next = m_roots;
    if (m_roots != nullptr) {
        m_roots->prev = root;
    }
    m_roots = root;
}

void GC::removeRoot(GCRoot* root) {
    std::lock_guard<std::mutex> guard(m_rootsLock);
    if (root->markStackItem != nullptr) {
        GCMarkStack::clearItem(root->markStackItem);
        root->markStackItem = nullptr;
    }
    if (root->prev != nullptr) {
        root->prev->next = root->next;
    } else if (m_roots == root) {
        m_roots = root->next;
    }
    if (root->next != nullptr) {
        root->next->prev = root->prev;
    }
    root->next = root->prev = nullptr;
}

void GC::addCallback(GCCallback* callback) {
    callback->prev = nullptr;
    callback->next = m_callbacks;
    if (m_callbacks != nullptr) {
        m_callbacks->prev = callback;
    }
    m_callbacks = callback;
}

void GC::removeCallback(GCCallback* callback) {
    if (callback->prev != nullptr) {
        callback->prev->next = callback->next;
    } else if (m_callbacks == callback) {
        m_callbacks = callback->next;
    }
    if (callback->next != nullptr) {
        callback->next->prev = callback->prev;
    }
    callback->next = callback->prev = nullptr;
}

void GC::clearRootItems() {
    std::lock_guard<std::mutex> guard(m_rootsLock);
    for (GCRoot* root = m_roots; root != nullptr; root = root->next) {
        root->markStackItem = nullptr;
    }
}

size_t GC::getBytesInUse() const {
    size_t bytes = 0;
    for (const auto& kind : m_allocators) {
        for (const GCSizeClassAllocator& allocator : kind) {
            bytes += allocator.liveBytes();
        }
    }
    for (const GCLargeAlloc& allocator : m_large) {
        bytes += allocator.allocatedBytes();
    }
    return bytes;
}

size_t GC::getLiveBytes() const {
    size_t garbage = 0;
    for (const auto& kind : m_allocators) {
        for (const GCSizeClassAllocator& allocator : kind) {
            garbage += allocator.unsweptGarbageBytes();
        }
    }
    size_t bytes = getBytesInUse();
    return garbage < bytes ? bytes - garbage : 0;
}

uint64_t GC::getTotalAllocatedBytes() const {
    uint64_t bytes = 0;
    for (const auto& kind : m_allocators) {
        for (const GCSizeClassAllocator& allocator : kind) {
            bytes += allocator.totalAllocated();
        }
    }
    for (const GCLargeAlloc& allocator : m_large) {
        bytes += allocator.totalAllocated();
    }
    return bytes;
}

const void* GC::findBeginning(const void* address) const {
    auto value = reinterpret_cast<uintptr_t>(address);
    switch (m_pageMap.kindOf(address)) {
    case kPageSmallBlock: {
        auto* block = reinterpret_cast<GCBlockHeader*>(value & ~(kGCBlockSize - 1));
        if (address < block->items) {
            return nullptr;
        }
        size_t index = block->itemIndex(address);
        return block->items + index * block->size;
    }
    case kPageLargeFirst:
        if ((value & (kGCBlockSize - 1)) < kGCLargeHeader) {
            return nullptr;
        }
        return reinterpret_cast<const void*>((value & ~(kGCBlockSize - 1)) + kGCLargeHeader);
    case kPageLargeContinuation: {
        uintptr_t page = value & ~(kGCBlockSize - 1);
        while (m_pageMap.kindOf(reinterpret_cast<const void*>(page)) == kPageLargeContinuation) {
            page -= kGCBlockSize;
        }
        return reinterpret_cast<const void*>(page + kGCLargeHeader);
    }
    default: return nullptr;
    }
}

bool GC::isAllocated(const void* object) const {
    if (object == nullptr || findBeginning(object) != object) {
        return false;
    }
    return (*markByte(object) & kFreeItem) != kFreeItem;
}

}  // namespace zvm
