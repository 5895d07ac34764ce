#pragma once

#include <cstdint>
#include <vector>

#include "rtmfp/GroupControlMessage.h"
#include "rtmfp/RangeSet.h"
#include "rtmfp/UInt256.h"

class Flow;
class GroupNeighbor;
class RecvFlow;
class RtmfpGroup;
class SendFlow;
class Certificate;
class Timer;

// A neighbour's request for one object, kept until this member answers it.
class ReplicationRequest : public RtmfpObject {
public:
    ReplicationRequest(GroupNeighbor* neighbor, uint64_t index);
    ~ReplicationRequest() override;
    GroupNeighbor* neighbor;  // retained
    uint64_t index;
    bool answered = false;
};

// This member's relationship with one other member of a group: the control flow and its hello,
// membership and keepalives, the routing flows, the posting flows, liveness and closing.
class GroupNeighbor : public RtmfpObject {
public:
    using Bytes = std::vector<uint8_t>;

    enum Flag : uint16_t {
        kEstablished = 0x01,
        kClosed = 0x02,
        kHelloSent = 0x04,
        kCompletionSent = 0x08,
        kOverloaded = 0x10,
        kNearest = 0x20,
    };

    static constexpr uint32_t kEstablishLimit = 120000;
    static constexpr uint64_t kKeepaliveSeconds = 90;
    static constexpr uint64_t kSettledSeconds = 45;
    static constexpr uint32_t kControlReceiveBuffer = 130048;
    static constexpr uint32_t kBulkReceiveBuffer = 0xfffc00;

    GroupNeighbor(RtmfpGroup* group, const Bytes& peerId);
    ~GroupNeighbor() override;

    const Bytes& peerId() const { return m_peerId; }
    const UInt256& groupAddress() const { return m_address; }
    uint16_t flags() const { return m_flags; }
    bool isEstablished() const { return (m_flags & kEstablished) != 0 && (m_flags & kClosed) == 0; }
    bool isClosed() const { return (m_flags & kClosed) != 0; }
    bool isNearest() const { return (m_flags & kNearest) != 0; }
    bool isOverloaded() const { return (m_flags & kOverloaded) != 0; }
    uint64_t establishedAt() const { return m_establishedAt; }
    SendFlow* controlFlow() const { return m_control; }
    RecvFlow* incomingControlFlow() const { return m_incomingControl; }
    // The certificate of the control flow's session, kept from the establishment so that the
    // neighbour's departure still names the peer after its flows have closed; null before.
    const Certificate* farCertificate() const { return m_farCertificate; }
    void keepFarCertificate();
    // Opened by this member toward addresses and not yet established: handshakes it started.
    bool isDialing() const { return !m_dialed.empty() && (m_flags & (kEstablished | kClosed)) == 0; }
    const std::vector<groupcontrol::Address>& dialedAddresses() const { return m_dialed; }
    uint32_t smoothedRtt() const;
    // Where the peer says it sees this member.
    bool observedAddress(groupcontrol::Address* out) const {
        if (m_haveObserved) *out = m_observed;
        return m_haveObserved;
    }

    bool openControlFlow(RecvFlow* incoming);
    bool attachIncomingControlFlow(RecvFlow* flow);
    void sendHello();
    bool tryEstablish(bool check);
    void onControlMessage(const uint8_t* bytes, uint32_t length);
    bool sendMembership(bool askForReply);
    void sendKeepalive();
    void closeIfSettled();
    void sendReceiveMode();

    bool sendRouted(const uint8_t* bytes, uint32_t length, const void* deadline);
    void adoptRoutingFlow(RecvFlow* flow);
    void onRoutingFlowClosed(RecvFlow* flow);
    // A routing flow of either direction failed: it is forgotten and the neighbour closes.
    void onRoutingFlowFailed(Flow* flow);
    void onRoutedMessage(const uint8_t* bytes, uint32_t length);

    // Posting.
    void acceptPostingControlFlow(RecvFlow* flow);
    void acceptPostingDataFlow(RecvFlow* flow);
    void onPostingControl(const uint8_t* bytes, uint32_t length);
    void onPostingData(const uint8_t* bytes, uint32_t length);
    void addPending(const Bytes& id);
    uint32_t flushAnnouncements();
    bool requestMessage(const Bytes& id);

    // Multicast streams: a flow announcing a stream waits here for its first message.
    static constexpr uint32_t kStreamReceiveBuffer = 130048;
    void acceptStreamFlow(RecvFlow* flow);
    void onStreamAnnouncement(RecvFlow* flow, const uint8_t* bytes, uint32_t length);
    void forgetStreamFlow(RecvFlow* flow);

    // Object replication.
    static constexpr uint32_t kMaxInFlight = 4;
    // Requests a neighbour may have queued here; more are denied (a neighbour that keeps to the
    // protocol has at most kMaxInFlight outstanding).
    static constexpr size_t kMaxQueuedRequests = 64;
    void openReplicationFlow();
    void adoptReplicationFlow(RecvFlow* flow);
    void onReplicationFlowClosed();
    void onReplicationMessage(const uint8_t* bytes, uint32_t length);
    void sendHaveChange(uint64_t begin, uint64_t end, bool added);
    void updateInterest(bool value);
    void recomputeInterest();
    void scheduleRequests();
    void serve();
    void stopServing();
    void deny(uint64_t index);
    void writeObject(uint64_t index, const uint8_t* bytes, uint32_t length);
    // Hands queued requests to the group one at a time while the replication flow can take the
    // answers; true when requests wait for the flow to take data again.
    bool serveNextRequest();
    // The group's answer to the request handed to it.
    void onRequestAnswered();
    bool peerInterested() const { return m_peerInterested; }
    bool isInterested() const { return m_interested; }
    bool isServed() const { return m_served; }
    bool isServing() const { return m_serving; }
    const RangeSet& haveSet() const { return m_have; }
    const RangeSet& inFlight() const { return m_inFlight; }
    double replicationSendRate() const;
    double replicationReceiveRate() const;
    uint32_t randomKey() const { return m_randomKey; }
    void setRandomKey(uint32_t key) { m_randomKey = key; }

    SendFlow* routingFlow() const { return m_routing; }
    double routingSendRate() const;
    double routingReceiveRate() const;
    // Adds the posting flows' rates: data sent, control sent, data received, control received.
    void addPostingRates(double rates[4]) const;

    void close();
    // After close, while objects asked of this neighbour may still arrive on its replication flow.
    bool isLingering() const { return m_lingerTimer != nullptr; }
    // Closes that flow and hands what it did not bring back to the group.
    void endLinger();
    static constexpr uint32_t kLingerCheck = 30000;
    static constexpr double kLingerMinRate = 128;
    // A send flow of this neighbour reported an exception or its end.
    void onSendFlowGone(SendFlow* flow);

private:
    bool writeControl(const uint8_t* bytes, uint32_t length);
    void sendSignedHello();
    void onMembership(const uint8_t* bytes, uint32_t length);
    void onKeepaliveProbe();
    SendFlow* openOnControlSession(uint64_t kind, int32_t priority);
    bool writePostingControl(uint8_t type, const Bytes& id);
    bool writeReplication(uint8_t type, const uint64_t* index, const uint8_t* bytes, uint32_t length);
    void failInFlight();
    bool writePostingData(const Bytes& payload, bool limited);
    static void onEstablishTimer(Timer* timer, uint32_t now, void* neighbor);
    static void onLingerTimer(Timer* timer, uint32_t now, void* neighbor);

    RtmfpGroup* m_group;
    Bytes m_peerId;
    UInt256 m_address;
    SendFlow* m_control = nullptr;
    RecvFlow* m_incomingControl = nullptr;
    Certificate* m_farCertificate = nullptr;
    std::vector<groupcontrol::Address> m_dialed;
    SendFlow* m_routing = nullptr;
    std::vector<RecvFlow*> m_incomingRouting;
    SendFlow* m_postingControl = nullptr;
    SendFlow* m_postingData = nullptr;
    RecvFlow* m_incomingPostingControl = nullptr;
    RecvFlow* m_incomingPostingData = nullptr;
    std::vector<RecvFlow*> m_streamFlows;  // retained
    SendFlow* m_replication = nullptr;
    RecvFlow* m_incomingReplication = nullptr;
    RangeSet m_have;
    RangeSet m_inFlight;
    std::vector<ReplicationRequest*> m_requests;  // retained, not yet handed to the group
    ReplicationRequest* m_awaiting = nullptr;     // retained, with the group
    uint32_t m_denials = 0;
    uint32_t m_randomKey = 0;
    bool m_interested = false;
    bool m_peerInterested = false;
    bool m_served = false;
    bool m_serving = false;
    std::vector<Bytes> m_pending;
    Timer* m_establishTimer = nullptr;
    Timer* m_lingerTimer = nullptr;  // retained; the group holds this neighbour meanwhile
    uint64_t m_lastProbe;
    uint64_t m_establishedAt = 0;
    groupcontrol::Address m_observed{};
    bool m_haveObserved = false;
    uint16_t m_flags = 0;
};
