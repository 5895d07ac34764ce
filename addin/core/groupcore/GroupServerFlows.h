#pragma once
// A group's flows to the server of its connection: the channel on which the member names the
// group and hears of other members (kind 2), the flows on which the server pushes one multicast
// stream's fragments (kind 4), and the member's return flow to each (kind 3) with fetch requests,
// answers to pushed fragments and statistics reports. Network thread only.

#include <cstdint>
#include <optional>
#include <vector>

#include "rtmfp/RtmfpListener.h"
#include "rtmfp/RtmfpObject.h"

class JoinedGroup;
class MulticastStream;

namespace groupserver {
using Bytes = std::vector<uint8_t>;

constexpr int32_t kChannelKind = 2;
constexpr int32_t kReturnKind = 3;
constexpr int32_t kPushKind = 4;
constexpr uint32_t kChannelCapacity = 65536;
constexpr int32_t kChannelPriority = 3;
constexpr uint32_t kReturnCapacity = 65536;
constexpr int32_t kReturnPriority = 1;
constexpr uint32_t kReceiveCapacity = 130048;
// How long before a fragment leaves the window the server is asked for it, while a push flow is up.
constexpr uint32_t kServerFetchMargin = 2000;
constexpr int32_t kRequestDeadline = 2000;

// Channel messages from the server.
constexpr uint64_t kConnectHint = 0x0b;
constexpr uint64_t kMemberHint = 0x1b;
// Push flow messages from the server.
constexpr uint64_t kReportWanted = 0x25;
constexpr uint64_t kAvailable = 0x22;
constexpr uint64_t kFragment = 0x20;
// Return flow messages to the server.
constexpr uint8_t kFetch = 0x2b;
constexpr uint8_t kAnswer = 0x2d;
constexpr uint8_t kReport = 0x25;

// The member's one message on the channel: 0x01, then the group ID as option 0x15.
Bytes channelGreeting(const uint8_t groupId[32]);

// A channel message: a member hint, its peer ID the 32 bytes after the type.
struct ChannelHint {
    uint64_t type = 0;
    Bytes peerId;
};
// Nothing for an unreadable type, another type, or a peer ID that is not 32 bytes.
std::optional<ChannelHint> parseChannelMessage(const uint8_t* bytes, uint32_t length);

// A push flow message after its first: a report wanted, a fragment the server holds, or a fragment
// (its bytes, from after the type, as a neighbour sends them).
struct PushMessage {
    uint64_t type = 0;
    uint64_t number = 0;
    const uint8_t* fragment = nullptr;
    uint32_t fragmentLength = 0;
};
// Nothing for an unreadable type or number, or an unknown type.
std::optional<PushMessage> parsePushMessage(const uint8_t* bytes, uint32_t length);

// The 0x2b and 0x2d messages: the type, then a fragment number.
Bytes numberMessage(uint8_t type, uint64_t number);

// The counters a report carries, in their option order 0x00-0x0c; the IP multicast counts (0x0d,
// 0x0e) go first when the group keeps them for the stream.
struct Report {
    std::optional<uint64_t> ipMulticastFragments;
    std::optional<uint64_t> ipMulticastBytes;
    uint64_t values[13] = {};
};
Bytes reportMessage(const Report& report);
// The server's reading of a report, for tests and the fuzz target: nothing when an option is
// unreadable, repeated or out of order, or one of 0x00-0x0c is missing.
std::optional<Report> parseReport(const uint8_t* bytes, uint32_t length);
}  // namespace groupserver

class Flow;
class GroupFlowAdapter;
class RecvFlow;
class SendFlow;

// One push flow that named a stream, with the member's return flow to it and what it brought.
class FetchFlowRecord : public RtmfpObject {
public:
    FetchFlowRecord(MulticastStream* stream, RecvFlow* push);
    ~FetchFlowRecord() override;

    MulticastStream* stream() const { return m_stream; }
    RecvFlow* pushFlow() const { return m_push; }
    SendFlow* returnFlow() const { return m_return; }
    // The return flow, opened on the push flow's session at first use; false when it cannot be.
    bool openReturnFlow(GroupFlowAdapter* listener);

    uint64_t highestDelivered = 0;
    uint64_t deliveredFragments = 0;
    uint64_t deliveredBytes = 0;
    uint64_t serverFragments = 0;
    uint64_t serverBytes = 0;

private:
    MulticastStream* m_stream;     // retained
    RecvFlow* m_push;              // retained
    SendFlow* m_return = nullptr;  // retained
};

// The listener of a group's server flows: each event goes to the group while it is open.
class GroupFlowAdapter : public RtmfpObject, public RtmfpListener {
public:
    explicit GroupFlowAdapter(JoinedGroup* group) : m_group(group) {}

    // The group closed: its flows are handed to a listener that ignores them, so that none calls
    // back into what is gone; nothing reaches the group any more.
    void detach();
    // A flow whose events come here; kept until detach or letGo.
    void adopt(Flow* flow);
    // Closes the flow, whose later events go nowhere.
    void letGo(Flow* flow);

    void onRecvFlow(RecvFlow* flow) override;
    void onRecvFlowData(RecvFlow* flow, void* context, const uint8_t* bytes, uint32_t length, uint64_t sequence,
                        uint32_t fragments) override;
    void OnRecvFlowClose(RecvFlow* flow, void* context, int32_t reason) override;
    bool onSendFlowWritable(SendFlow* flow, void* context) override;
    void OnSendFlowException(SendFlow* flow, void* context, uint64_t code) override;

    ~GroupFlowAdapter() override;

private:
    JoinedGroup* m_group;        // not retained: the group detaches this before it goes
    std::vector<Flow*> m_flows;  // retained
};
