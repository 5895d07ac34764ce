#include "vm/memory/ZeroCountTable.h"

#include "vm/memory/AsanPoison.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCRoot.h"
#include "vm/memory/RCObject.h"
#include "vm/memory/VMPlatform.h"

namespace zvm {
namespace {
constexpr size_t kBlockTablePages = ZeroCountTable::kMaxBlocks * sizeof(void*) / GCHeap::kPageSize;
constexpr uint32_t kKilobyte = 1024;

HeapPartition& bookkeeping(GC* gc) { return gc->heap()->partition(GCHeap::kCollectorBookkeeping); }
}  // namespace

void ZeroCountTable::init(GC* gc, bool enabled) {
    gc_ = gc;
    enabled_ = enabled;
    blockTable_ = static_cast<Entry**>(bookkeeping(gc).alloc(kBlockTablePages, HeapPartition::kExpand | HeapPartition::kZero));
    auto* block = static_cast<Entry*>(bookkeeping(gc).alloc(1, HeapPartition::kExpand));
    blockTable_[0] = block;
    blockCursor_ = 1;
    start_ = top_ = block;
    // Without counting every add takes the slow path, which then does nothing.
    limit_ = enabled ? block + kEntriesPerBlock : block;
    count_ = 0;
    allowance_ = 0;
}

void ZeroCountTable::destroy() {
    if (blockTable_ == nullptr) {
        return;
    }
    while (blockCursor_ > 0) {
        recycle(blockTable_[--blockCursor_]);
    }
    freeSpareBlocks();
    bookkeeping(gc_).free(blockTable_, false);
    blockTable_ = nullptr;
    start_ = top_ = limit_ = nullptr;
    count_ = 0;
}

void ZeroCountTable::enter(RCObject* object, Entry* slot, uint32_t index) {
    *slot = object;
    uint32_t w = object->composite & RCObject::kEnterMask;
    if (reaping_) {
        w |= object->composite & RCObject::kPinned;
    }
    object->composite = w | (index << RCObject::kIndexShift) | RCObject::kInZCT;
}

ZeroCountTable::Entry* ZeroCountTable::takeBlock() {
    if (recycled_ != nullptr) {
        Entry* block = recycled_;
        recycled_ = reinterpret_cast<Entry*>(block[0]);
        block[0] = nullptr;
        return block;
    }
    return static_cast<Entry*>(bookkeeping(gc_).alloc(1, HeapPartition::kExpand | HeapPartition::kCanFail));
}

void ZeroCountTable::recycle(Entry* block) {
    block[0] = reinterpret_cast<RCObject*>(recycled_);
    recycled_ = block;
}

uint32_t ZeroCountTable::recycledBlocks() const {
    uint32_t n = 0;
    for (Entry* block = recycled_; block != nullptr; block = reinterpret_cast<Entry*>(block[0])) {
        ++n;
    }
    return n;
}

void ZeroCountTable::freeSpareBlocks() {
    while (recycled_ != nullptr) {
        Entry* block = recycled_;
        recycled_ = reinterpret_cast<Entry*>(block[0]);
        bookkeeping(gc_).free(block, false);
    }
}

// Appends a block to the table and makes it the current segment of the mode in force.
bool ZeroCountTable::grow() {
    Segment& segment = sweep_;
    uint32_t count = sweepMode_ ? segment.count : count_;
    if (count + kEntriesPerBlock > kMaxEntries || blockCursor_ == kMaxBlocks) {
        return false;
    }
    Entry* block = takeBlock();
    if (block == nullptr) {
        return false;
    }
    blockTable_[blockCursor_++] = block;
    if (allowance_ > 0) {
        --allowance_;
    }
    if (sweepMode_) {
        segment.start = segment.top = block;
        segment.limit = block + kEntriesPerBlock;
    } else {
        start_ = top_ = block;
        limit_ = block + kEntriesPerBlock;
    }
    return true;
}

void ZeroCountTable::addSlow(RCObject* object) {
    for (;;) {
        if (!enabled_) {
            return;
        }
        // Dead objects are reclaimed by the running sweep and must not enter the table.
        if (gc_->isSweeping() && (*gc_->markByte(object) & kMark) == 0) {
            return;
        }
        if (sweepMode_) {
            if (sweep_.top < sweep_.limit) {
                enter(object, sweep_.top++, sweep_.count++);
                return;
            }
        } else if (top_ < limit_) {
            enter(object, top_++, count_++);
            return;
        }
        if (!reaping_ && allowance_ == 0) {
            reap(true);
            allowance_ = 1;
            bool room = sweepMode_ ? sweep_.top < sweep_.limit : top_ < limit_;
            if (room) {
                continue;
            }
        }
        if (!grow()) {
            // The object stays out with a count of zero; mark/sweep reclaims it.
            return;
        }
    }
}

ZeroCountTable::Entry* ZeroCountTable::pinnedSlot(uint32_t index) const {
    Entry* page = pinnedFirst_;
    for (uint32_t k = index / kEntriesPerBlock; k > 0 && page != nullptr; --k) {
        page = reinterpret_cast<Entry*>(page[0]);
    }
    return page == nullptr ? nullptr : page + index % kEntriesPerBlock;
}

void ZeroCountTable::remove(RCObject* object) {
    uint32_t index = object->zctIndex();
    uint32_t count = sweepMode_ ? sweep_.count : count_;
    Entry* slot = index < count ? &blockTable_[index / kEntriesPerBlock][index % kEntriesPerBlock] : nullptr;
    if (slot != nullptr && *slot == object) {
        *slot = nullptr;
    } else if (reaping_ && index < pinnedCount_) {
        // Pinned during the reap under way: its index is that of the pinned list.
        slot = pinnedSlot(index);
        if (slot != nullptr && *slot == object) {
            *slot = nullptr;
        }
    }
    object->composite &= RCObject::kRemoveMask;
}

ZVM_NO_ASAN void ZeroCountTable::pinRange(const void* start, const void* end) {
    for (auto* word = static_cast<const uintptr_t*>(start); word < static_cast<const uintptr_t*>(end); ++word) {
        uintptr_t value = *word & ~uintptr_t{7};
        if (!gc_->pageMap().inRange(value)) {
            continue;
        }
        const void* object = gc_->findBeginning(reinterpret_cast<const void*>(value));
        if (object == nullptr || !GCBlockHeaderBase::of(object)->rcObject || !gc_->isAllocated(object)) {
            continue;
        }
        auto* rc = static_cast<RCObject*>(static_cast<GCTraceableObject*>(const_cast<void*>(object)));
        if (rc->composite != 0) {
            rc->composite |= RCObject::kPinned;
        }
    }
}

void ZeroCountTable::pinFromStack(void* stackTop, void* self) {
    static_cast<ZeroCountTable*>(self)->pinRange(stackTop, Platform::threadStackBase());
}

// The current block is exhausted: it goes to the recycled list and popping continues at the end
// of the block below it.
void ZeroCountTable::popBlock() {
    recycle(blockTable_[--blockCursor_]);
    start_ = blockTable_[blockCursor_ - 1];
    top_ = limit_ = start_ + kEntriesPerBlock;
}

// Appends a pinned object to the pinned list; the first entry of each of its pages links the
// pages and counts as an entry.
bool ZeroCountTable::pin(RCObject* object) {
    if (pinnedTop_ == pinnedLimit_) {
        Entry* page = pinnedPages_ < kMaxBlocks ? takeBlock() : nullptr;
        if (page == nullptr) {
            return false;
        }
        page[0] = nullptr;
        if (pinnedLast_ != nullptr) {
            pinnedLast_[0] = reinterpret_cast<RCObject*>(page);
        } else {
            pinnedFirst_ = page;
        }
        pinnedLast_ = page;
        ++pinnedPages_;
        pinnedTop_ = page + 1;
        pinnedLimit_ = page + kEntriesPerBlock;
        ++pinnedCount_;
    }
    uint32_t index = pinnedCount_++;
    *pinnedTop_++ = object;
    object->composite = (object->composite & RCObject::kEnterMask) | (index << RCObject::kIndexShift) | RCObject::kInZCT;
    return true;
}

// The pinned list becomes the table: its pages, link words cleared, in order.
void ZeroCountTable::adopt(Entry* pinnedFirst) {
    while (blockCursor_ > 0) {
        recycle(blockTable_[--blockCursor_]);
    }
    for (Entry* page = pinnedFirst; page != nullptr;) {
        Entry* next = reinterpret_cast<Entry*>(page[0]);
        page[0] = nullptr;
        blockTable_[blockCursor_++] = page;
        page = next;
    }
    start_ = pinnedLast_;
    top_ = pinnedTop_;
    limit_ = pinnedLimit_;
    count_ = pinnedCount_;
}

void ZeroCountTable::reap(bool scanStack) {
    if (gc_->isSweeping() || reaping_ || count_ == 0) {
        return;
    }
    reaping_ = true;
    TelemetrySpan span(gc_->telemetry(), ".gc.Reap");
    gc_->policy().signal(GCPolicyManager::kStartReap);
    uint64_t started = Platform::performanceCounter();
    uint64_t blocksBefore = gc_->policy().blocksOwned();
    if (scanStack) {
        Platform::callWithRegistersSaved(&ZeroCountTable::pinFromStack, this);
    }
    gc_->forEachAllocaRange([this](const char* start, const char* end) { pinRange(start, end); });
    gc_->forEachCallback([](GCCallback* callback) { callback->prereap(); });
    pinnedTop_ = pinnedLimit_ = pinnedFirst_ = pinnedLast_ = nullptr;
    pinnedCount_ = pinnedPages_ = 0;
    uint32_t objects = 0;
    uint64_t bytes = 0;
    while (count_ > 0) {
        if (top_ == start_) {
            popBlock();
        }
        RCObject* object = *--top_;
        --count_;
        if (object == nullptr) {
            continue;
        }
        if ((object->composite & RCObject::kPinned) != 0) {
            if (!pin(object)) {
                object->composite &= RCObject::kRemoveMask;
            }
            continue;
        }
        object->composite &= RCObject::kRemoveMask;
        gc_->forEachCallback([object](GCCallback* callback) { callback->prereap(object); });
        ++objects;
        bytes += GCBlockHeaderBase::of(object)->size;
        // Objects whose counts reach zero in this destructor are added at the top and popped in
        // this same loop.
        object->~RCObject();
        gc_->free(object);
    }
    Entry* pinned = pinnedFirst_;
    if (pinned != nullptr) {
        adopt(pinned);
    }
    pinnedTop_ = pinnedLimit_ = pinnedFirst_ = pinnedLast_ = nullptr;
    pinnedCount_ = pinnedPages_ = 0;
    gc_->forEachCallback([](GCCallback* callback) { callback->postreap(); });
    if (objects != 0 && gc_->heap()->config().memStats) {
        uint64_t now = Platform::performanceCounter();
        uint64_t after = gc_->policy().blocksOwned();
        auto pages = static_cast<unsigned>(blocksBefore > after ? blocksBefore - after : 0);
        double frequency = static_cast<double>(Platform::performanceFrequency());
        GCHeap::log("[mem] DRC reaped %u objects (%u kb) freeing %u pages (%u kb) in %.2f millis (%.4f s)\n", objects,
                    static_cast<unsigned>(bytes / kKilobyte), pages, pages * 4,
                    static_cast<double>(now - started) * 1e3 / frequency,
                    static_cast<double>(now - gc_->createdAt()) / frequency);
    }
    reaping_ = false;
    gc_->policy().signal(GCPolicyManager::kEndReap);
}

void ZeroCountTable::beginSweep() {
    sweepMode_ = true;
    sweep_ = Segment{start_, top_, limit_, count_};
    // Every add now fails the fast path and goes through the slow one.
    top_ = limit_;
}

void ZeroCountTable::endSweep() {
    start_ = sweep_.start;
    top_ = sweep_.top;
    limit_ = sweep_.limit;
    count_ = sweep_.count;
    sweepMode_ = false;
}

void ZeroCountTable::reset() {
    if (sweepMode_) {
        endSweep();
    }
    // Objects of an unfinished pinned list leave the table: their indices name no table entry.
    for (Entry* page = pinnedFirst_; page != nullptr;) {
        Entry* next = reinterpret_cast<Entry*>(page[0]);
        Entry* end = page == pinnedLast_ ? pinnedTop_ : page + kEntriesPerBlock;
        for (Entry* slot = page + 1; slot < end; ++slot) {
            if (*slot != nullptr) {
                (*slot)->composite &= RCObject::kRemoveMask;
            }
        }
        recycle(page);
        page = next;
    }
    pinnedTop_ = pinnedLimit_ = pinnedFirst_ = pinnedLast_ = nullptr;
    pinnedCount_ = pinnedPages_ = 0;
    reaping_ = false;
}

}  // namespace zvm
