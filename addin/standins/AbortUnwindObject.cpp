#include "standins/AbortUnwindObject.h"

#include "standins/GCHeap.h"
#include "standins/HeapEnterFrame.h"
#include "platform/PlayerTrace.h"

namespace {

// Holds are recorded only on a thread that entered the heap.
HeapEnterFrame* RecordingFrame() {
    return GCHeap::GetGCHeap() != nullptr ? HeapEnterFrame::Current() : nullptr;
}

}  // namespace

AbortUnwindObject::~AbortUnwindObject() {
    if (m_holdCount != 0) {
        ZORVEL_ASSERT_FAILED();
        while (m_holdCount > 0) DropHold();
    }
}

void AbortUnwindObject::Unwind() {
    while (m_holdCount > 0) {
        DropHold();
        Unlock();
    }
}

void AbortUnwindObject::Acquire() {
    Lock();
    if (HeapEnterFrame* frame = RecordingFrame()) {
        if (++m_holdCount == 1) frame->addAbortUnwindObject(this);
    }
}

void AbortUnwindObject::Release() {
    if (m_holdCount > 0 && RecordingFrame() != nullptr) DropHold();
    Unlock();
}

void AbortUnwindObject::DropHold() {
    if (m_holdCount == 0) return;
    if (--m_holdCount == 0) {
        if (HeapEnterFrame* frame = RecordingFrame()) frame->removeAbortUnwindObject(this);
    }
}
