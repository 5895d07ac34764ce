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
    m_gc = gc;
    m_enabled = enabled;
    m_blockTable =
        static_cast<Entry**>(bookkeeping(gc).alloc(kBlockTablePages, HeapPartition::kExpand | HeapPartition::kZero));
    auto* block = static_cast<Entry*>(bookkeeping(gc).alloc(1, HeapPartition::kExpand));
    m_blockTable[0] = block;
    m_blockCursor = 1;
    m_start = m_top = block;
    // Without counting every add takes the slow path, which then does nothing.
    m_limit = enabled ? block + kEntriesPerBlock : block;
    m_count = 0;
    m_allowance = 0;
}

void ZeroCountTable::destroy() {
    if (m_blockTable == nullptr) {
        return;
    }
    while (m_blockCursor > 0) {
        recycle(m_blockTable[--m_blockCursor]);
    }
    freeSpareBlocks();
    bookkeeping(m_gc).free(m_blockTable, false);
    m_blockTable = nullptr;
    m_start = m_top = m_limit = nullptr;
    m_count = 0;
}

void ZeroCountTable::enter(RCObject* object, Entry* slot, uint32_t index) {
    *slot = object;
    uint32_t w = object->composite & RCObject::kEnterMask;
    if (m_reaping) {
        w |= object->composite & RCObject::kPinned;
    }
    object->composite = w | (index << RCObject::kIndexShift) | RCObject::kInZCT;
}

ZeroCountTable::Entry* ZeroCountTable::takeBlock() {
    if (m_recycled != nullptr) {
        Entry* block = m_recycled;
        m_recycled = reinterpret_cast<Entry*>(block[0]);
        block[0] = nullptr;
        return block;
    }
    return static_cast<Entry*>(bookkeeping(m_gc).alloc(1, HeapPartition::kExpand | HeapPartition::kCanFail));
}

void ZeroCountTable::recycle(Entry* block) {
    block[0] = reinterpret_cast<RCObject*>(m_recycled);
    m_recycled = block;
}

uint32_t ZeroCountTable::recycledBlocks() const {
    uint32_t n = 0;
    for (Entry* block = m_recycled; block != nullptr; block = reinterpret_cast<Entry*>(block[0])) {
        ++n;
    }
    return n;
}

void ZeroCountTable::freeSpareBlocks() {
    while (m_recycled != nullptr) {
        Entry* block = m_recycled;
        m_recycled = reinterpret_cast<Entry*>(block[0]);
        bookkeeping(m_gc).free(block, false);
    }
}

// Appends a block to the table and makes it the current segment of the mode in force.
bool ZeroCountTable::grow() {
    Segment& segment = m_sweep;
    uint32_t count = m_sweepMode ? segment.count : m_count;
    if (count + kEntriesPerBlock > kMaxEntries || m_blockCursor == kMaxBlocks) {
        return false;
    }
    Entry* block = takeBlock();
    if (block == nullptr) {
        return false;
    }
    m_blockTable[m_blockCursor++] = block;
    if (m_allowance > 0) {
        --m_allowance;
    }
    if (m_sweepMode) {
        segment.start = segment.top = block;
        segment.limit = block + kEntriesPerBlock;
    } else {
        m_start = m_top = block;
        m_limit = block + kEntriesPerBlock;
    }
    return true;
}

void ZeroCountTable::addSlow(RCObject* object) {
    for (;;) {
        if (!m_enabled) {
            return;
        }
        // Dead objects are reclaimed by the running sweep and must not enter the table.
        if (m_gc->isSweeping() && (*m_gc->markByte(object) & kMark) == 0) {
            return;
        }
        if (m_sweepMode) {
            if (m_sweep.top < m_sweep.limit) {
                enter(object, m_sweep.top++, m_sweep.count++);
                return;
            }
        } else if (m_top < m_limit) {
            enter(object, m_top++, m_count++);
            return;
        }
        if (!m_reaping && m_allowance == 0) {
            reap(true);
            m_allowance = 1;
            bool room = m_sweepMode ? m_sweep.top < m_sweep.limit : m_top < m_limit;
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
    Entry* page = m_pinnedFirst;
    for (uint32_t k = index / kEntriesPerBlock; k > 0 && page != nullptr; --k) {
        page = reinterpret_cast<Entry*>(page[0]);
    }
    return page == nullptr ? nullptr : page + index % kEntriesPerBlock;
}

void ZeroCountTable::remove(RCObject* object) {
    uint32_t index = object->zctIndex();
    uint32_t count = m_sweepMode ? m_sweep.count : m_count;
    Entry* slot = index < count ? &m_blockTable[index / kEntriesPerBlock][index % kEntriesPerBlock] : nullptr;
    if (slot != nullptr && *slot == object) {
        *slot = nullptr;
    } else if (m_reaping && index < m_pinnedCount) {
        // Pinned during the reap under way: its index is that of the pinned list.
        slot = pinnedSlot(index);
        if (slot != nullptr && *slot == object) {
            *slot = nullptr;
        }
    }
    object->composite &= RCObject::kRemoveMask;
}

ZVM_NO_ASAN ZVM_NO_TSAN void ZeroCountTable::pinRange(const void* start, const void* end) {
    for (auto* word = static_cast<const uintptr_t*>(start); word < static_cast<const uintptr_t*>(end); ++word) {
        uintptr_t value = *word & ~uintptr_t{7};
        if (!m_gc->pageMap().inRange(value)) {
            continue;
        }
        const void* object = m_gc->findBeginning(reinterpret_cast<const void*>(value));
        if (object == nullptr || !GCBlockHeaderBase::of(object)->rcObject || !m_gc->isAllocated(object)) {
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
    recycle(m_blockTable[--m_blockCursor]);
    m_start = m_blockTable[m_blockCursor - 1];
    m_top = m_limit = m_start + kEntriesPerBlock;
}

// Appends a pinned object to the pinned list; the first entry of each of its pages links the
// pages and counts as an entry.
bool ZeroCountTable::pin(RCObject* object) {
    if (m_pinnedTop == m_pinnedLimit) {
        Entry* page = m_pinnedPages < kMaxBlocks ? takeBlock() : nullptr;
        if (page == nullptr) {
            return false;
        }
        page[0] = nullptr;
        if (m_pinnedLast != nullptr) {
            m_pinnedLast[0] = reinterpret_cast<RCObject*>(page);
        } else {
            m_pinnedFirst = page;
        }
        m_pinnedLast = page;
        ++m_pinnedPages;
        m_pinnedTop = page + 1;
        m_pinnedLimit = page + kEntriesPerBlock;
        ++m_pinnedCount;
    }
    uint32_t index = m_pinnedCount++;
    *m_pinnedTop++ = object;
    object->composite =
        (object->composite & RCObject::kEnterMask) | (index << RCObject::kIndexShift) | RCObject::kInZCT;
    return true;
}

// The pinned list becomes the table: its pages, link words cleared, in order.
void ZeroCountTable::adopt(Entry* pinnedFirst) {
    while (m_blockCursor > 0) {
        recycle(m_blockTable[--m_blockCursor]);
    }
    for (Entry* page = pinnedFirst; page != nullptr;) {
        Entry* next = reinterpret_cast<Entry*>(page[0]);
        page[0] = nullptr;
        m_blockTable[m_blockCursor++] = page;
        page = next;
    }
    m_start = m_pinnedLast;
    m_top = m_pinnedTop;
    m_limit = m_pinnedLimit;
    m_count = m_pinnedCount;
}

void ZeroCountTable::reap(bool scanStack) {
    if (m_gc->isSweeping() || m_reaping || m_count == 0) {
        return;
    }
    m_reaping = true;
    TelemetrySpan span(m_gc->telemetry(), ".gc.Reap");
    m_gc->policy().signal(GCPolicyManager::kStartReap);
    uint64_t started = Platform::performanceCounter();
    uint64_t blocksBefore = m_gc->policy().blocksOwned();
    if (scanStack) {
        Platform::callWithRegistersSaved(&ZeroCountTable::pinFromStack, this);
    }
    m_gc->forEachAllocaRange([this](const char* start, const char* end) { pinRange(start, end); });
    m_gc->forEachCallback([](GCCallback* callback) { callback->prereap(); });
    m_pinnedTop = m_pinnedLimit = m_pinnedFirst = m_pinnedLast = nullptr;
    m_pinnedCount = m_pinnedPages = 0;
    uint32_t objects = 0;
    uint64_t bytes = 0;
    while (m_count > 0) {
        if (m_top == m_start) {
            popBlock();
        }
        RCObject* object = *--m_top;
        --m_count;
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
        m_gc->forEachCallback([object](GCCallback* callback) { callback->prereap(object); });
        ++objects;
        bytes += GCBlockHeaderBase::of(object)->size;
        // Objects whose counts reach zero in this destructor are added at the top and popped in
        // this same loop.
        object->~RCObject();
        m_gc->free(object);
    }
    Entry* pinned = m_pinnedFirst;
    if (pinned != nullptr) {
        adopt(pinned);
    }
    m_pinnedTop = m_pinnedLimit = m_pinnedFirst = m_pinnedLast = nullptr;
    m_pinnedCount = m_pinnedPages = 0;
    m_gc->forEachCallback([](GCCallback* callback) { callback->postreap(); });
    if (objects != 0 && m_gc->heap()->config().memStats) {
        uint64_t now = Platform::performanceCounter();
        uint64_t after = m_gc->policy().blocksOwned();
        auto pages = static_cast<unsigned>(blocksBefore > after ? blocksBefore - after : 0);
        double frequency = static_cast<double>(Platform::performanceFrequency());
        GCHeap::log("[mem] DRC reaped %u objects (%u kb) freeing %u pages (%u kb) in %.2f millis (%.4f s)\n", objects,
                    static_cast<unsigned>(bytes / kKilobyte), pages, pages * 4,
                    static_cast<double>(now - started) * 1e3 / frequency,
                    static_cast<double>(now - m_gc->createdAt()) / frequency);
    }
    m_reaping = false;
    m_gc->policy().signal(GCPolicyManager::kEndReap);
}

void ZeroCountTable::beginSweep() {
    m_sweepMode = true;
    m_sweep = Segment{m_start, m_top, m_limit, m_count};
    // Every add now fails the fast path and goes through the slow one.
    m_top = m_limit;
}

void ZeroCountTable::endSweep() {
    m_start = m_sweep.start;
    m_top = m_sweep.top;
    m_limit = m_sweep.limit;
    m_count = m_sweep.count;
    m_sweepMode = false;
}

void ZeroCountTable::reset() {
    if (m_sweepMode) {
        endSweep();
    }
    // Objects of an unfinished pinned list leave the table: their indices name no table entry.
    for (Entry* page = m_pinnedFirst; page != nullptr;) {
        Entry* next = reinterpret_cast<Entry*>(page[0]);
        Entry* end = page == m_pinnedLast ? m_pinnedTop : page + kEntriesPerBlock;
        for (Entry* slot = page + 1; slot < end; ++slot) {
            if (*slot != nullptr) {
                (*slot)->composite &= RCObject::kRemoveMask;
            }
        }
        recycle(page);
        page = next;
    }
    m_pinnedTop = m_pinnedLimit = m_pinnedFirst = m_pinnedLast = nullptr;
    m_pinnedCount = m_pinnedPages = 0;
    m_reaping = false;
}

}  // namespace zvm
