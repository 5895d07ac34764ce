#pragma once

#include "rtmfp/SessionBase.h"
#include "rtmfp/SortedSet.h"

// Which session of an interface fills the next packet: eight priority queues of sessions that
// have something to send, highest first.
class SessionSendQueue : public RtmfpObject {
public:
    static constexpr int32_t kPriorities = 8;

    SessionSendQueue(Instance* instance, int32_t interfaceId, int32_t kind);
    ~SessionSendQueue() override;

    bool enqueue(SessionBase* session, int32_t priority);
    // 0 nothing sent, 1 a session could not fill its packet and none waits, 2 a packet was
    // produced or sessions still wait.
    int32_t service();
    int32_t kind() const { return m_kind; }
    void setInterfaceId(int32_t id) { m_interfaceId = id; }
    bool isEmpty() const;

private:
    void removeHead(int32_t priority);

    Instance* m_instance;
    int32_t m_interfaceId;
    int32_t m_kind;
    RtmfpList* m_lists[kPriorities];
    SortedSet* m_sets[kPriorities];
};
