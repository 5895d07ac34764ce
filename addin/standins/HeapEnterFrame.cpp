#include "standins/HeapEnterFrame.h"

#include "standins/AbortUnwindObject.h"

namespace {
thread_local HeapEnterFrame* t_current = nullptr;
}

HeapEnterFrame::HeapEnterFrame() : m_outer(t_current) { t_current = this; }

HeapEnterFrame::~HeapEnterFrame() { t_current = m_outer; }

HeapEnterFrame* HeapEnterFrame::Current() { return t_current; }

void HeapEnterFrame::addAbortUnwindObject(AbortUnwindObject* object) {
    object->m_prev = nullptr;
    object->m_next = m_head;
    if (m_head != nullptr) m_head->m_prev = object;
    m_head = object;
}

void HeapEnterFrame::removeAbortUnwindObject(AbortUnwindObject* object) {
    if (!contains(object)) return;
    if (object->m_prev != nullptr) object->m_prev->m_next = object->m_next;
    else m_head = object->m_next;
    if (object->m_next != nullptr) object->m_next->m_prev = object->m_prev;
    object->m_prev = object->m_next = nullptr;
}

bool HeapEnterFrame::contains(const AbortUnwindObject* object) const {
    for (const AbortUnwindObject* o = m_head; o != nullptr; o = o->m_next) {
        if (o == object) return true;
    }
    return false;
}

int HeapEnterFrame::objectCount() const {
    int count = 0;
    for (const AbortUnwindObject* o = m_head; o != nullptr; o = o->m_next) ++count;
    return count;
}

void HeapEnterFrame::UnwindAll() {
    // Unwind unlinks each object as its last hold goes.
    while (m_head != nullptr) {
        AbortUnwindObject* object = m_head;
        object->Unwind();
        if (m_head == object) removeAbortUnwindObject(object);
    }
}
