#include "core/TrackedObjectList.h"

TrackedObject::TrackedObject(TrackedObjectList* list) { Link(list); }

void TrackedObject::Link(TrackedObjectList* list) {
    if (list == nullptr || m_owner != nullptr) return;
    m_next = list->m_head;
    if (list->m_head != nullptr)
        list->m_head->m_prev = this;
    else
        list->m_tail = this;
    list->m_head = this;
    m_owner = list;
}

TrackedObject::~TrackedObject() { Unlink(); }

void TrackedObject::Unlink() {
    if (m_owner == nullptr) return;
    if (m_next != nullptr)
        m_next->m_prev = m_prev;
    else
        m_owner->m_tail = m_prev;
    if (m_prev != nullptr)
        m_prev->m_next = m_next;
    else
        m_owner->m_head = m_next;
    m_owner = nullptr;
    m_prev = m_next = nullptr;
}

TrackedObjectList::~TrackedObjectList() {
    while (m_head != nullptr) {
        TrackedObject* object = m_head;
        // An object that names another list is corrupt here: take it off this list by hand.
        if (object->m_owner != this) {
            m_head = object->m_next;
            if (m_head == nullptr) m_tail = nullptr;
            object->m_prev = object->m_next = nullptr;
            continue;
        }
        object->Unlink();
    }
}

void TrackedObjectList::CallOnAll() {
    for (TrackedObject* object = m_head; object != nullptr;) {
        TrackedObject* next = object->m_next;
        object->Apply();
        object = next;
    }
}

bool TrackedObjectList::AllTrue() {
    for (TrackedObject* object = m_head; object != nullptr; object = object->m_next)
        if (!object->Test()) return false;
    return true;
}

int64_t TrackedObjectList::SumAll() {
    int64_t sum = 0;
    for (TrackedObject* object = m_head; object != nullptr; object = object->m_next) sum += object->Count();
    return sum;
}
