#include "rtmfp/SessionSendQueue.h"

#include "rtmfp/Instance.h"

SessionSendQueue::SessionSendQueue(Instance* instance, int32_t interfaceId, int32_t kind)
    : m_instance(instance), m_interfaceId(interfaceId), m_kind(kind) {
    for (int32_t p = 0; p < kPriorities; ++p) {
        m_lists[p] = new RtmfpList(RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny);
        m_sets[p] = new SortedSet(objectLess, pointerEquals, nullptr, nullptr, true);
    }
}

SessionSendQueue::~SessionSendQueue() {
    for (int32_t p = 0; p < kPriorities; ++p) {
        m_sets[p]->release();
        m_lists[p]->release();
    }
}

bool SessionSendQueue::enqueue(SessionBase* session, int32_t priority) {
    if (session == nullptr || priority < 0 || priority >= kPriorities) return false;
    if (!m_sets[priority]->contains(session)) {
        const int32_t index = m_lists[priority]->appendItem(session);
        if (index < 0) return false;
        if (!m_sets[priority]->add(session)) {
            m_lists[priority]->remove(index);
            return false;
        }
    }
    m_instance->host()->wantWrite(m_interfaceId);
    return true;
}

void SessionSendQueue::removeHead(int32_t priority) {
    m_sets[priority]->removeIdentical(m_lists[priority]->first());
    m_lists[priority]->removeFirst();
}

bool SessionSendQueue::isEmpty() const {
    for (int32_t p = 0; p < kPriorities; ++p) {
        if (m_lists[p]->count() > 0) return false;
    }
    return true;
}

int32_t SessionSendQueue::service() {
    for (int32_t p = kPriorities - 1; p >= 0; --p) {
        while (m_lists[p]->count() > 0) {
            auto* session = static_cast<SessionBase*>(m_lists[p]->first());
            session->retain();
            const int32_t result = session->fillPacket(m_interfaceId, p);
            // The session may have left the queue (or closed) meanwhile.
            const bool stillHead = m_lists[p]->first() == session;
            session->release();
            if (result == 2) return 2;
            if (stillHead) removeHead(p);
            if (result == 1) {
                for (int32_t q = p; q >= 0; --q) {
                    if (m_lists[q]->count() > 0) return 2;
                }
                return 1;
            }
        }
    }
    return 0;
}
