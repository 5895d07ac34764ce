#include "vm/memory/GCRoot.h"

#include "vm/memory/FixedMalloc.h"
#include "vm/memory/GC.h"

namespace zvm {

GCRoot::GCRoot(GC* gc, const void* start, size_t size, uint64_t flags)
    : gc_(gc), start_(start), sizeField_((size & ~kFlagMask) | flags) {
    gc_->addRoot(this);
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
    if (gc_ != nullptr) {
        gc_->removeRoot(this);
    }
    start_ = nullptr;
    sizeField_ &= kFlagMask;
    gc_ = nullptr;
}

void GCRoot::clearMarkStackItem() {
    std::lock_guard<std::mutex> guard(gc_->rootsLock());
    if (markStackItem != nullptr) {
        GCMarkStack::clearItem(markStackItem);
        markStackItem = nullptr;
    }
}

void GCRoot::set(const void* start, size_t size) {
    clearMarkStackItem();
    std::lock_guard<std::mutex> guard(gc_->rootsLock());
    start_ = start;
    sizeField_ = (size & ~kFlagMask) | (sizeField_ & kFlagMask);
}

StackMemory::StackMemory(GC* gc, const void* start, size_t size) : GCRoot(gc, start, size, kStackMemory) {}

GCCallback::GCCallback(GC* gc) : gc_(gc) { gc_->addCallback(this); }

GCCallback::~GCCallback() { gc_->removeCallback(this); }

}  // namespace zvm
