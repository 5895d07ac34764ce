#include "vm/memory/HeapEnterFrame.h"

#include "vm/memory/GCHeap.h"

namespace zvm {
namespace {
thread_local HeapEnterFrame* tCurrentFrame = nullptr;
}

HeapEnterFrame* HeapEnterFrame::current() { return tCurrentFrame; }

HeapEnterFrame::HeapEnterFrame() {
    previous = tCurrentFrame;
    if (previous != nullptr && !previous->suspended) {
        return;
    }
    if (previous != nullptr) {
        collector = previous->collector;
    }
    heap = GCHeap::instance();
    if (heap != nullptr) {
        ++heap->enterCount;
    }
    tCurrentFrame = this;
}

HeapEnterFrame::~HeapEnterFrame() {
    if (tCurrentFrame != this) {
        return;
    }
    GCHeap* entered = heap;
    heap = nullptr;
    if (entered != nullptr) {
        entered->leave();
    }
    std::lock_guard<std::mutex> instance(GCHeap::instanceLock());
    tCurrentFrame = previous;
    if (entered != nullptr && GCHeap::instance() == entered) {
        // The last thread out of an aborted heap tears it down unless a player still holds it or
        // a collector still lives in it (a pool thread can leave after its player let go but
        // before the player's collector is deleted). Lock order: the instance lock, then the heap's.
        if (--entered->enterCount == 0 && entered->status() == MemoryStatus::Abort && entered->abortNotified &&
            entered->holdCount == 0 && !entered->hasCollectors()) {
            GCHeap::destroyLocked();
        }
    }
}

void HeapEnterFrame::addAbortUnwindObject(AbortUnwindObject* object) {
    object->prev = nullptr;
    object->next = abortObjects;
    if (abortObjects != nullptr) {
        abortObjects->prev = object;
    }
    abortObjects = object;
}

void HeapEnterFrame::removeAbortUnwindObject(AbortUnwindObject* object) {
    if (abortObjects == object) {
        abortObjects = object->next;
    }
    if (object->prev != nullptr) {
        object->prev->next = object->next;
    }
    if (object->next != nullptr) {
        object->next->prev = object->prev;
    }
    object->next = object->prev = nullptr;
}

HeapSuspendScope::HeapSuspendScope() {
    if (GCHeap::instance() != nullptr && HeapEnterFrame::current() != nullptr) {
        m_frame = HeapEnterFrame::current();
        m_frame->suspended = true;
    }
}

HeapSuspendScope::~HeapSuspendScope() {
    if (m_frame != nullptr) {
        m_frame->suspended = false;
    }
    if (GCHeap* heap = GCHeap::instance(); heap != nullptr && heap->status() == MemoryStatus::Abort) {
        heap->abort();
    }
}

}  // namespace zvm
