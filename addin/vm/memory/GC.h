#pragma once
// The collector of one script world: a non-moving mark/sweep collector with size-class and
// large-object allocation, incremental marking in budgeted slices with a write barrier, exact and
// conservative tracing, weak references, finalizers, lazy sweeping and deferred reference
// counting. There is no collector thread: work runs on the threads that allocate, each of which
// enters the collector (GCThreadScope) first.
//
// Lock order: the GC lock (held from a thread's outermost entry to its last leave), then the
// roots lock (root scans), then the heap lock (mark-stack segments taken while a root is
// scanned). Callbacks (GCCallback, finalizers) run under the GC lock only.

#include "vm/memory/GCBlockHeader.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCLargeAlloc.h"
#include "vm/memory/GCMarkStack.h"
#include "vm/memory/GCPageMap.h"
#include "vm/memory/GCPolicyManager.h"
#include "vm/memory/GCRoot.h"
#include "vm/memory/GCSizeClassAllocator.h"
#include "vm/memory/PlayerTelemetry.h"
#include "vm/memory/PointerHashTable.h"
#include "vm/memory/ZeroCountTable.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zvm {

class GCRoot;
class GCCallback;
class GCThreadScope;
class GCWeakRef;

// What allocaPush hands back for the matching allocaPop.
struct GCAllocaToken {
    GC* gc = nullptr;
    void* top = nullptr;
};

// The engine above the collector: its stack base is set for a thread as the thread enters the
// collector first, and the base it had before is put back as the thread leaves it last.
class GCEngineHooks {
public:
    virtual uintptr_t getStackBase() = 0;
    virtual void setStackBaseForCurrentThread() = 0;
    virtual void restoreStackBase(uintptr_t base) = 0;

protected:
    ~GCEngineHooks() = default;
};

struct GCConfig {
    enum Mode : uint32_t { kOff = 1, kGreedy = 2, kIncremental = 3, kNonIncremental = 4 };

    uint32_t initialSize = 256;
    bool drc = true;
    // Incremental validation, copied from the runtime's settings; the collector does not read it.
    bool validation = false;
    bool shortMarkSlices = false;
    uint32_t mode = kIncremental;
    // Segments each mark stack may hold; 0 means as many as the heap gives. Tests make it tiny
    // to drive the overflow recovery.
    uint32_t maxMarkStackSegments = 0;
};

class GC : public OOMCallback {
public:
    static constexpr int kSizeClasses = 40;
    static constexpr int kPartitions = 4;
    static constexpr int kKinds = 5;
    // Where allocSmallLeaf's items come from: flags 0 (kindIndex), the 8-byte class.
    static constexpr int kLeafKind = 0;
    static constexpr int kSmallestClass = 0;
    static constexpr size_t kLargestSmall = 1968;
    static constexpr size_t kScanChunk = 1968;
    static constexpr uint32_t kRecursionBudget = 20;
    static constexpr uint32_t kSliceBatch = 100;
    static const uint16_t kClassSizes[kSizeClasses];

    GC(GCHeap* heap, const GCConfig& config);
    ~GC() override;
    GC(const GC&) = delete;
    GC& operator=(const GC&) = delete;

    // Allocation.
    void* alloc(size_t size, int flags = 0, int partition = 0);
    // alloc(8) of a leaf (no pointers, no finalizer, partition 0), a boxed Number's size: taken
    // inline when it can be.
    void* allocSmallLeaf() { return m_allocators[kLeafKind][kSmallestClass * kPartitions].allocFast(0); }
    void* allocExtra(size_t size, size_t extra, int flags = 0, int partition = 0);
    void free(void* object);
    static GC* GetGC(const void* object) { return GCBlockHeaderBase::of(object)->gc; }

    // Memory the collected objects hold outside the heap, counted by kind (0 byte arrays, 1 the
    // player's other objects, 2 bitmap pixels; other kinds only pace the collector).
    static constexpr int kDependentKinds = 3;
    void signalDependentAllocation(size_t bytes, int kind);
    void signalDependentDeallocation(size_t bytes, int kind);
    uint64_t getDependentBytes(int kind) const { return kind >= 0 && kind < kDependentKinds ? m_dependent[kind] : 0; }

    // Thread entry.
    bool threadEnter(GCThreadScope* scope, bool doCollectionWork, bool tryOnly);
    void threadLeave(bool doCollectionWork, GC* previous);
    bool ownedByCurrentThread() const;

    // The cycle.
    void collect(bool scanStack = true, bool okToShrink = true);
    void collectionWork();
    void collectIfImminent(double imminence);
    void beginMarking();
    void markSlice();
    // A slice bounded by a count of mark-stack items instead of time; the tests walk every
    // slice boundary with it.
    void markSliceItems(uint32_t items);
    void finishMarking(bool scanStack, bool okToShrink);
    void sweepPendingBlocks();
    void requestCollection() { m_policy.collectionRequested = true; }
    void memoryStatusChange(MemoryStatus from, MemoryStatus to) override;

    // Marking.
    void markItem(const void* object);
    void markAtom(uintptr_t atom);
    void markIfHeapPointer(uintptr_t word, bool interiorAllowed);

    // Barriers.
    void writeBarrier(void* container, void** slot, const void* value);
    // Inline until marking runs: outside a cycle a store is only a store.
    static void writeBarrierSlot(void** slot, const void* value) {
        if (reinterpret_cast<uintptr_t>(value) >= 8 && GetGC(value)->m_marking) {
            writeBarrierSlotWhileMarking(slot, value);
            return;
        }
        *slot = const_cast<void*>(value);
    }
    void writeBarrierInterior(const void* address);
    void writeBarrierRC(void* container, void** slot, const void* value);
    static void writeBarrierRCSlot(void** slot, const void* value);
    static void clearRCSlot(void** slot);
    void movePointers(void* object, size_t destinationOffset, size_t sourceOffset, size_t words, bool zeroVacated);
    void reversePointers(void* object, size_t offset, size_t words);

    // Weak references.
    GCWeakRef* getWeakRef(const void* object);
    void removeFromHashtable(const void* object, bool allowRehash);
    void abandonObject(void* object);

    // Scratch memory in last-in-first-out order whose words are scanned conservatively.
    void* allocaPush(size_t size, GCAllocaToken& token);
    void allocaPop(GCAllocaToken& token);
    template <class Visitor>
    void forEachAllocaRange(Visitor&& visitor);

    // Queries.
    const void* findBeginning(const void* address) const;
    // True while object names a live allocation of this collector (not a free item).
    bool isAllocated(const void* object) const;
    uint8_t* markByte(const void* object) const {
        auto* base = GCBlockHeaderBase::of(object);
        if (base->bitsShift == kGCLargeBitsShift) {
            return &reinterpret_cast<GCLargeBlockHeader*>(base)->flags;
        }
        return GCSizeClassAllocator::markByteOf(static_cast<GCBlockHeader*>(base), object);
    }
    size_t getBytesInUse() const;
    // The bytes in use less the garbage the lazy sweep has still to take back: what survived.
    size_t getLiveBytes() const;
    uint64_t getTotalAllocatedBytes() const;
    bool isMarking() const { return m_marking; }
    bool isSweeping() const { return m_sweeping; }
    bool presweepRunning() const { return m_presweep; }
    bool isDestroying() const { return m_destroying; }
    bool incremental() const { return m_incremental; }
    bool greedy() const { return m_greedy; }
    bool collectionDisabled() const { return m_disabled; }
    // The player's telemetry object, or null; the collector reports its phases as spans.
    void setTelemetry(PlayerTelemetry* telemetry) { m_telemetry = telemetry; }
    PlayerTelemetry* telemetry() const { return m_telemetry; }
    // The script engine that owns this collector, null while it has none; opaque here, since the
    // engine lives above the collector. Read from any thread that holds one of its objects.
    void setEngine(void* engine) { m_engine.store(engine, std::memory_order_release); }
    void* engine() const { return m_engine.load(std::memory_order_acquire); }
    // The engine's hooks for a thread's first entry and last leave (none: nothing is called).
    void setEngineHooks(GCEngineHooks* hooks) { m_engineHooks.store(hooks, std::memory_order_release); }
    GCEngineHooks* engineHooks() const { return m_engineHooks.load(std::memory_order_acquire); }
    uint8_t epoch() const { return m_epoch; }
    uint32_t sweeps() const { return m_sweeps; }
    uint64_t createdAt() const { return m_createdAt; }
    GCHeap* heap() const { return m_heap; }
    GCPolicyManager& policy() { return m_policy; }
    ZeroCountTable& zct() { return m_zct; }
    GCPageMap& pageMap() { return m_pageMap; }
    bool markStackOverflowed() const { return m_overflowSeen; }

    // Used by the allocators, roots and callbacks.
    void* allocBlock(size_t pages, int heapPartition, GCPageKind kind, bool zero, bool mayFail);
    void freeBlock(void* block, size_t pages, int heapPartition);
    void pushEmptyBlock(GCBlockHeader* block, GCSizeClassAllocator* owner);
    void pushDeadLarge(GCLargeBlockHeader* header);
    void addRoot(GCRoot* root);
    void removeRoot(GCRoot* root);
    void addCallback(GCCallback* callback);
    void removeCallback(GCCallback* callback);
    std::mutex& rootsLock() { return m_rootsLock; }
    void onAbort();
    template <class Visitor>
    void forEachCallback(Visitor&& visitor);
    // Runs an explicit free through the block's allocator, without the marking-time checks.
    void freeNow(void* object);

private:
    friend class GCSizeClassAllocator;
    friend class GCLargeAlloc;
    friend class GCWeakRef;

    GCSizeClassAllocator& allocatorFor(int flags, int sizeClass, int partition);
    static int kindIndex(int flags);
    void drain();
    bool drainSome(uint32_t maxItems, uint64_t deadline);
    void scanObject(const void* object);
    void scanWorkItem(const GCWorkItem& item);
    void scanRootRange(const GCWorkItem& item);
    void markRange(const void* start, size_t size, bool interiorAllowed);
    bool pushWork(const GCWorkItem& item);
    void pushQueued(const void* object, uint8_t* mark);
    void markAllRoots(bool deep, int pass);
    void markRootsAndStack(bool scanStack);
    void runSlice(uint32_t items, uint64_t ticks);
    static void scanStackCallback(void* stackTop, void* self);
    void recoverFromOverflow();
    void transferBarrierStack();
    void trapWrite(const void* container);
    void flipAndTrap(const void* container);
    static void writeBarrierSlotWhileMarking(void** slot, const void* value);
    const void* containerOf(const void* slot) const;
    void sweep();
    void finalizeAll();
    void clearDeadWeakRefs();
    void releaseSweptBlocks();
    void clearAllMarks();
    void clearRootItems();
    void leaveOutermost(bool doCollectionWork);
    void leaveEngine();

    GCHeap* m_heap;
    bool m_greedy;
    bool m_disabled;
    bool m_incremental;
    bool m_drc;
    bool m_shortMarkSlices;
    GCPolicyManager m_policy;
    uint64_t m_createdAt;
    GCWeakRef* m_emptyWeakRef = nullptr;
    uint64_t m_dependent[kDependentKinds] = {};
    PlayerTelemetry* m_telemetry = nullptr;
    std::atomic<void*> m_engine{nullptr};
    std::atomic<GCEngineHooks*> m_engineHooks{nullptr};
    // The hooks the outermost entry called, and the stack base they gave back then.
    GCEngineHooks* m_enteredHooks = nullptr;
    uintptr_t m_savedStackBase = 0;

    std::mutex m_lock;
    std::atomic<std::thread::id> m_owner{};
    uint32_t m_entryCount = 0;
    GCThreadScope* m_outermostScope = nullptr;

    PointerHashTable m_weakRefs;
    bool m_destroying = false;
    bool m_marking = false;
    bool m_sweeping = false;
    bool m_presweep = false;
    uint32_t m_markerCount = 0;
    uint32_t m_drainDepth = 0;  // drains running (nested through the stack scan)
    bool m_stackCleaned = true;
    bool m_overflow = false;
    bool m_overflowSeen = false;
    uint32_t m_recursionBudget = kRecursionBudget;
    uint64_t m_slicesAtCycleStart = 0;
    uint64_t m_finalMarkStart = 0;
    uint32_t m_sweeps = 0;

    GCMarkStack m_markStack;
    GCMarkStack m_barrierStack;
    GCPageMap m_pageMap;
    GCSizeClassAllocator m_allocators[kKinds][kSizeClasses * kPartitions];
    GCLargeAlloc m_large[kPartitions];
    uint8_t m_epoch = 1;
    GCBlockHeader* m_emptyBlocks = nullptr;
    GCLargeBlockHeader* m_deadLarge = nullptr;

    struct AllocaSegment {
        AllocaSegment* prev;
        StackMemory* root;
        char* limit;
        char* top;
    };
    static constexpr size_t kAllocaSegmentBytes = 1000;
    void pushAllocaSegment(size_t size);
    void popAllocaSegment();
    AllocaSegment* m_alloca = nullptr;

    std::mutex m_rootsLock;
    GCRoot* m_roots = nullptr;
    GCCallback* m_callbacks = nullptr;
    ZeroCountTable m_zct;
};

inline void* GCSizeClassAllocator::allocFast(int flags) {
    GCBlockHeader* block = m_firstFree;
    if (block == nullptr || block->freeCount <= 1 || m_gc->isSweeping() ||
        m_gc->m_policy.budget < static_cast<int32_t>(m_itemSize)) {
        return alloc(flags);
    }
    m_gc->m_policy.budget -= static_cast<int32_t>(m_itemSize);
    return takeItem(block, static_cast<uint8_t>(flags & (kFinalizable | kExactlyTraced)));
}

template <class Visitor>
void GC::forEachAllocaRange(Visitor&& visitor) {
    for (AllocaSegment* segment = m_alloca; segment != nullptr; segment = segment->prev) {
        visitor(reinterpret_cast<const char*>(segment + 1), segment->top);
    }
}

template <class Visitor>
void GC::forEachCallback(Visitor&& visitor) {
    for (GCCallback* callback = m_callbacks; callback != nullptr;) {
        GCCallback* next = callback->next;
        visitor(callback);
        callback = next;
    }
}

}  // namespace zvm
