#include "core/AsyncTarget.h"

#include "core/CorePlayer.h"

AsyncTarget::AsyncTarget(CorePlayer* player) : m_player(player), m_hasPlayer(player != nullptr) {
    AsyncTargetList::Instance().Add(this);
}

AsyncTarget::~AsyncTarget() { AsyncTargetList::Instance().Remove(this); }

void AsyncTarget::Delete() {
    m_deleted = true;
    OnDelete();
}

void AsyncTarget::PostMessage(AsyncMessage* message, CorePlayer* player) {
    if (message == nullptr) return;
    if (m_deleted) {
        message->Release();
        return;
    }
    message->m_targetId = m_id;
    message->m_next = nullptr;
    CorePlayer* into = player != nullptr ? player : m_player;
    if (into == nullptr) {
        message->Release();
        return;
    }
    into->AppendAsyncMessage(message);
}

AsyncTargetList& AsyncTargetList::Instance() {
    static AsyncTargetList* list = new AsyncTargetList;
    return *list;
}

AsyncTarget* AsyncTargetList::Find(uint64_t id) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (AsyncTarget* t = m_head; t != nullptr; t = t->m_next)
        if (t->m_id == id) return t->m_deleted ? nullptr : t;
    return nullptr;
}

void AsyncTargetList::Add(AsyncTarget* target) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    target->m_id = ++m_counter;
    target->m_next = m_head;
    m_head = target;
}

void AsyncTargetList::Remove(AsyncTarget* target) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (AsyncTarget** link = &m_head; *link != nullptr; link = &(*link)->m_next)
        if (*link == target) {
            *link = target->m_next;
            return;
        }
}
