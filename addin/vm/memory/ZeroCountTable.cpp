#include "vm/memory/ZeroCountTable.h"

#include "vm/memory/AsanPoison.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCRoot.h"
#include "vm/memory/RCObject.h"
#include "vm/memory/VMPlatform.h"

#include <vector>

namespace zvm {

void ZeroCountTable::init(GC* gc, bool enabled) {
    gc_ = gc;
    enabled_ = enabled;
    blockCount_ = 0;
    count_ = 0;
}

void ZeroCountTable::destroy() {
    for (uint32_t i = 0; i < blockCount_; ++i) {
        gc_->heap()->partition(GCHeap::kCollectorBookkeeping).free(blocks_[i], false);
        blocks_[i] = nullptr;
    }
    blockCount_ = 0;
    count_ = 0;
}

bool ZeroCountTable::ensureRoom() {
    if (count_ < blockCount_ * kEntriesPerBlock) {
        return true;
    }
    if (!reaping_ && !reapedForRoom_ && count_ != 0) {
        reapedForRoom_ = true;
        reap(true);
        if (count_ < blockCount_ * kEntriesPerBlock) {
            return true;
        }
    }
    if (blockCount_ == kMaxBlocks) {
        return false;
    }
    void* block = gc_->heap()->partition(GCHeap::kCollectorBookkeeping)
                      .alloc(1, HeapPartition::kExpand | HeapPartition::kZero | HeapPartition::kCanFail, 1);
    if (block == nullptr) {
        return false;
    }
    blocks_[blockCount_++] = static_cast<RCObject**>(block);
    reapedForRoom_ = false;
    return true;
}

void ZeroCountTable::add(RCObject* object) {
    if (!enabled_) {
        return;
    }
    // Dead objects are reclaimed by the running sweep and must not enter the table.
    if (gc_->isSweeping() && (*gc_->markByte(object) & kMark) == 0) {
        return;
    }
    if (!ensureRoom()) {
        return;
    }
    uint32_t w = object->composite & RCObject::kEnterMask;
    if (reaping_) {
        w |= object->composite & RCObject::kPinned;
    }
    uint32_t index = count_++;
    entry(index) = object;
    object->composite = w | (index << RCObject::kIndexShift) | RCObject::kInZCT;
}

void ZeroCountTable::remove(RCObject* object) {
    uint32_t index = object->zctIndex();
    if (index < count_ && entry(index) == object) {
        entry(index) = nullptr;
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

void ZeroCountTable::reap(bool scanStack) {
    if (gc_->isSweeping() || reaping_ || count_ == 0) {
        return;
    }
    reaping_ = true;
    TelemetrySpan span(gc_->telemetry(), ".gc.Reap");
    gc_->policy().signal(GCPolicyManager::kStartReap);
    if (scanStack) {
        Platform::callWithRegistersSaved(&ZeroCountTable::pinFromStack, this);
    }
    gc_->forEachAllocaRange([this](const char* start, const char* end) { pinRange(start, end); });
    gc_->forEachCallback([](GCCallback* callback) { callback->prereap(); });
    std::vector<RCObject*> pinned;
    while (count_ > 0) {
        RCObject* object = entry(--count_);
        entry(count_) = nullptr;
        if (object == nullptr) {
            continue;
        }
        if ((object->composite & RCObject::kPinned) != 0) {
            object->composite &= ~(RCObject::kPinned | RCObject::kInZCT | RCObject::kIndexMask);
            pinned.push_back(object);
            continue;
        }
        object->composite &= RCObject::kRemoveMask;
        gc_->forEachCallback([object](GCCallback* callback) { callback->prereap(object); });
        object->~RCObject();
        gc_->free(object);
    }
    reaping_ = false;
    for (RCObject* object : pinned) {
        add(object);
    }
    gc_->forEachCallback([](GCCallback* callback) { callback->postreap(); });
    gc_->policy().signal(GCPolicyManager::kEndReap);
}

void ZeroCountTable::reset() {
    sweepMode_ = false;
    reaping_ = false;
}

}  // namespace zvm
