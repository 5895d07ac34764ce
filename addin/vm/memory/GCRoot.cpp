#include "vm/memory/GCRoot.h"

#include "vm/memory/FixedMalloc.h"
#include "vm/memory/GC.h"

namespace zvm {

GCRoot::GCRoot(GC* gc, const void* start, size_t size, uint64_t flags)
    : m_gc(gc), m_start(start), m_sizeField((size & ~kFlagMask) | flags) {
    m_gc->addRoot(this);
}

GCRoot::GCRoot(GC* gc, const void* start, size_t size) : GCRoot(gc, start, size, 0) {}

GCRoot::GCRoot(GC* gc) : GCRoot(gc, nullptr, 0, 0) {
    const void* start = nullptr;
    size_t size = 0;
    FixedMalloc* slice = FixedMalloc::GetFixedMalloc(FixedMalloc::kObjectSlice);
    if (slice != nullptr && slice->findBeginningAndSize(this, start, size)) {
        set(start, size);
    }
}

GCRoot::GCRoot(GC* gc, GCExactRoot) : GCRoot(gc, nullptr, 0, kExact) {}

GCRoot::~GCRoot() {
    if (m_gc != nullptr) {
        m_gc->removeRoot(this);
    }
    m_start = nullptr;
    m_sizeField &= kFlagMask;
    m_gc = nullptr;
}

void GCRoot::clearMarkStackItem() {
    std::lock_guard<std::mutex> guard(m_gc->rootsLock());
    if (markStackItem != nullptr) {
        GCMarkStack::clearItem(markStackItem);
        markStackItem = nullptr;
    }
}

void GCRoot::set(const void* start, size_t size) {
    clearMarkStackItem();
    std::lock_guard<std::mutex> guard(m_gc->rootsLock());
    m_start = start;
    m_sizeField = (size & ~kFlagMask) | (m_sizeField & kFlagMask);
}

StackMemory::StackMemory(GC* gc, const void* start, size_t size) : GCRoot(gc, start, size, kStackMemory) {}

GCCallback::GCCallback(GC* gc) : m_gc(gc) { m_gc->addCallback(this); }

GCCallback::~GCCallback() { m_gc->removeCallback(this); }

}  // namespace zvm
