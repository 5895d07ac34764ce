#include "core/groupcore/GroupServerFlows.h"

#include <algorithm>

#include "core/groupcore/GroupRegistry.h"
#include "rtmfp/Certificate.h"
#include "rtmfp/FlowMetadata.h"
#include "rtmfp/Instance.h"
#include "rtmfp/MulticastStream.h"
#include "rtmfp/MulticastStreamMessage.h"
#include "rtmfp/PacketFormat.h"
#include "rtmfp/RecvFlow.h"
#include "rtmfp/RtmfpBuffer.h"
#include "rtmfp/SendFlow.h"
#include "rtmfp/Timer.h"

namespace groupserver {
namespace {
constexpr uint8_t kGroupIdOption = 0x15;
constexpr uint64_t kIpMulticastFragments = 0x0d;
constexpr uint64_t kIpMulticastBytes = 0x0e;

void appendVlu(uint64_t value, Bytes* out) {
    uint8_t bytes[kVluMaxBytes];
    const uint32_t n = encodeVlu(value, bytes);
    out->insert(out->end(), bytes, bytes + n);
}

void appendOption(uint64_t type, uint64_t value, Bytes* out) {
    uint8_t scratch[kVluMaxBytes];
    appendVlu(encodeVlu(type, scratch) + encodeVlu(value, scratch), out);
    appendVlu(type, out);
    appendVlu(value, out);
}
}  // namespace

Bytes channelGreeting(const uint8_t groupId[32]) {
    // Sized first: gcc's optimiser misreads an insert after a three-byte list as out of bounds.
    Bytes out(3 + 32);
    out[0] = 0x01;
    out[1] = 0x21;
    out[2] = kGroupIdOption;
    std::copy(groupId, groupId + 32, out.begin() + 3);
    return out;
}

std::optional<ChannelHint> parseChannelMessage(const uint8_t* bytes, uint32_t length) {
    if (bytes == nullptr) return std::nullopt;
    const uint8_t* end = bytes + length;
    uint64_t type = 0;
    const uint32_t used = decodeVlu(bytes, &type, end);
    if (used == 0 || (type != kConnectHint && type != kMemberHint) || length - used != 32) return std::nullopt;
    ChannelHint hint;
    hint.type = type;
    hint.peerId.assign(bytes + used, end);
    return hint;
}

std::optional<PushMessage> parsePushMessage(const uint8_t* bytes, uint32_t length) {
    if (bytes == nullptr) return std::nullopt;
    const uint8_t* end = bytes + length;
    PushMessage message;
    const uint32_t used = decodeVlu(bytes, &message.type, end);
    if (used == 0) return std::nullopt;
    switch (message.type) {
    case kReportWanted: return message;
    case kAvailable:
        if (decodeVlu(bytes + used, &message.number, end) == 0) return std::nullopt;
        return message;
    case kFragment:
        message.fragment = bytes + used;
        message.fragmentLength = length - used;
        return message;
    default: return std::nullopt;
    }
}

Bytes numberMessage(uint8_t type, uint64_t number) {
    Bytes out{type};
    appendVlu(number, &out);
    return out;
}

Bytes reportMessage(const Report& report) {
    Bytes out{kReport};
    if (report.ipMulticastFragments && report.ipMulticastBytes) {
        appendOption(kIpMulticastFragments, *report.ipMulticastFragments, &out);
        appendOption(kIpMulticastBytes, *report.ipMulticastBytes, &out);
    }
    for (uint64_t type = 0; type < 13; ++type) appendOption(type, report.values[type], &out);
    return out;
}

std::optional<Report> parseReport(const uint8_t* bytes, uint32_t length) {
    if (bytes == nullptr || length == 0 || bytes[0] != kReport) return std::nullopt;
    const uint8_t* cursor = bytes + 1;
    const uint8_t* end = bytes + length;
    Report report;
    uint64_t next = 0;  // the next of 0x00-0x0c
    bool sawFragments = false;
    while (cursor < end) {
        uint32_t optionLength = 0;
        const uint32_t lengthBytes = decodeVluLength(cursor, &optionLength, end);
        if (lengthBytes == 0) return std::nullopt;
        cursor += lengthBytes;
        const uint8_t* optionEnd = cursor + optionLength;
        uint64_t type = 0;
        uint64_t value = 0;
        const uint32_t typeBytes = decodeVlu(cursor, &type, optionEnd);
        if (typeBytes == 0) return std::nullopt;
        const uint32_t valueBytes = decodeVlu(cursor + typeBytes, &value, optionEnd);
        if (valueBytes == 0 || typeBytes + valueBytes != optionLength) return std::nullopt;
        cursor = optionEnd;
        if (type == kIpMulticastFragments && next == 0 && !sawFragments) {
            report.ipMulticastFragments = value;
            sawFragments = true;
        } else if (type == kIpMulticastBytes && sawFragments && !report.ipMulticastBytes) {
            report.ipMulticastBytes = value;
        } else if (type == next && next < 13 && sawFragments == report.ipMulticastBytes.has_value()) {
            report.values[next++] = value;
        } else {
            return std::nullopt;
        }
    }
    if (next != 13) return std::nullopt;
    return report;
}
}  // namespace groupserver

using namespace groupserver;

namespace {
// Where a group's flows go once the group is gone: nothing is accepted or heard.
class IgnoringListener final : public RtmfpListener {
public:
    void onRecvFlow(RecvFlow*) override {}
    void onRecvFlowData(RecvFlow*, void*, const uint8_t*, uint32_t, uint64_t, uint32_t) override {}
    void OnRecvFlowClose(RecvFlow*, void*, int32_t) override {}
    bool onSendFlowWritable(SendFlow*, void*) override { return false; }
    void OnSendFlowException(SendFlow*, void*, uint64_t) override {}
};

RtmfpListener* ignoringListener() {
    static IgnoringListener* const listener = new IgnoringListener();
    return listener;
}

FlowMetadata* metadataOfKind(int32_t kind) {
    auto* metadata = new FlowMetadata();
    if (!metadata->setKind(kind)) {
        metadata->release();
        return nullptr;
    }
    return metadata;
}

template <typename T>
void eraseValue(std::vector<T>& list, const T& value) {
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}
}  // namespace

// Fetch flow records.

FetchFlowRecord::FetchFlowRecord(MulticastStream* stream, RecvFlow* push) : m_stream(stream), m_push(push) {
    m_stream->retain();
    m_push->retain();
}

FetchFlowRecord::~FetchFlowRecord() {
    RtmfpObject::releaseIfAny(m_return);
    m_push->release();
    m_stream->release();
}

bool FetchFlowRecord::openReturnFlow(GroupFlowAdapter* listener) {
    if (m_return != nullptr) return m_return->isOpen();
    FlowMetadata* metadata = metadataOfKind(kReturnKind);
    if (metadata == nullptr) return false;
    SendFlow* flow =
        m_push->instance()->openFlowOnSessionOf(m_push, metadata, kReturnPriority, kReturnCapacity, m_push);
    metadata->release();
    if (flow == nullptr) return false;
    m_return = flow;  // the opener's reference
    flow->setUserContext(this);
    flow->setListener(listener);
    flow->setSignatureKind(kReturnKind);
    listener->adopt(flow);
    return flow->isOpen();
}

// The flow adapter.

GroupFlowAdapter::~GroupFlowAdapter() { detach(); }

void GroupFlowAdapter::adopt(Flow* flow) {
    if (std::find(m_flows.begin(), m_flows.end(), flow) != m_flows.end()) return;
    flow->retain();
    m_flows.push_back(flow);
}

void GroupFlowAdapter::letGo(Flow* flow) {
    if (flow == nullptr) return;
    flow->setUserContext(nullptr);
    flow->setListener(ignoringListener());
    flow->close();
    auto found = std::find(m_flows.begin(), m_flows.end(), flow);
    if (found == m_flows.end()) return;
    m_flows.erase(found);
    flow->release();
}

void GroupFlowAdapter::detach() {
    m_group = nullptr;
    while (!m_flows.empty()) letGo(m_flows.back());
}

void GroupFlowAdapter::onRecvFlow(RecvFlow* flow) {
    if (m_group != nullptr) m_group->onFlowOpened(flow);
}

void GroupFlowAdapter::onRecvFlowData(RecvFlow* flow, void* context, const uint8_t* bytes, uint32_t length, uint64_t,
                                      uint32_t) {
    if (m_group == nullptr) return;
    if (flow->signatureKind() == kChannelKind) m_group->onServerChannelMessage(bytes, length);
    if (flow->signatureKind() == kPushKind) {
        m_group->onFetchFlowMessage(flow, static_cast<FetchFlowRecord*>(context), bytes, length);
    }
}

void GroupFlowAdapter::OnRecvFlowClose(RecvFlow* flow, void* context, int32_t) {
    if (m_group == nullptr || flow->signatureKind() != kPushKind) return;
    m_group->onFlowClosed(flow, static_cast<FetchFlowRecord*>(context));
}

bool GroupFlowAdapter::onSendFlowWritable(SendFlow*, void*) { return false; }

void GroupFlowAdapter::OnSendFlowException(SendFlow* flow, void* context, uint64_t) {
    // Without a way back to the server, missing fragments are no longer asked of it.
    if (m_group == nullptr || flow->signatureKind() != kReturnKind || context == nullptr) return;
    static_cast<FetchFlowRecord*>(context)->stream()->setServerFetchMargin(0);
}

// The group's side.

GroupFlowAdapter* JoinedGroup::flowAdapter() {
    if (m_flowAdapter == nullptr) m_flowAdapter = new GroupFlowAdapter(this);
    return m_flowAdapter;
}

void JoinedGroup::openServerChannel(const uint8_t groupId[32], RecvFlow* serverFlow) {
    if (serverFlow == nullptr || m_serverChannel != nullptr || isClosed() || m_group == nullptr) return;
    FlowMetadata* metadata = metadataOfKind(kChannelKind);
    if (metadata == nullptr) return;
    SendFlow* flow =
        m_group->instance()->openFlowOnSessionOf(serverFlow, metadata, kChannelPriority, kChannelCapacity, serverFlow);
    metadata->release();
    if (flow == nullptr) return;
    flow->setSignatureKind(kChannelKind);
    flow->setListener(flowAdapter());
    m_flowAdapter->adopt(flow);
    flow->release();  // the adapter holds it
    const Bytes greeting = channelGreeting(groupId);
    if (!flow->write(greeting.data(), static_cast<uint32_t>(greeting.size()), nullptr)) {
        m_flowAdapter->letGo(flow);
        return;
    }
    m_serverChannel = flow;
}

void JoinedGroup::onFlowOpened(RecvFlow* flow) {
    const FlowMetadata* metadata = flow->metadata();
    if (metadata == nullptr || isClosed()) return;
    const int32_t kind = metadata->kind();
    flow->setSignatureKind(kind);
    // A second channel from the server is refused: everything comes on the first.
    if (kind == kChannelKind && m_serverChannelIn == nullptr) {
        if (!flow->accept(kReceiveCapacity, nullptr, RecvFlow::kSequence)) return;
        m_serverChannelIn = flow;
        flowAdapter()->adopt(flow);
    } else if (kind == kPushKind) {
        if (!flow->accept(kReceiveCapacity, nullptr, RecvFlow::kSequence)) return;
        m_fetchFlows.push_back(flow);
        flowAdapter()->adopt(flow);
    }
}

bool JoinedGroup::addServerHint(const Bytes& peerId, int32_t mode) {
    sockaddr_storage server{};
    EndpointDiscriminator epd;
    RtmfpBuffer encoded;
    if (!m_registry->serverAddress(&server) || peerId.size() != 32 ||
        !epd.setPeerId(peerId.data(), static_cast<uint32_t>(peerId.size())) || !epd.encode(&encoded)) {
        return false;
    }
    // The server introduces members that are reached through it.
    return addMemberHint(Bytes(encoded.data(), encoded.data() + encoded.length()), {server}, mode, kOriginServer);
}

void JoinedGroup::onServerChannelMessage(const uint8_t* bytes, uint32_t length) {
    const std::optional<ChannelHint> hint = parseChannelMessage(bytes, length);
    if (!hint || isClosed()) return;
    addServerHint(hint->peerId, hint->type == kMemberHint ? 2 : 0);
}

void JoinedGroup::onFetchFlowMessage(RecvFlow* flow, FetchFlowRecord* record, const uint8_t* bytes, uint32_t length) {
    if (record == nullptr) {
        // The first message names the stream that the flow carries.
        eraseValue(m_fetchFlows, flow);
        retain();
        MulticastStream* stream = isClosed() ? nullptr : m_group->streamFromAnnouncement(bytes, length);
        // Our own stream, one this group refused, or one already pushed: nothing to fetch here.
        MulticastSubscriber* subscriber = stream != nullptr ? stream->asSubscriber() : nullptr;
        if (subscriber == nullptr || subscriber->isEnded() || isClosed() || m_fetchRecords.count(stream) != 0) {
            if (m_flowAdapter != nullptr) m_flowAdapter->letGo(flow);
            release();
            return;
        }
        record = new FetchFlowRecord(stream, flow);
        flow->setUserContext(record);
        flow->setReceiveOrder(RecvFlow::kNetwork);
        m_fetchRecords[stream] = record;
        stream->setServerFetchMargin(kServerFetchMargin);
        release();
        return;
    }
    const std::optional<PushMessage> message = parsePushMessage(bytes, length);
    MulticastSubscriber* subscriber = record->stream()->asSubscriber();
    if (!message || subscriber == nullptr || isClosed()) return;
    if (message->type == kReportWanted) {
        sendFetchReport(record);
    } else if (message->type == kAvailable) {
        subscriber->onFragmentAvailable(message->number);
    } else {
        record->retain();
        const int32_t result = subscriber->onFragmentMessage(message->fragment, message->fragmentLength);
        if (result == 0) {
            ++record->serverFragments;
            record->serverBytes += message->fragmentLength;
        } else if (result == 1) {
            // Already here: the server hears which fragment it need not send again.
            const std::optional<MulticastFragmentMessage> fragment =
                MulticastFragmentMessage::parse(message->fragment, message->fragmentLength);
            if (fragment && record->openReturnFlow(flowAdapter())) {
                const Bytes answer = numberMessage(kAnswer, fragment->number);
                record->returnFlow()->write(answer.data(), static_cast<uint32_t>(answer.size()), nullptr);
            }
        }
        record->release();
    }
}

void JoinedGroup::onFlowClosed(RecvFlow* flow, FetchFlowRecord* record) {
    if (record == nullptr) {
        eraseValue(m_fetchFlows, flow);
        if (m_flowAdapter != nullptr) m_flowAdapter->letGo(flow);
        return;
    }
    dropFetchRecord(record->stream());
}

void JoinedGroup::onStreamFetchFromServer(RtmfpGroup*, MulticastStream* stream, void*, uint64_t number) {
    onFetchRequest(stream, number);
}

void JoinedGroup::onFetchRequest(MulticastStream* stream, uint64_t number) {
    auto found = m_fetchRecords.find(stream);
    if (found == m_fetchRecords.end()) return;
    FetchFlowRecord* record = found->second;
    const SendDeadline::Limits limits{kRequestDeadline, kRequestDeadline};
    const Bytes request = numberMessage(kFetch, number);
    if (!record->openReturnFlow(flowAdapter()) ||
        !record->returnFlow()->write(request.data(), static_cast<uint32_t>(request.size()), &limits)) {
        stream->setServerFetchMargin(0);
    }
}

void JoinedGroup::sendFetchReport(FetchFlowRecord* record) {
    Report report;
    const MulticastStream* stream = record->stream();
    // What IP multicast brought leads the report only when it brought something for the stream.
    if (const StreamTraffic* traffic = streamTraffic(stream)) {
        report.ipMulticastFragments = traffic->fragments;
        report.ipMulticastBytes = traffic->bytes;
    }
    const MulticastStream::Statistics* counters[] = {&stream->pushedToPeers(), &stream->requestedByPeers(),
                                                     &stream->pushedFromPeers(), &stream->requestedFromPeers()};
    uint64_t* values = report.values;
    values[0] = record->highestDelivered;
    values[1] = record->deliveredFragments;
    values[2] = record->deliveredBytes;
    values[3] = record->serverFragments;
    values[4] = record->serverBytes;
    for (int i = 0; i < 4; ++i) {
        values[5 + 2 * i] = counters[i]->fragments;
        values[6 + 2 * i] = counters[i]->bytes;
    }
    const Bytes message = reportMessage(report);
    if (!record->openReturnFlow(flowAdapter())) return;
    record->returnFlow()->write(message.data(), static_cast<uint32_t>(message.size()), nullptr);
}

const FetchFlowRecord* JoinedGroup::fetchRecord(const MulticastStream* stream) const {
    auto found = m_fetchRecords.find(const_cast<MulticastStream*>(stream));
    return found != m_fetchRecords.end() ? found->second : nullptr;
}

void JoinedGroup::noteDelivered(MulticastStream* stream, uint32_t bytes, uint64_t first, uint64_t count) {
    auto found = m_fetchRecords.find(stream);
    if (count == 0 || found == m_fetchRecords.end()) return;
    FetchFlowRecord* record = found->second;
    record->deliveredFragments += count;
    record->deliveredBytes += bytes;
    record->highestDelivered = std::max(record->highestDelivered, first + count - 1);
}

void JoinedGroup::dropFetchRecord(MulticastStream* stream) {
    auto found = m_fetchRecords.find(stream);
    if (found == m_fetchRecords.end()) return;
    FetchFlowRecord* record = found->second;
    m_fetchRecords.erase(found);
    // The server hears what the stream brought before its return flow closes.
    if (record->returnFlow() != nullptr && record->returnFlow()->isOpen()) sendFetchReport(record);
    if (m_flowAdapter != nullptr) {
        m_flowAdapter->letGo(record->returnFlow());
        m_flowAdapter->letGo(record->pushFlow());
    } else {
        if (record->returnFlow() != nullptr) record->returnFlow()->close();
        record->pushFlow()->close();
    }
    record->release();
}

void JoinedGroup::addPendingStreams(const std::vector<Bytes>& announcements) {
    if (announcements.empty() || isClosed() || m_group == nullptr) return;
    m_pendingStreams.insert(m_pendingStreams.end(), announcements.begin(), announcements.end());
    if (m_pendingTimer == nullptr) {
        m_pendingTimer = m_group->instance()->scheduleTimer(onPendingStreamsTimer, this, 0, 0, true);
    }
}

void JoinedGroup::onPendingStreamsTimer(Timer* timer, uint32_t, void* argument) {
    auto* self = static_cast<JoinedGroup*>(argument);
    if (self->m_pendingTimer != timer) return;
    self->retain();
    self->m_pendingTimer = nullptr;
    timer->cancel();
    timer->release();
    self->startPendingStreams();
    self->release();
}

void JoinedGroup::startPendingStreams() {
    retain();
    std::vector<Bytes> pending;
    pending.swap(m_pendingStreams);
    for (const Bytes& value : pending) {
        if (isClosed()) break;
        // The option's type byte is the announcement's own first byte.
        Bytes announcement{MulticastStream::kMetadataByte};
        announcement.insert(announcement.end(), value.begin(), value.end());
        MulticastStream* stream =
            m_group->streamFromAnnouncement(announcement.data(), static_cast<uint32_t>(announcement.size()));
        // A stream the groupspec names never ends for lack of traffic.
        if (stream != nullptr) stream->setLivenessTimeout(0);
    }
    release();
}

void JoinedGroup::closeServerFlows() {
    if (m_pendingTimer != nullptr) {
        Timer* timer = m_pendingTimer;
        m_pendingTimer = nullptr;
        timer->cancel();
        timer->release();
    }
    m_pendingStreams.clear();
    while (!m_fetchRecords.empty()) dropFetchRecord(m_fetchRecords.begin()->first);
    m_serverChannel = nullptr;
    m_serverChannelIn = nullptr;
    m_fetchFlows.clear();
    if (m_flowAdapter != nullptr) {
        GroupFlowAdapter* adapter = m_flowAdapter;
        m_flowAdapter = nullptr;
        adapter->detach();
        adapter->release();
    }
}
