#include "vm/memory/GCLargeAlloc.h"

#include "vm/memory/AsanPoison.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCObject.h"

namespace zvm {
namespace {
constexpr uint64_t kTooLarge = uint64_t{1} << 32;
constexpr size_t kLargeHeaderSlack = 4144;
}  // namespace

void GCLargeAlloc::init(GC* gc, int heapPartition) {
    gc_ = gc;
    heapPartition_ = heapPartition;
}

void* GCLargeAlloc::alloc(size_t size, int flags) {
    if (size + kLargeHeaderSlack >= kTooLarge) {
        GCHeap::signalObjectTooLarge();
    }
    size_t bytes = (size + kGCLargeHeader + kGCBlockSize - 1) & ~(kGCBlockSize - 1);
    gc_->policy_.budget -= static_cast<int32_t>(bytes - kGCLargeHeader);
    if (gc_->policy_.budget < 0) {
        gc_->collectionWork();
    }
    bool zero = (flags & (kGCZero | kGCContainsPointers)) != 0;
    auto* header = static_cast<GCLargeBlockHeader*>(
        gc_->allocBlock(bytes / kGCBlockSize, heapPartition_, kPageLargeFirst, zero, (flags & kGCCanFail) != 0));
    if (header == nullptr) {
        return nullptr;
    }
    header->kind = 0;
    header->bitsShift = kGCLargeBitsShift;
    header->containsPointers = (flags & kGCContainsPointers) != 0;
    header->rcObject = (flags & kGCReferenceCounted) != 0;
    header->size = static_cast<uint32_t>(bytes - kGCLargeHeader);
    header->gc = gc_;
    header->alloc = this;
    header->next = first_;
    header->bits = &header->flags;
    header->flags = static_cast<uint8_t>(flags & (kFinalizable | kExactlyTraced));
    if (gc_->isSweeping() && !finalizing) {
        header->flags |= kMark;
    }
    header->protectedFlag = 0;
    first_ = header;
    allocatedBytes_ += header->size;
    totalAllocated_ += header->size;
    return objectOf(header);
}

void GCLargeAlloc::unlink(GCLargeBlockHeader* header) {
    for (GCLargeBlockHeader** link = &first_; *link != nullptr; link = &(*link)->next) {
        if (*link == header) {
            *link = header->next;
            return;
        }
    }
}

void GCLargeAlloc::free(void* object) {
    GCLargeBlockHeader* header = headerOf(object);
    if (gc_->isMarking() && (gc_->isSweeping() || (header->flags & kQueued) != 0 || header->protectedFlag != 0)) {
        header->flags |= kFreedExplicitly;
        gc_->abandonObject(object);
        return;
    }
    gc_->policy_.budget += static_cast<int32_t>(header->size);
    if ((header->flags & kHasWeakRef) != 0) {
        gc_->removeFromHashtable(object, true);
    }
    header->flags |= kFreedExplicitly;
    unlink(header);
    allocatedBytes_ -= header->size;
    release(header);
}

void GCLargeAlloc::release(GCLargeBlockHeader* header) {
    size_t pages = (header->size + kGCLargeHeader) / kGCBlockSize;
    gc_->freeBlock(header, pages, heapPartition_);
}

void GCLargeAlloc::finalize() {
    finalizing = true;
    for (GCLargeBlockHeader* header = first_; header != nullptr;) {
        GCLargeBlockHeader* next = header->next;
        if ((header->flags & kMark) != 0) {
            header->flags &= static_cast<uint8_t>(~kFreeItem);
        } else {
            unlink(header);
            if ((header->flags & kFinalizable) != 0) {
                header->flags &= static_cast<uint8_t>(~kFinalizable);
                static_cast<GCFinalizedObject*>(objectOf(header))->~GCFinalizedObject();
            }
            allocatedBytes_ -= header->size;
            gc_->pushDeadLarge(header);
        }
        header = next;
    }
    finalizing = false;
}

void GCLargeAlloc::clearMarks() {
    for (GCLargeBlockHeader* header = first_; header != nullptr; header = header->next) {
        header->flags &= static_cast<uint8_t>(~kFreeItem);
    }
}

}  // namespace zvm
