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

const uint16_t GC::kClassSizes[kSizeClasses] = {8,   16,  24,  32,  40,  48,  56,  64,  72,   80,
                                                88,  96,  104, 112, 120, 128, 144, 160, 168,  176,
                                                184, 192, 200, 216, 224, 240, 256, 280, 296,  328,
                                                352, 392, 432, 488, 560, 656, 784, 984, 1312, 1968};

int GC::kindIndex(int flags) {
    int kind = flags & 0x0E;
    if ((kind & kGCReferenceCounted) != 0) {
        return 4;
    }
    return kind / 2;
}

GC::GC(GCHeap* heap, const GCConfig& config)
    : heap_(heap),
      greedy_(config.mode == GCConfig::kGreedy),
      disabled_(config.mode == GCConfig::kOff),
      incremental_(config.mode == GCConfig::kIncremental),
      drc_(config.mode != GCConfig::kOff && config.drc),
      shortMarkSlices_(config.shortMarkSlices),
      policy_(this, heap, config),
      createdAt_(Platform::performanceCounter()),
      markStack_(heap, config.maxMarkStackSegments),
      barrierStack_(heap, config.maxMarkStackSegments) {
    weakRefs_.init(kWeakTableCapacity);
    zct_.init(this, drc_);
    for (int kind = 0; kind < kKinds; ++kind) {
        int flags = kKindFlags[kind];
        for (int c = 0; c < kSizeClasses; ++c) {
            for (int p = 0; p < kPartitions; ++p) {
                allocators_[kind][c * kPartitions + p].init(this, kClassSizes[c], (flags & kGCContainsPointers) != 0,
                                                             (flags & kGCReferenceCounted) != 0,
                                                             (flags & kGCFinalize) != 0, c, p, kHeapPartitionOf[p]);
            }
        }
    }
    for (int p = 0; p < kPartitions; ++p) {
        large_[p].init(this, kHeapPartitionOf[p]);
    }
    {
        GCThreadScope scope(this);
        emptyWeakRef_ = static_cast<GCWeakRef*>(alloc(sizeof(GCWeakRef), 0, 0));
    }
    pushAllocaSegment(kAllocaSegmentBytes);
    heap_->addCollector(this);
    heap_->addOOMCallback(this);
}

void GC::pushAllocaSegment(size_t size) {
    void* memory = systemAlloc(sizeof(AllocaSegment) + size, kSystemAllocZero);
    auto* segment = static_cast<AllocaSegment*>(memory);
    char* data = reinterpret_cast<char*>(segment + 1);
    segment->prev = alloca_;
    segment->limit = data + size;
    segment->top = data;
    segment->root = new StackMemory(this, data, 0);
    alloca_ = segment;
}

void GC::popAllocaSegment() {
    AllocaSegment* segment = alloca_;
    alloca_ = segment->prev;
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
    token.top = alloca_->top;
    if (static_cast<size_t>(alloca_->limit - alloca_->top) < rounded) {
        pushAllocaSegment(rounded > kAllocaSegmentBytes ? rounded : kAllocaSegmentBytes);
    }
    char* result = alloca_->top;
    alloca_->top += rounded;
    alloca_->root->set(reinterpret_cast<char*>(alloca_ + 1), static_cast<size_t>(alloca_->top - reinterpret_cast<char*>(alloca_ + 1)));
    return result;
}

void GC::allocaPop(GCAllocaToken& token) {
    auto inside = [&](AllocaSegment* segment) {
        auto* top = static_cast<char*>(token.top);
        return top >= reinterpret_cast<char*>(segment + 1) && top <= segment->limit;
    };
    while (alloca_->prev != nullptr && !inside(alloca_)) {
        popAllocaSegment();
    }
    if (inside(alloca_)) {
        std::memset(token.top, 0, static_cast<size_t>(alloca_->top - static_cast<char*>(token.top)));
        alloca_->top = static_cast<char*>(token.top);
        alloca_->root->set(reinterpret_cast<char*>(alloca_ + 1), static_cast<size_t>(alloca_->top - reinterpret_cast<char*>(alloca_ + 1)));
    }
    token.gc = nullptr;
}

GC::~GC() {
    while (alloca_ != nullptr) {
        popAllocaSegment();
    }
    if (entryCount_ != 0 && owner_.load() == std::this_thread::get_id()) {
        // A scope still entered: leave it without collection work.
        entryCount_ = 1;
        leaveOutermost(false);
        entryCount_ = 0;
        outermostScope_ = nullptr;
        owner_.store(std::thread::id());
        lock_.unlock();
    }
    heap_->removeCollector(this);
    heap_->removeOOMCallback(this);
    {
        GCThreadScope scope(this);
        destroying_ = true;
        clearRootItems();
        markStack_.clear();
        barrierStack_.clear();
        clearAllMarks();
        marking_ = true;
        finalMarkStart_ = Platform::performanceCounter();
        sweep();
        marking_ = false;
        sweepPendingBlocks();
    }
    for (auto& kind : allocators_) {
        for (GCSizeClassAllocator& allocator : kind) {
            allocator.destroy();
        }
    }
    std::lock_guard<std::mutex> guard(rootsLock_);
    while (roots_ != nullptr) {
        GCRoot* root = roots_;
        roots_ = root->next;
        root->markStackItem = nullptr;
        root->next = root->prev = nullptr;
    }
    callbacks_ = nullptr;
    zct_.destroy();
}

GCSizeClassAllocator& GC::allocatorFor(int flags, int sizeClass, int partition) {
    return allocators_[kindIndex(flags)][sizeClass * kPartitions + partition];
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
    return large_[partition].alloc((size + 7) & ~size_t{7}, flags);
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
    if (kind == 0 || kind == 1) {
        dependent_[kind] += bytes;
    }
    policy_.dependentAllocation(bytes);
    policy_.budget -= static_cast<int32_t>(bytes);
    if (policy_.budget < 0) {
        collectionWork();
    }
}

void GC::signalDependentDeallocation(size_t bytes, int kind) {
    if (kind == 0 || kind == 1) {
        dependent_[kind] -= bytes < dependent_[kind] ? bytes : dependent_[kind];
    }
    policy_.dependentDeallocation(bytes);
    policy_.budget += static_cast<int32_t>(bytes);
}

bool GC::ownedByCurrentThread() const { return owner_.load() == std::this_thread::get_id(); }

bool GC::threadEnter(GCThreadScope* scope, bool doCollectionWork, bool tryOnly) {
    if (!ownedByCurrentThread()) {
        if (!lock_.try_lock()) {
            if (tryOnly) {
                return false;
            }
            lock_.lock();
        }
        owner_.store(std::this_thread::get_id());
    }
    if (HeapEnterFrame* frame = HeapEnterFrame::current()) {
        frame->collector = this;
    }
    if (entryCount_++ == 0) {
        if (HeapEnterFrame* frame = HeapEnterFrame::current(); frame != nullptr && scope != nullptr) {
            frame->addAbortUnwindObject(scope);
        }
        outermostScope_ = scope;
        if (doCollectionWork && !destroying_) {
            if (policy_.collectionRequested) {
                collect(false, true);
            } else {
                zct_.reap(false);
            }
        }
    }
    return true;
}

void GC::leaveOutermost(bool doCollectionWork) {
    if (doCollectionWork && !destroying_) {
        if (policy_.collectionRequested) {
            collect(false, true);
        } else {
            zct_.reap(false);
        }
    }
    if (HeapEnterFrame* frame = HeapEnterFrame::current(); frame != nullptr && outermostScope_ != nullptr) {
        frame->removeAbortUnwindObject(outermostScope_);
    }
}

void GC::threadLeave(bool doCollectionWork, GC* previous) {
    if (entryCount_ == 1) {
        leaveOutermost(doCollectionWork);
    }
    if (HeapEnterFrame* frame = HeapEnterFrame::current()) {
        frame->collector = previous;
    }
    if (--entryCount_ == 0) {
        outermostScope_ = nullptr;
        owner_.store(std::thread::id());
        lock_.unlock();
    }
}

void GC::onAbort() {
    policy_.resetCurrentEvent();
    zct_.reset();
    if (marking_ || sweeping_) {
        clearRootItems();
        markStack_.clear();
        barrierStack_.clear();
        clearAllMarks();
        overflow_ = sweeping_ = marking_ = false;
        markerCount_ = 0;
    }
    if (entryCount_ != 0) {
        entryCount_ = 1;
        leaveOutermost(false);
        --entryCount_;
        outermostScope_ = nullptr;
        owner_.store(std::thread::id());
        lock_.unlock();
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
    if (disabled_ || markerCount_ != 0 || sweeping_ || zct_.reaping()) {
        return;
    }
    TelemetrySpan span(telemetry_, ".gc.Collect");
    zct_.reap(scanStack);
    if (!marking_) {
        beginMarking();
    }
    if (marking_) {
        finishMarking(scanStack, okToShrink);
    }
    sweepPendingBlocks();
    policy_.collectionRequested = false;
}

void GC::collectionWork() {
    if (disabled_) {
        return;
    }
    TelemetrySpan span(telemetry_, ".gc.CollectionWork");
    if (!incremental_) {
        collect(true, true);
        return;
    }
    if (sweeping_ || zct_.reaping() || markerCount_ != 0) {
        return;
    }
    if (!marking_) {
        beginMarking();
    } else if (policy_.cycleMustEnd()) {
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
    if (policy_.usedFraction() > imminence) {
        collect(true, false);
    }
}

void GC::beginMarking() {
    policy_.signal(GCPolicyManager::kStartMarking);
    slicesAtCycleStart_ = policy_.phaseCount(GCPolicyManager::kPhaseIncrementalMark);
    stackCleaned_ = false;
    marking_ = true;
    sweepPendingBlocks();
    if (incremental_) {
        TelemetrySpan span(telemetry_, ".gc.Mark");
        markAllRoots(false, 0);
    }
    policy_.signal(GCPolicyManager::kEndStartMarking);
    if (incremental_) {
        markSlice();
    }
}

void GC::markSlice() {
    uint32_t millis = shortMarkSlices_ ? kShortSliceMillis : policy_.sliceMillis();
    uint64_t ticks = static_cast<uint64_t>(millis) * secondsTicks() / 1000;
    TelemetrySpan span(telemetry_, ".gc.Mark");
    runSlice(UINT32_MAX, ticks);
}

void GC::markSliceItems(uint32_t items) {
    if (!marking_ || sweeping_) {
        return;
    }
    runSlice(items, UINT64_MAX);
}

void GC::runSlice(uint32_t items, uint64_t ticks) {
    transferBarrierStack();
    policy_.signal(GCPolicyManager::kStartIncrementalMark);
    uint64_t started = Platform::performanceCounter();
    uint64_t objectsBefore = policy_.objectsMarked();
    uint64_t bytesBefore = policy_.bytesMarked();
    uint64_t deadline = ticks > UINT64_MAX - started ? UINT64_MAX : started + ticks;
    drainSome(items, deadline);
    policy_.signal(GCPolicyManager::kEndIncrementalMark);
    if (heap_->config().memStats) {
        uint64_t now = Platform::performanceCounter();
        double millis = static_cast<double>(now - started) * 1e3 / static_cast<double>(secondsTicks());
        double seconds = static_cast<double>(now - createdAt_) / static_cast<double>(secondsTicks());
        uint64_t kb = (policy_.bytesMarked() - bytesBefore) / 1024;
        int rate = millis > 0 ? static_cast<int>(static_cast<double>(kb) / millis) : 0;
        uint64_t slice = policy_.phaseCount(GCPolicyManager::kPhaseIncrementalMark) - slicesAtCycleStart_;
        GCHeap::log("[mem] mark(%d) %d objects (%d kb %d mb/s) in %.2f millis (%.4f s)\n", static_cast<int>(slice),
                    static_cast<int>(policy_.objectsMarked() - objectsBefore), static_cast<int>(kb), rate, millis,
                    seconds);
    }
}

void GC::transferBarrierStack() {
    if (markStack_.isEmpty() && !barrierStack_.isEmpty()) {
        markStack_.transferOneSegment(barrierStack_);
    }
}

void GC::finishMarking(bool scanStack, bool okToShrink) {
    if (zct_.reaping()) {
        return;
    }
    std::optional<TelemetrySpan> markSpan(std::in_place, telemetry_, ".gc.Mark");
    drain();
    auto recoverAll = [this] {
        while (overflow_) {
            overflow_ = false;
            recoverFromOverflow();
            if (!markStack_.transferAll(barrierStack_)) {
                overflow_ = true;
                while (!barrierStack_.isEmpty()) {
                    GCWorkItem item;
                    barrierStack_.pop(item);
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
    finalMarkStart_ = Platform::performanceCounter();
    policy_.signal(GCPolicyManager::kStartFinalRootAndStackScan);
    if (!markStack_.transferAll(barrierStack_)) {
        overflow_ = true;
    }
    drain();
    recoverAll();
    markAllRoots(false, 0);
    drain();
    recoverAll();
    do {
        markRootsAndStack(scanStack);
        recoverAll();
    } while (overflow_);
    clearRootItems();
    markStack_.clear();
    barrierStack_.clear();
    zct_.freeSpareBlocks();
    policy_.signal(GCPolicyManager::kEndFinalRootAndStackScan);
    markSpan.reset();
    policy_.signal(GCPolicyManager::kStartSweep);
    sweep();
    policy_.signal(okToShrink ? GCPolicyManager::kEndSweepMayShrink : GCPolicyManager::kEndSweepNoShrink);
}

void GC::sweepPendingBlocks() {
    for (auto& kind : allocators_) {
        for (GCSizeClassAllocator& allocator : kind) {
            allocator.sweepPendingBlocks();
        }
    }
}

void* GC::allocBlock(size_t pages, int heapPartition, GCPageKind kind, bool zero, bool mayFail) {
    int flags = HeapPartition::kExpand | (zero ? HeapPartition::kZero : 0) | (mayFail ? HeapPartition::kCanFail : 0);
    void* block = heap_->partition(heapPartition).alloc(pages, flags, 1);
    if (block == nullptr) {
        return nullptr;
    }
    policy_.blocksAllocated(pages);
    if (kind == kPageSmallBlock) {
        pageMap_.set(block, 1, kPageSmallBlock, kPageSmallBlock);
    } else {
        pageMap_.set(block, pages, kPageLargeFirst, kPageLargeContinuation);
    }
    return block;
}

void GC::freeBlock(void* block, size_t pages, int heapPartition) {
    if (pages == 0) {
        pages = heap_->partition(heapPartition).pagesOf(block);
    }
    pageMap_.clear(block, pages);
    policy_.blocksFreed(pages);
    heap_->partition(heapPartition).free(block, true);
}

void GC::addRoot(GCRoot* root) {
    std::lock_guard<std::mutex> guard(rootsLock_);
    root->prev = nullptr;
    root->next = roots_;
    if (roots_ != nullptr) {
        roots_->prev = root;
    }
    roots_ = root;
}

void GC::removeRoot(GCRoot* root) {
    std::lock_guard<std::mutex> guard(rootsLock_);
    if (root->markStackItem != nullptr) {
        GCMarkStack::clearItem(root->markStackItem);
        root->markStackItem = nullptr;
    }
    if (root->prev != nullptr) {
        root->prev->next = root->next;
    } else if (roots_ == root) {
        roots_ = root->next;
    }
    if (root->next != nullptr) {
        root->next->prev = root->prev;
    }
    root->next = root->prev = nullptr;
}

void GC::addCallback(GCCallback* callback) {
    callback->prev = nullptr;
    callback->next = callbacks_;
    if (callbacks_ != nullptr) {
        callbacks_->prev = callback;
    }
    callbacks_ = callback;
}

void GC::removeCallback(GCCallback* callback) {
    if (callback->prev != nullptr) {
        callback->prev->next = callback->next;
    } else if (callbacks_ == callback) {
        callbacks_ = callback->next;
    }
    if (callback->next != nullptr) {
        callback->next->prev = callback->prev;
    }
    callback->next = callback->prev = nullptr;
}

void GC::clearRootItems() {
    std::lock_guard<std::mutex> guard(rootsLock_);
    for (GCRoot* root = roots_; root != nullptr; root = root->next) {
        root->markStackItem = nullptr;
    }
}

size_t GC::getBytesInUse() const {
    size_t bytes = 0;
    for (const auto& kind : allocators_) {
        for (const GCSizeClassAllocator& allocator : kind) {
            bytes += allocator.liveBytes();
        }
    }
    for (const GCLargeAlloc& allocator : large_) {
        bytes += allocator.allocatedBytes();
    }
    return bytes;
}

uint64_t GC::getTotalAllocatedBytes() const {
    uint64_t bytes = 0;
    for (const auto& kind : allocators_) {
        for (const GCSizeClassAllocator& allocator : kind) {
            bytes += allocator.totalAllocated();
        }
    }
    for (const GCLargeAlloc& allocator : large_) {
        bytes += allocator.totalAllocated();
    }
    return bytes;
}

const void* GC::findBeginning(const void* address) const {
    auto value = reinterpret_cast<uintptr_t>(address);
    switch (pageMap_.kindOf(address)) {
    case kPageSmallBlock: {
        auto* block = reinterpret_cast<GCBlockHeader*>(value & ~(kGCBlockSize - 1));
        if (address < block->items) {
            return nullptr;
        }
        size_t index = static_cast<size_t>(static_cast<const char*>(address) - block->items) / block->size;
        return block->items + index * block->size;
    }
    case kPageLargeFirst:
        if ((value & (kGCBlockSize - 1)) < kGCLargeHeader) {
            return nullptr;
        }
        return reinterpret_cast<const void*>((value & ~(kGCBlockSize - 1)) + kGCLargeHeader);
    case kPageLargeContinuation: {
        uintptr_t page = value & ~(kGCBlockSize - 1);
        while (pageMap_.kindOf(reinterpret_cast<const void*>(page)) == kPageLargeContinuation) {
            page -= kGCBlockSize;
        }
        return reinterpret_cast<const void*>(page + kGCLargeHeader);
    }
    default:
        return nullptr;
    }
}

uint8_t* GC::markByte(const void* object) const {
    auto* base = GCBlockHeaderBase::of(object);
    if (base->bitsShift == kGCLargeBitsShift) {
        return &reinterpret_cast<GCLargeBlockHeader*>(base)->flags;
    }
    return GCSizeClassAllocator::markByteOf(static_cast<GCBlockHeader*>(base), object);
}

bool GC::isAllocated(const void* object) const {
    if (object == nullptr || findBeginning(object) != object) {
        return false;
    }
    return (*markByte(object) & kFreeItem) != kFreeItem;
}

}  // namespace zvm
