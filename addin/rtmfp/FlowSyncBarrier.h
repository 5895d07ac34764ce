#pragma once

#include "rtmfp/RecvFlow.h"
#include "rtmfp/SortedSet.h"

// Holds receive flows at a common synchronisation point: each flow that reaches the point with an
// ID waits (in hold order) until as many flows as the point's count have reached the same ID.
class FlowSyncBarrier : public RtmfpObject {
public:
    FlowSyncBarrier() = default;
    ~FlowSyncBarrier() override;

    bool hold(RecvFlow* flow, uint64_t id, uint32_t count);
    int32_t waiting() const { return m_entries.count(); }

private:
    U64Map m_entries;
};
