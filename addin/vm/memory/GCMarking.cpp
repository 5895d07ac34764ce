// Marking, write barriers, weak references and the sweep of GC.
#include "vm/memory/AsanPoison.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCObject.h"
#include "vm/memory/GCRoot.h"
#include "vm/memory/GCWeakRef.h"
#include "vm/memory/VMPlatform.h"

#include "vm/memory/RCObject.h"

#include <algorithm>
#include <cstring>

namespace zvm {
namespace {
constexpr uintptr_t kAtomTagMask = 7;
constexpr uint32_t kWeakTableShrinkFactor = 5;
}  // namespace

bool GC::pushWork(const GCWorkItem& item) {
    if (m_markStack.push(item) == nullptr) {
        m_overflow = true;
        m_overflowSeen = true;
        return false;
    }
    return true;
}

void GC::pushQueued(const void* object, uint8_t* mark) {
    // Scanning reads the object first of all; its line is on the way by the time it is popped.
    __builtin_prefetch(object);
    *mark |= kQueued;
    if (!pushWork(GCWorkItem{GCWorkItem::kObject, reinterpret_cast<uintptr_t>(object), 0, 0})) {
        *mark &= static_cast<uint8_t>(~kQueued);
    }
}

void GC::markItem(const void* object) {
    if (object == nullptr) {
        return;
    }
    uint8_t* mark = markByte(object);
    if ((*mark & (kMark | kQueued)) != 0) {
        return;
    }
    auto* base = GCBlockHeaderBase::of(object);
    if (base->containsPointers) {
        // While the mark stack drains a small object is scanned at once, within the same recursion budget as
        // a conservatively found pointer: its children are visited depth first, in the order
        // they were usually allocated and while their lines are still in the cache, instead of
        // through a push and a pop each.
        if (m_recursionBudget > 0 && m_drainDepth != 0 && base->bitsShift != kGCLargeBitsShift) {
            --m_recursionBudget;
            scanObject(object);
            ++m_recursionBudget;
        } else {
            pushQueued(object, mark);
        }
    } else {
        *mark |= kMark;
        m_policy.countMarked(GCPolicyManager::kMarkedLeaf, GCBlockHeaderBase::of(object)->size);
    }
}

void GC::markAtom(uintptr_t atom) {
    uintptr_t tag = atom & kAtomTagMask;
    if (tag == 1 || tag == 2 || tag == 3 || tag == 4 || tag == 7) {
        markItem(reinterpret_cast<const void*>(atom & ~kAtomTagMask));
    }
}

void GC::markIfHeapPointer(uintptr_t word, bool interiorAllowed) {
    if (!m_pageMap.inRange(word)) {
        return;
    }
    const void* address = reinterpret_cast<const void*>(word);
    GCPageKind kind = m_pageMap.kindOf(address);
    const void* object = nullptr;
    if (kind == kPageSmallBlock) {
        auto* block = reinterpret_cast<GCBlockHeader*>(word & ~(kGCBlockSize - 1));
        if (address < block->items) {
            return;
        }
        size_t index = block->itemIndex(address);
        const char* item = block->items + index * block->size;
        if (!interiorAllowed) {
            uintptr_t aligned = word & ~uintptr_t{7};
            auto start = reinterpret_cast<uintptr_t>(item);
            if (aligned != start && aligned != start + 8) {
                return;
            }
        }
        uint8_t* mark = GCSizeClassAllocator::markByteOf(block, item);
        if ((*mark & (kMark | kQueued)) != 0) {
            return;
        }
        if (!block->containsPointers) {
            *mark |= kMark;
            m_policy.countMarked(GCPolicyManager::kMarkedLeaf, block->size);
            return;
        }
        if (m_recursionBudget > 0) {
            --m_recursionBudget;
            scanObject(item);
            ++m_recursionBudget;
        } else {
            pushQueued(item, mark);
        }
        return;
    }
    if (kind == kPageLargeFirst) {
        uintptr_t start = (word & ~(kGCBlockSize - 1)) + kGCLargeHeader;
        if (interiorAllowed ? word < start : (word & ~uintptr_t{7}) != start) {
            return;
        }
        object = reinterpret_cast<const void*>(start);
    } else if (kind == kPageLargeContinuation && interiorAllowed) {
        object = findBeginning(address);
    } else {
        return;
    }
    GCLargeBlockHeader* header = GCLargeAlloc::headerOf(object);
    if ((header->flags & (kMark | kQueued)) != 0) {
        return;
    }
    if (!header->containsPointers) {
        header->flags |= kMark;
        m_policy.countMarked(GCPolicyManager::kMarkedLeaf, header->size);
        return;
    }
    pushQueued(object, &header->flags);
}

ZVM_NO_ASAN void GC::markRange(const void* start, size_t size, bool interiorAllowed) {
    auto* word = static_cast<const uintptr_t*>(start);
    size_t words = size / sizeof(uintptr_t);
    // Another thread may store into a scanned word meanwhile (a sampler's tick raising the
    // engine's hook flag): each word is read once, as a whole.
    for (size_t i = 0; i < words; ++i) {
        markIfHeapPointer(__atomic_load_n(&word[i], __ATOMIC_RELAXED), interiorAllowed);
    }
}

void GC::scanObject(const void* object) {
    uint8_t* mark = markByte(object);
    auto* base = GCBlockHeaderBase::of(object);
    bool large = base->bitsShift == kGCLargeBitsShift;
    size_t size = base->size;
    if ((*mark & kExactlyTraced) != 0) {
        *mark = static_cast<uint8_t>((*mark | kMark) & ~kQueued);
        m_policy.countMarked(GCPolicyManager::kMarkedExact, static_cast<uint32_t>(size));
        auto* traced = static_cast<GCTraceableObject*>(static_cast<GCFinalizedObject*>(const_cast<void*>(object)));
        if (traced->gcTrace(this, 0)) {
            if (large) {
                GCLargeAlloc::headerOf(object)->protectedFlag = 1;
                pushWork(GCWorkItem{GCWorkItem::kLargeProtector, reinterpret_cast<uintptr_t>(object), 0, 0});
                pushWork(GCWorkItem{GCWorkItem::kExactContinuation, reinterpret_cast<uintptr_t>(object), 1, 0});
            } else {
                for (size_t cursor = 1; traced->gcTrace(this, cursor); ++cursor) {
                }
            }
        }
        return;
    }
    if (size > kScanChunk) {
        GCLargeAlloc::headerOf(object)->protectedFlag = 1;
        pushWork(GCWorkItem{GCWorkItem::kLargeProtector, reinterpret_cast<uintptr_t>(object), 0, 0});
        pushWork(GCWorkItem{GCWorkItem::kLargeRange, reinterpret_cast<uintptr_t>(object) + kScanChunk,
                            size - kScanChunk, reinterpret_cast<uintptr_t>(object)});
        size = kScanChunk;
    }
    *mark = static_cast<uint8_t>((*mark | kMark) & ~kQueued);
    m_policy.countMarked(GCPolicyManager::kMarkedConservative, static_cast<uint32_t>(size));
    markRange(object, size & ~size_t{7}, false);
}

void GC::scanRootRange(const GCWorkItem& item) {
    auto* root = reinterpret_cast<GCRoot*>(item.c);
    root->markStackItem = nullptr;
    size_t size = item.b;
    if (size > kScanChunk) {
        root->markStackItem = m_markStack.push(GCWorkItem{item.kind, item.a + kScanChunk, size - kScanChunk, item.c});
        if (root->markStackItem == nullptr) {
            m_overflow = true;
            m_overflowSeen = true;
        }
        size = kScanChunk;
    }
    m_policy.countMarked(GCPolicyManager::kMarkedConservative, static_cast<uint32_t>(size));
    markRange(reinterpret_cast<const void*>(item.a), size, false);
}

void GC::scanWorkItem(const GCWorkItem& item) {
    switch (item.kind) {
    case GCWorkItem::kExactContinuation: {
        auto* traced = static_cast<GCTraceableObject*>(reinterpret_cast<GCFinalizedObject*>(item.a));
        GCWorkItem* again = m_markStack.push(GCWorkItem{GCWorkItem::kExactContinuation, item.a, item.b + 1, 0});
        bool more = traced->gcTrace(this, item.b);
        if (again == nullptr) {
            if (more) {
                // The rest is found again by the overflow recovery, which rescans marked objects.
                m_overflow = true;
                m_overflowSeen = true;
            }
        } else if (!more) {
            GCMarkStack::clearItem(again);
        }
        break;
    }
    case GCWorkItem::kStackRange:
    case GCWorkItem::kLargeRange: {
        size_t size = item.b;
        if (size > kScanChunk) {
            pushWork(GCWorkItem{item.kind, item.a + kScanChunk, size - kScanChunk, item.c});
            size = kScanChunk;
        }
        m_policy.countMarked(GCPolicyManager::kMarkedConservative, static_cast<uint32_t>(size));
        markRange(reinterpret_cast<const void*>(item.a), size, item.kind == GCWorkItem::kStackRange);
        break;
    }
    case GCWorkItem::kLargeProtector:
        GCLargeAlloc::headerOf(reinterpret_cast<const void*>(item.a))->protectedFlag = 0;
        break;
    default: break;
    }
}

bool GC::drainSome(uint32_t maxItems, uint64_t deadline) {
    ++m_markerCount;
    ++m_drainDepth;
    uint32_t done = 0;
    bool more = true;
    while (done < maxItems) {
        GCWorkItem* slot = m_markStack.peek();
        if (slot == nullptr) {
            transferBarrierStack();
            slot = m_markStack.peek();
            if (slot == nullptr) {
                more = false;
                break;
            }
        }
        GCWorkItem item;
        if (slot->kind == GCWorkItem::kRootRange) {
            // Roots clear their items in place under the roots lock when they are destroyed.
            std::lock_guard<std::mutex> guard(m_rootsLock);
            GCWorkItem copy = *slot;
            m_markStack.pop(item);
            if (copy.kind == GCWorkItem::kRootRange) {
                scanRootRange(copy);
            }
        } else {
            m_markStack.pop(item);
            if (item.kind == GCWorkItem::kObject) {
                if (item.a != 0) {
                    scanObject(reinterpret_cast<const void*>(item.a));
                }
            } else {
                scanWorkItem(item);
            }
        }
        ++done;
        if (done % kSliceBatch == 0 && Platform::performanceCounter() >= deadline) {
            break;
        }
    }
    --m_drainDepth;
    --m_markerCount;
    return more;
}

void GC::drain() { drainSome(UINT32_MAX, UINT64_MAX); }

void GC::markAllRoots(bool deep, int pass) {
    if (pass == 0) {
        markItem(m_emptyWeakRef);
    }
    {
        std::lock_guard<std::mutex> guard(m_rootsLock);
        ++m_markerCount;
        for (GCRoot* root = m_roots; root != nullptr; root = root->next) {
            if (root->isExact()) {
                root->trace(this, 0);
                continue;
            }
            if ((root->isStackMemory() ? 1 : 0) != pass || root->start() == nullptr) {
                continue;
            }
            size_t size = root->size();
            if (size > kScanChunk) {
                auto start = reinterpret_cast<uintptr_t>(root->start());
                GCWorkItem* item = m_markStack.push(GCWorkItem{GCWorkItem::kRootRange, start + kScanChunk,
                                                               size - kScanChunk, reinterpret_cast<uintptr_t>(root)});
                if (item == nullptr) {
                    m_overflow = true;
                    m_overflowSeen = true;
                } else {
                    if (root->markStackItem != nullptr) {
                        GCMarkStack::clearItem(root->markStackItem);
                    }
                    root->markStackItem = item;
                }
                size = kScanChunk;
            }
            m_policy.countMarked(GCPolicyManager::kMarkedConservative, static_cast<uint32_t>(size));
            markRange(root->start(), size, false);
        }
        --m_markerCount;
    }
    // Drained with the roots lock released: root ranges on the stack take it themselves.
    if (deep) {
        drain();
    }
}

void GC::scanStackCallback(void* stackTop, void* self) {
    auto* gc = static_cast<GC*>(self);
    auto top = reinterpret_cast<uintptr_t>(stackTop);
    auto base = reinterpret_cast<uintptr_t>(Platform::threadStackBase());
    if (gc->pushWork(GCWorkItem{GCWorkItem::kStackRange, top, base - top, 0})) {
        gc->drain();
    }
}

void GC::markRootsAndStack(bool scanStack) {
    markAllRoots(false, 1);
    if (scanStack) {
        Platform::callWithRegistersSaved(&GC::scanStackCallback, this);
    } else {
        drain();
    }
}

void GC::recoverFromOverflow() {
    markAllRoots(true, 0);
    static constexpr int kPointerKinds[] = {1, 3, 4};
    for (int kind : kPointerKinds) {
        for (GCSizeClassAllocator& allocator : m_allocators[kind]) {
            allocator.forEachBlock([&](GCBlockHeader* block) {
                for (uint32_t i = 0; i < allocator.itemsPerBlock(); ++i) {
                    const char* item = block->items + size_t{i} * block->size;
                    uint8_t mark = *GCSizeClassAllocator::markByteOf(block, item);
                    if ((mark & kFreeItem) == kMark) {
                        scanObject(item);
                        drain();
                    }
                }
            });
        }
    }
    for (GCLargeAlloc& allocator : m_large) {
        allocator.forEachObject([&](GCLargeBlockHeader* header) {
            if ((header->flags & kFreeItem) == kMark && header->containsPointers) {
                scanObject(GCLargeAlloc::objectOf(header));
                drain();
            }
        });
    }
}

void GC::trapWrite(const void* container) {
    uint8_t* mark = markByte(container);
    if (m_sweeping) {
        *mark = static_cast<uint8_t>((*mark | kMark) & ~kQueued);
        return;
    }
    GCWorkItem item{GCWorkItem::kObject, reinterpret_cast<uintptr_t>(container), 0, 0};
    if (m_barrierStack.push(item) == nullptr && m_markStack.push(item) == nullptr) {
        *mark &= static_cast<uint8_t>(~kQueued);
        m_overflow = true;
        m_overflowSeen = true;
    }
}

void GC::flipAndTrap(const void* container) {
    uint8_t* mark = markByte(container);
    if ((*mark & kFreeItem) != kMark) {
        return;
    }
    *mark ^= kFreeItem;
    trapWrite(container);
}

const void* GC::containerOf(const void* slot) const { return findBeginning(slot); }

void GC::writeBarrier(void* container, void** slot, const void* value) {
    if (m_marking && container != nullptr) {
        flipAndTrap(container);
    }
    *slot = const_cast<void*>(value);
}

void GC::writeBarrierSlotWhileMarking(void** slot, const void* value) {
    GC* gc = GetGC(value);
    if (gc->m_pageMap.kindOf(slot) == kPageSmallBlock) {
        // Nearly every slot is a field of a small object: its container and mark byte come
        // straight from the block, and a container not marked yet (one made during this cycle)
        // needs nothing.
        auto* block = reinterpret_cast<GCBlockHeader*>(reinterpret_cast<uintptr_t>(slot) & ~(kGCBlockSize - 1));
        if (reinterpret_cast<char*>(slot) >= block->items) {
            const char* container = block->items + block->itemIndex(slot) * block->size;
            uint8_t* mark = GCSizeClassAllocator::markByteOf(block, container);
            if ((*mark & kFreeItem) == kMark) {
                *mark ^= kFreeItem;
                gc->trapWrite(container);
            }
        }
    } else if (const void* container = gc->containerOf(slot)) {
        gc->flipAndTrap(container);
    }
    *slot = const_cast<void*>(value);
}

void GC::writeBarrierInterior(const void* address) {
    if (!m_marking) {
        return;
    }
    if (const void* container = findBeginning(address)) {
        flipAndTrap(container);
    }
}

namespace {
RCObject* countedAt(const void* value) {
    auto word = reinterpret_cast<uintptr_t>(value);
    return word > 7 ? reinterpret_cast<RCObject*>(word & ~uintptr_t{7}) : nullptr;
}
}  // namespace

void GC::writeBarrierRC(void* container, void** slot, const void* value) {
    if (m_marking && container != nullptr) {
        flipAndTrap(container);
    }
    RCObject* old = countedAt(*slot);
    *slot = const_cast<void*>(value);
    if (RCObject* fresh = countedAt(value)) {
        fresh->incrementRef();
    }
    if (old != nullptr) {
        old->decrementRef();
    }
}

void GC::writeBarrierRCSlot(void** slot, const void* value) {
    if (reinterpret_cast<uintptr_t>(value) >= 8) {
        GC* gc = GetGC(value);
        if (gc->m_marking) {
            if (const void* container = gc->containerOf(slot)) {
                gc->flipAndTrap(container);
            }
        }
    }
    RCObject* old = countedAt(*slot);
    *slot = const_cast<void*>(value);
    if (RCObject* fresh = countedAt(value)) {
        fresh->incrementRef();
    }
    if (old != nullptr) {
        old->decrementRef();
    }
}

void GC::clearRCSlot(void** slot) {
    RCObject* old = countedAt(*slot);
    *slot = nullptr;
    if (old != nullptr) {
        old->decrementRef();
    }
}

void GC::movePointers(void* object, size_t destinationOffset, size_t sourceOffset, size_t words, bool zeroVacated) {
    if (destinationOffset == sourceOffset || words == 0) {
        return;
    }
    if (m_marking && GCBlockHeaderBase::of(object)->containsPointers &&
        GCBlockHeaderBase::of(object)->size > kScanChunk) {
        flipAndTrap(object);
    }
    char* base = static_cast<char*>(object);
    std::memmove(base + destinationOffset, base + sourceOffset, words * sizeof(void*));
    if (zeroVacated) {
        size_t gap =
            destinationOffset > sourceOffset ? destinationOffset - sourceOffset : sourceOffset - destinationOffset;
        size_t bytes = std::min(gap, words * sizeof(void*));
        char* start =
            destinationOffset < sourceOffset ? base + destinationOffset + words * sizeof(void*) : base + sourceOffset;
        std::memset(start, 0, bytes);
    }
}

void GC::reversePointers(void* object, size_t offset, size_t words) {
    if (object == nullptr || words < 2) {
        return;
    }
    if (m_marking && GCBlockHeaderBase::of(object)->containsPointers &&
        GCBlockHeaderBase::of(object)->size > kScanChunk) {
        flipAndTrap(object);
    }
    auto** first = reinterpret_cast<void**>(static_cast<char*>(object) + offset);
    std::reverse(first, first + words);
}

GCWeakRef* GC::getWeakRef(const void* object) {
    if (PointerHashTable::Entry* entry = m_weakRefs.find(object)) {
        return static_cast<GCWeakRef*>(entry->value);
    }
    if (m_sweeping && (*markByte(object) & kMark) == 0) {
        return m_emptyWeakRef;
    }
    auto* weak = static_cast<GCWeakRef*>(alloc(sizeof(GCWeakRef), 0, 0));
    weak->m_referent = const_cast<void*>(object);
    m_weakRefs.insert(object, weak);
    *markByte(object) |= kHasWeakRef;
    auto* base = GCBlockHeaderBase::of(object);
    if (base->bitsShift != kGCLargeBitsShift) {
        static_cast<GCBlockHeader*>(base)->listFlags |= GCBlockHeader::kHadWeakRef;
    }
    return weak;
}

void* GCWeakRef::getWhileSweeping() {
    if (m_referent != nullptr) {
        GC* gc = GC::GetGC(m_referent);
        uint8_t* mark = gc->markByte(m_referent);
        if (gc->m_sweeping && gc->m_presweep && (*mark & kMark) == 0 && (*mark & kQueued) == 0) {
            gc->pushQueued(m_referent, mark);
        }
    }
    return m_referent;
}

void GC::removeFromHashtable(const void* object, bool allowRehash) {
    PointerHashTable::Entry* entry = m_weakRefs.find(object);
    if (entry == nullptr) {
        return;
    }
    auto* weak = static_cast<GCWeakRef*>(entry->value);
    m_weakRefs.markDeleted(entry);
    if (weak != nullptr) {
        weak->m_referent = nullptr;
    }
    *markByte(object) &= static_cast<uint8_t>(~kHasWeakRef);
    if (allowRehash && (m_weakRefs.used() - m_weakRefs.deleted()) * kWeakTableShrinkFactor < m_weakRefs.capacity()) {
        m_weakRefs.resize(true);
    }
}

void GC::clearDeadWeakRefs() {
    PointerHashTable::Entry* entries = m_weakRefs.entries();
    for (uint32_t i = 0; i < m_weakRefs.capacity(); ++i) {
        PointerHashTable::Entry& entry = entries[i];
        if (entry.key <= PointerHashTable::kDeleted) {
            continue;
        }
        auto* object = reinterpret_cast<void*>(entry.key);
        auto* weak = static_cast<GCWeakRef*>(entry.value);
        if ((*markByte(object) & kMark) == 0) {
            m_weakRefs.markDeleted(&entry);
            if (weak != nullptr) {
                weak->m_referent = nullptr;
            }
            *markByte(object) &= static_cast<uint8_t>(~kHasWeakRef);
        } else if (weak != nullptr) {
            *markByte(weak) = static_cast<uint8_t>((*markByte(weak) | kMark) & ~kQueued);
        }
    }
    uint32_t live = m_weakRefs.used() - m_weakRefs.deleted();
    if (live * kWeakTableShrinkFactor < m_weakRefs.capacity() && m_heap->status() != MemoryStatus::Abort) {
        m_weakRefs.resize(true);
    }
}

void GC::abandonObject(void* object) {
    uint8_t* mark = markByte(object);
    size_t size = GCBlockHeaderBase::of(object)->bitsShift == kGCLargeBitsShift ? GCLargeAlloc::headerOf(object)->size
                                                                                : GCBlockHeaderBase::of(object)->size;
    size_t keep = (*mark & (kFinalizable | kExactlyTraced)) != 0 ? sizeof(void*) : 1;
    std::memset(static_cast<char*>(object) + keep, 0, size - keep);
    *mark &= static_cast<uint8_t>(~kFinalizable);
    if ((*mark & kHasWeakRef) != 0) {
        removeFromHashtable(object, true);
    }
}

void GC::pushEmptyBlock(GCBlockHeader* block, GCSizeClassAllocator*) {
    block->nextList = m_emptyBlocks;
    m_emptyBlocks = block;
}

void GC::pushDeadLarge(GCLargeBlockHeader* header) {
    header->next = m_deadLarge;
    m_deadLarge = header;
}

void GC::releaseSweptBlocks() {
    while (m_emptyBlocks != nullptr) {
        GCBlockHeader* block = m_emptyBlocks;
        m_emptyBlocks = block->nextList;
        static_cast<GCSizeClassAllocator*>(block->alloc)->releaseEmpty(block);
    }
    while (m_deadLarge != nullptr) {
        GCLargeBlockHeader* header = m_deadLarge;
        m_deadLarge = header->next;
        static_cast<GCLargeAlloc*>(header->alloc)->release(header);
    }
}

void GC::clearAllMarks() {
    for (auto& kind : m_allocators) {
        for (GCSizeClassAllocator& allocator : kind) {
            allocator.clearMarks();
        }
    }
    for (GCLargeAlloc& allocator : m_large) {
        allocator.clearMarks();
    }
}

void GC::finalizeAll() {
    clearDeadWeakRefs();
    for (auto& kind : m_allocators) {
        for (GCSizeClassAllocator& allocator : kind) {
            allocator.finalize();
        }
    }
    for (GCLargeAlloc& allocator : m_large) {
        allocator.finalize();
    }
    m_epoch ^= 1;
    for (auto& kind : m_allocators) {
        for (GCSizeClassAllocator& allocator : kind) {
            allocator.finalized = false;
        }
    }
}

void GC::sweep() {
    if (m_heap->config().memStats) {
        GCHeap::log("[mem] sweep-start\n");
    }
    TelemetrySpan span(m_telemetry, ".gc.Sweep");
    size_t pagesBefore = m_heap->pagesInUseLocked();
    m_sweeping = true;
    m_zct.beginSweep();
    ++m_sweeps;
    m_presweep = true;
    forEachCallback([](GCCallback* callback) { callback->presweep(); });
    m_presweep = false;
    drain();
    while (m_overflow) {
        m_overflow = false;
        recoverFromOverflow();
        drain();
    }
    finalizeAll();
    releaseSweptBlocks();
    if (m_heap->config().eagerSweep) {
        sweepPendingBlocks();
    }
    m_heap->decommitFreePages();
    m_marking = false;
    m_sweeping = false;
    m_zct.endSweep();
    forEachCallback([](GCCallback* callback) { callback->postsweep(); });
    if (m_heap->config().memStats) {
        size_t pagesAfter = m_heap->pagesInUseLocked();
        size_t reclaimed = pagesBefore > pagesAfter ? pagesBefore - pagesAfter : 0;
        double millis = static_cast<double>(Platform::performanceCounter() - m_finalMarkStart) * 1e3 /
                        static_cast<double>(Platform::performanceFrequency());
        double seconds = static_cast<double>(Platform::performanceCounter() - m_createdAt) /
                         static_cast<double>(Platform::performanceFrequency());
        GCHeap::log("[mem] sweep(%d) reclaimed %d whole pages (%d kb) in %.2f millis (%.4f s)\n",
                    static_cast<int>(m_sweeps), static_cast<int>(reclaimed), static_cast<int>(reclaimed * 4), millis,
                    seconds);
    }
}

}  // namespace zvm
