#pragma once

#include "rtmfp/Flow.h"
#include "rtmfp/FlowMetadata.h"
#include "rtmfp/RangeSet.h"
#include "rtmfp/RtmfpBuffer.h"
#include "rtmfp/SummedList.h"
#include "rtmfp/Timer.h"

class SendFlow;

// One received fragment; runs of consecutive fragments know their ends.
class RecvFragment : public RtmfpObject {
public:
    RecvFragment(const uint8_t* bytes, uint32_t length, uint64_t sequence, uint8_t flags)
        : m_payload(bytes, length), m_sequence(sequence), m_flags(flags) {}
    static uint32_t payloadSize(void* fragment) { return static_cast<RecvFragment*>(fragment)->m_payload.length(); }

    static constexpr uint8_t kBegin = 1;
    static constexpr uint8_t kEnd = 2;
    static constexpr uint8_t kComplete = 4;
    static constexpr uint8_t kAbandoned = 8;

    RtmfpBuffer m_payload;
    uint64_t m_sequence;
    int32_t m_runFirst = 0;
    int32_t m_runLast = 0;
    uint64_t m_runLength = 0;
    uint8_t m_flags;
};

// The receiving side of a flow: received sequence numbers, reassembly, delivery in one of three
// orders, the free buffer it advertises, its acknowledgements and its rejection.
class RecvFlow : public Flow {
public:
    enum ReceiveOrder : int32_t { kSequence = 0, kNetwork = 1, kHold = 2 };
    // A flow may keep at most this many ranges of received numbers (then it is rejected).
    static constexpr int32_t kMaxRanges = 4096;

    RecvFlow(Session* session, uint64_t flowId, SendFlow* associated, FlowMetadata* metadata, bool codecOwned);
    ~RecvFlow() override;

    bool isOpen() const override { return (m_flags & kOpenFlag) != 0; }
    void close() override;
    double nominalRatio() const override { return 1.0; }
    void onSessionGone() override {}

    void offerToListener();
    bool accept(uint32_t capacity, void* userContext, int32_t order);
    bool setReceiveOrder(int32_t order);
    int32_t receiveOrder() const { return m_order; }
    const FlowMetadata* metadata() const { return m_metadata; }
    SendFlow* associatedSendFlow() const;
    uint64_t flowId() const { return m_flowId; }
    uint64_t cumulative() const { return m_cumulative; }
    uint32_t bufferedBytes() const { return m_fragments.total(); }
    uint64_t lastAdvertised() const { return m_lastAdvertised; }
    bool isComplete() const { return (m_flags & kCompleteFlag) != 0; }

    bool onUserData(const uint8_t* payload, uint32_t length, uint8_t flags, uint64_t sequence, uint64_t forward,
                    uint32_t now);
    bool writeAck();
    void onSessionClosing();
    void onDeliveryWorkItem();

private:
    static constexpr uint32_t kOpenFlag = 1;
    static constexpr uint32_t kClosingFlag = 2;
    static constexpr uint32_t kFinalFlag = 4;
    static constexpr uint32_t kCompleteFlag = 8;
    static constexpr uint32_t kNotAccepted = 16;
    static constexpr uint32_t kExceptionInAcks = 32;
    static constexpr uint32_t kCodecOwned = 64;
    static constexpr uint32_t kReported = 128;

    bool writeRangeAck();
    void advance(uint64_t forward);
    int32_t insert(const uint8_t* payload, uint32_t length, uint8_t flags, uint64_t sequence);
    void deliver();
    bool deliverRun(int32_t index);
    void removeRun(int32_t first, int32_t last);
    void finishIfDone();
    void complete();
    static void onCompleteTimer(Timer* timer, uint32_t now, void* flow);
    static void onExceptionTimer(Timer* timer, uint32_t now, void* flow);

    FlowMetadata* m_metadata;
    uint64_t m_flowId;
    uint64_t m_cumulative = 0;
    uint64_t m_final = 0;
    RangeSet m_receivedSet;
    SummedList m_fragments;
    uint32_t m_capacity = 0;
    uint64_t m_lastAdvertised = 0;
    uint64_t m_exceptionCode = 0;
    int32_t m_order = kSequence;
    SendFlow* m_associated;
    uint32_t m_flags = kNotAccepted;
    Timer* m_completeTimer = nullptr;
    Timer* m_exceptionTimer = nullptr;
    bool m_usesSession = true;
};
