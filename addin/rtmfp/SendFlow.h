#pragma once

#include "rtmfp/Flow.h"
#include "rtmfp/RtmfpBuffer.h"
#include "rtmfp/RtmfpSocketAddress.h"
#include "rtmfp/SendDeadline.h"
#include "rtmfp/SortedSet.h"
#include "rtmfp/SummedList.h"
#include "rtmfp/Timer.h"

class RecvFlow;
class SendFragment;

// The sending side of a flow: messages cut into fragments with consecutive sequence numbers,
// written into the session's packets, kept until acknowledged or abandoned, within the far
// end's receive window.
class SendFlow : public Flow {
public:
    static constexpr uint32_t kFragmentPayload = 1164;
    static constexpr uint32_t kLingerTime = 130000;

    enum Flag : uint32_t {
        kOpen = 1,
        kReportClose = 2,
        kLingering = 4,
        kExceptionReceived = 8,
        kWantWritable = 16,
        kWritablePending = 32,
    };

    SendFlow(Instance* instance, void* userContext, const RtmfpBuffer* farEpd, const RtmfpBuffer* options,
             uint32_t capacity, int32_t priority);
    ~SendFlow() override;

    bool isOpen() const override { return (m_flags & kOpen) != 0; }
    void close() override;
    double nominalRatio() const override;
    void onSessionGone() override;

    // Binding to a session.
    void openTo(const sockaddr* const* addresses, uint32_t count, uint32_t firstDelay, uint32_t step);
    void addCandidates(const RtmfpList* addresses, uint32_t firstDelay, uint32_t step);
    void onSessionChoice(Session* session, Session* alternative, const RtmfpBuffer* epd,
                         const RtmfpSocketAddress* address);
    void attachSession(Session* session);
    void onCandidateFailed(Session* session);
    void setFlowId(uint64_t id) { m_flowId = id; }
    uint64_t flowId() const { return m_flowId; }

    // Writing.
    bool write(const void* bytes, uint32_t length, const SendDeadline::Limits* limits);
    bool setReturnAssociation(const RecvFlow* flow);
    bool addMetadataOption(uint64_t type, const void* bytes, uint32_t length);
    bool isWritable() const;
    void requestWritableNotification();
    void notifyWritable();
    void enableCloseReport();
    void closeAndReport();
    void onException(uint64_t code);

    // The session's side.
    int32_t fill(uint32_t now);
    bool onAck(uint8_t type, uint64_t bufferBytes, uint64_t cumulative, const uint8_t* rest, const uint8_t* end,
               uint64_t* highest);
    void releaseInFlight(SendFragment* fragment);
    int32_t priority() const { return m_priority; }
    uint64_t bytesInFlight() const { return m_inFlight; }
    uint64_t farWindow() const { return m_farWindow; }
    uint64_t forwardSequence() const { return m_forward; }
    uint64_t nextSequence() const { return m_next; }
    uint32_t queuedBytes() const { return m_queue.total(); }
    int32_t queuedFragments() const { return m_queue.count(); }
    const SummedList& queue() const { return m_queue; }
    uint32_t flags() const { return m_flags; }
    uint32_t probeInterval() const { return m_probeInterval; }
    const RtmfpBuffer* options() const { return m_options; }

private:
    bool writeFragment(SendFragment* fragment, uint32_t now, bool next, bool continuation);
    void removeFragment(int32_t index, uint64_t* bytes, uint64_t* highest);
    void releaseCandidates();
    void maybeQueue();
    void ackOne(uint64_t sequence, uint64_t* bytes, uint32_t* removed, uint64_t* highest);
    void startProbe(uint32_t delay);
    static void onBufferProbeTimer(Timer* timer, uint32_t now, void* flow);
    static void onLingerTimer(Timer* timer, uint32_t now, void* flow);

    uint64_t m_flowId = 0;
    RtmfpBuffer* m_farEpd = nullptr;
    RtmfpBuffer* m_options = nullptr;
    SortedSet* m_addresses = nullptr;
    SortedSet m_candidates;
    Timer* m_probeTimer = nullptr;
    Timer* m_lingerTimer = nullptr;
    uint32_t m_probeInterval = 1000;
    uint32_t m_capacity;
    uint64_t m_farWindow = 65536;
    uint64_t m_inFlight = 0;
    int32_t m_priority;
    uint64_t m_next = 1;
    uint64_t m_forward = 0;
    SummedList m_queue;
    uint32_t m_flags = kOpen;
    bool m_attached = false;
};
