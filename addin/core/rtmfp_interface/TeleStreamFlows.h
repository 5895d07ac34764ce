#pragma once
// The flow side of one stream on an RTMFP connection: a message stream per flow class with its
// send flow, the receive flows that reach the stream, and who is at the far end (a peer or the
// server). The owner (the connection's socket) keeps one per stream and one control message
// stream for the connection; the connection's network thread alone reads and writes them, the
// owner only inside a synchronous call.

#include <cstdint>
#include <string>
#include <vector>

#include "core/rtmfp_interface/FlowMessage.h"

class EndpointDiscriminator;
class FlowSyncBarrier;
class GroupHandle;
class RecvFlow;
class SendFlow;
struct TeleStreamFlows;

// Messages of one flow class of a stream (or of the connection, without owner).
struct MessageStream {
    TeleStreamFlows* owner = nullptr;
    // Borrowed from the connection's list of send flows, which holds the reference.
    SendFlow* sendFlow = nullptr;
};

// Who a stream talks to.
struct PeerSpec {
    PeerSpec() = default;
    ~PeerSpec();
    PeerSpec(const PeerSpec&) = delete;
    PeerSpec& operator=(const PeerSpec&) = delete;

    // The script's text: a peer ID, or a groupspec; an empty text or one that is not a groupspec
    // is a peer.
    void set(const std::string& text);
    bool isGroupspec() const;
    // The far text when there is one, else the peer ID of the EPD.
    std::string text() const;
    void setEpd(EndpointDiscriminator* epd);  // retains it

    bool closed = false;
    bool farPeer = false;
    std::string farText;
    RecvFlow* sessionFlow = nullptr;  // a flow of the peer's session (not retained)
    bool incoming = false;
    EndpointDiscriminator* epd = nullptr;  // retained
};

struct TeleStreamFlows {
    TeleStreamFlows();
    ~TeleStreamFlows();
    TeleStreamFlows(const TeleStreamFlows&) = delete;
    TeleStreamFlows& operator=(const TeleStreamFlows&) = delete;

    bool hasSendFlow() const;
    int32_t sendFlowCount() const;

    MessageStream streams[flowmessage::kClasses];
    uint32_t streamId = 0;
    double timeBase = 0;  // seconds
    PeerSpec peer;
    bool ended = false;
    std::vector<RecvFlow*> recvFlows;  // retained
    FlowSyncBarrier* barrier = nullptr;
    std::string nearNonce;
    std::string farNonce;
    flowmessage::Reliability reliability;
    // A stream on a groupspec goes through its group instead of flows (retained).
    GroupHandle* group = nullptr;
};
