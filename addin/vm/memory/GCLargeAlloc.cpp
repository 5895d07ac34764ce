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
    m_gc = gc;
    m_heapPartition = heapPartition;
}

void* GCLargeAlloc::alloc(size_t size, int flags) {
    if (size + kLargeHeaderSlack >= kTooLarge) {
        GCHeap::signalObjectTooLarge();
    }
    size_t bytes = (size + kGCLargeHeader + kGCBlockSize - 1) & ~(kGCBlockSize - 1);
    m_gc->m_policy.budget -= static_cast<int32_t>(bytes - kGCLargeHeader);
    if (m_gc->m_policy.budget < 0) {
        m_gc->collectionWork();
    }
    bool zero = (flags & (kGCZero | kGCContainsPointers)) != 0;
    auto* header = static_cast<GCLargeBlockHeader*>(
        m_gc->allocBlock(bytes / kGCBlockSize, m_heapPartition, kPageLargeFirst, zero, (flags & kGCCanFail) != 0));
    if (header == nullptr) {
        return nullptr;
    }
    header->kind = 0;
    header->bitsShift = kGCLargeBitsShift;
    header->containsPointers = (flags & kGCContainsPointers) != 0;
    header->rcObject = (flags & kGCReferenceCounted) != 0;
    header->size = static_cast<uint32_t>(bytes - kGCLargeHeader);
    header->gc = m_gc;
    header->alloc = this;
    header->next = m_first;
    header->bits = &header->flags;
    header->flags = static_cast<uint8_t>(flags & (kFinalizable | kExactlyTraced));
    if (m_gc->isSweeping() && !finalizing) {
        header->flags |= kMark;
    }
    header->protectedFlag = 0;
    m_first = header;
    m_allocatedBytes += header->size;
    m_totalAllocated += header->size;
    return objectOf(header);
}

void GCLargeAlloc::unlink(GCLargeBlockHeader* header) {
    for (GCLargeBlockHeader** link = &m_first; *link != nullptr; link = &(*link)->next) {
        if (*link == header) {
            *link = header->next;
            return;
        }
    }
}

void GCLargeAlloc::free(void* object) {
    GCLargeBlockHeader* header = headerOf(object);
    if (m_gc->isMarking() && (m_gc->isSweeping() || (header->flags & kQueued) != 0 || header->protectedFlag != 0)) {
        header->flags |= kFreedExplicitly;
        m_gc->abandonObject(object);
        return;
    }
    m_gc->m_policy.budget += static_cast<int32_t>(header->size);
    if ((header->flags & kHasWeakRef) != 0) {
        m_gc->removeFromHashtable(object, true);
    }
    header->flags |= kFreedExplicitly;
    unlink(header);
    m_allocatedBytes -= header->size;
    release(header);
}

void GCLargeAlloc::release(GCLargeBlockHeader* header) {
    size_t pages = (header->size + kGCLargeHeader) / kGCBlockSize;
    m_gc->freeBlock(header, pages, m_heapPartition);
}

void GCLargeAlloc::finalize() {
    finalizing = true;
    for (GCLargeBlockHeader* header = m_first; header != nullptr;) {
        GCLargeBlockHeader* next = header->next;
        if ((header->flags & kMark) != 0) {
            header->flags &= static_cast<uint8_t>(~kFreeItem);
        } else {
            unlink(header);
            if ((header->flags & kFinalizable) != 0) {
                header->flags &= static_cast<uint8_t>(~kFinalizable);
                static_cast<GCFinalizedObject*>(objectOf(header))->~GCFinalizedObject();
            }
            m_allocatedBytes -= header->size;
            m_gc->pushDeadLarge(header);
        }
        header = next;
    }
    finalizing = false;
}

void GCLargeAlloc::clearMarks() {
    for (GCLargeBlockHeader* header = m_first; header != nullptr; header = header->next) {
        header->flags &= static_cast<uint8_t>(~kFreeItem);
    }
}

}  // namespace zvm
