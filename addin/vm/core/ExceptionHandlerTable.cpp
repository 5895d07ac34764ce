#include "vm/core/ExceptionHandlerTable.h"

#include <algorithm>
#include <new>

#include "vm/memory/GC.h"

ExceptionHandlerTable* ExceptionHandlerTable::create(zvm::GC* gc, int32_t count) {
    if (count < 0) zvm::GCHeap::signalObjectTooLarge();
    void* memory = gc->allocExtra(sizeof(ExceptionHandlerTable), sizeof(ExceptionHandler) * static_cast<size_t>(count),
                                  zvm::kGCZero | zvm::kGCContainsPointers | zvm::kGCFinalize | zvm::kGCExactTrace);
    return ::new (memory) ExceptionHandlerTable(count);
}

void ExceptionHandlerTable::setHandler(int32_t i, Traits* type, Traits* scopeTraits, int32_t target, int32_t from,
                                       int32_t to) {
    zvm::GC* gc = zvm::GC::GetGC(this);
    ExceptionHandler& h = handlers()[i];
    gc->writeBarrier(this, reinterpret_cast<void**>(&h.type), type);
    gc->writeBarrier(this, reinterpret_cast<void**>(&h.scopeTraits), scopeTraits);
    h.target = target;
    h.from = from;
    h.to = to;
}

// In steps of a bounded number of handlers, so a long table does not stall a mark slice.
bool ExceptionHandlerTable::gcTrace(zvm::GC* gc, size_t cursor) {
    if (cursor == 0) zvm::GCTraceableObject::gcTrace(gc, cursor);
    const int64_t first = static_cast<int64_t>(cursor) * kHandlersPerTraceStep;
    const int64_t end = std::min<int64_t>(m_count, first + kHandlersPerTraceStep);
    for (int64_t i = first; i < end; ++i) {
        gc->markItem(handlers()[i].type);
        gc->markItem(handlers()[i].scopeTraits);
    }
    return end < m_count;
}
