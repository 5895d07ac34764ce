#pragma once

#include "rtmfp/RtmfpBuffer.h"
#include "rtmfp/SendDeadline.h"

class SendFlow;

// One queued fragment of a send flow; while in flight it is also an entry of its session's
// outstanding queue.
class SendFragment : public RtmfpObject {
public:
    SendFragment(SendFlow* flow, const void* bytes, uint32_t length, uint64_t sequence, uint8_t flags,
                 SendDeadline* deadline, uint32_t now);
    ~SendFragment() override;

    // Marks the whole message abandoned.
    void abandonMessage() { m_deadline->abandon(); }
    bool isAbandoned(uint32_t now);
    bool isInFlight() const { return m_outstandingIndex > 0; }
    void noteTransmission(uint32_t now, uint64_t packet);

    // Weights for summed lists.
    static uint32_t fragmentPayloadSize(void* fragment);
    static uint32_t chunkSizeEstimate(void* fragment);

    RtmfpBuffer m_payload;
    uint64_t m_sequence;
    SendFlow* m_flow;  // not counted: the flow outlives its queue
    uint64_t m_packet = 0;
    int32_t m_nackCount = 0;
    uint32_t m_transmissions = 0;
    uint32_t m_writtenSize = 0;
    uint32_t m_dataSize = 0;  // payload bytes counted in flight by the last transmission
    int32_t m_outstandingIndex = -1;
    SendDeadline* m_deadline;
    uint32_t m_queueTime;
    uint32_t m_firstTransmission;
    uint8_t m_flags;
    bool m_lossNoted = false;
};
