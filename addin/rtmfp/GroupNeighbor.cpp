#include "rtmfp/GroupNeighbor.h"

#include <algorithm>

#include "rtmfp/Certificate.h"
#include "rtmfp/GroupManager.h"
#include "rtmfp/Instance.h"
#include "rtmfp/MulticastStream.h"
#include "rtmfp/PacketFormat.h"
#include "rtmfp/PostingMessage.h"
#include "rtmfp/RecvFlow.h"
#include "rtmfp/ReplicationMessage.h"
#include "rtmfp/ReplicationRangeList.h"
#include "rtmfp/RtmfpGroup.h"
#include "rtmfp/SendFlow.h"
#include "rtmfp/Session.h"

namespace {
constexpr uint32_t kSendCapacity = 65536;
constexpr uint8_t kOriginObserved = 2;
constexpr uint8_t kOriginRelay = 3;

bool sessionAddress(const Flow* flow, groupcontrol::Address* out) {
    uint32_t length = sizeof(out->address);
    if (flow == nullptr || flow->farSockaddr(&out->address, &length) == 0) return false;
    out->origin = kOriginObserved;
    return true;
}
}  // namespace

ReplicationRequest::ReplicationRequest(GroupNeighbor* n, uint64_t i) : neighbor(n), index(i) { n->retain(); }

ReplicationRequest::~ReplicationRequest() { neighbor->release(); }

GroupNeighbor::GroupNeighbor(RtmfpGroup* group, const Bytes& peerId)
    : m_group(group), m_peerId(peerId), m_lastProbe(group->seconds()) {
    group->instance()->crypto()->ringAddressOf(peerId.data(), static_cast<uint32_t>(peerId.size()), &m_address);
}

// The group closes every neighbour before it lets go of it.
GroupNeighbor::~GroupNeighbor() {
    if (m_farCertificate != nullptr) m_farCertificate->release();
}

void GroupNeighbor::keepFarCertificate() {
    const Certificate* certificate = m_control != nullptr ? m_control->farCertificate() : nullptr;
    if (certificate == nullptr || certificate == m_farCertificate) return;
    if (m_farCertificate != nullptr) m_farCertificate->release();
    // Only the count changes: the certificate itself is never written once decoded.
    m_farCertificate = const_cast<Certificate*>(certificate);
    m_farCertificate->retain();
}

uint32_t GroupNeighbor::smoothedRtt() const { return m_control != nullptr ? m_control->sessionSmoothedRtt() : 0; }

bool GroupNeighbor::openControlFlow(RecvFlow* incoming) {
    if (isClosed()) return false;
    if (m_control == nullptr) {
        GroupManager* manager = m_group->manager();
        m_control = manager->openFlow(28, nullptr, m_peerId.data(), static_cast<uint32_t>(m_peerId.size()), 3,
                                      kSendCapacity, incoming);
        if (m_control == nullptr) {
            close();
            return false;
        }
        m_control->setUserContext(this);
        m_control->setSignatureKind(GroupManager::kControl);
        manager->registerNeighbor(this, m_control);
        if (incoming == nullptr) {
            // Relayed addresses are tried only after the direct ones had their chance.
            const GroupPeerRecord* record = m_group->peerRecord(m_peerId, false);
            std::vector<const sockaddr*> direct;
            std::vector<const sockaddr*> relayed;
            if (record != nullptr) m_dialed = m_group->dialableAddresses(record->addresses);
            for (const groupcontrol::Address& address : m_dialed) {
                auto* raw = reinterpret_cast<const sockaddr*>(&address.address);
                (address.origin == kOriginRelay ? relayed : direct).push_back(raw);
            }
            if (!direct.empty()) m_control->openTo(direct.data(), static_cast<uint32_t>(direct.size()), 0, 0);
            if (!relayed.empty()) m_control->openTo(relayed.data(), static_cast<uint32_t>(relayed.size()), 5000, 0);
        }
        m_establishTimer = m_group->instance()->scheduleTimer(onEstablishTimer, this, kEstablishLimit, 0, false);
    }
    m_control->requestWritableNotification();
    return true;
}

void GroupNeighbor::onEstablishTimer(Timer* timer, uint32_t, void* argument) {
    auto* self = static_cast<GroupNeighbor*>(argument);
    if (self->m_establishTimer != timer) return;
    self->m_establishTimer->release();
    self->m_establishTimer = nullptr;
    if ((self->m_flags & kEstablished) == 0) self->close();
}

bool GroupNeighbor::attachIncomingControlFlow(RecvFlow* flow) {
    if (isClosed()) return false;
    if (m_incomingControl == nullptr) {
        m_incomingControl = flow;
        flow->retain();
        flow->setUserContext(this);
    }
    return openControlFlow(flow);
}

bool GroupNeighbor::writeControl(const uint8_t* bytes, uint32_t length) {
    if (m_control == nullptr || !m_control->write(bytes, length, nullptr)) {
        close();
        return false;
    }
    return true;
}

void GroupNeighbor::sendSignedHello() {
    groupcontrol::Hello hello;
    hello.groupId = m_group->groupId();
    if (const Bytes* key = m_group->key()) {
        const uint32_t length = m_control->farNonce(nullptr, 0);
        Bytes nonce(length);
        Bytes proof(groupcontrol::kJoinProofBytes);
        if (length == 0 || m_control->farNonce(nonce.data(), length) != length ||
            !groupcontrol::computeJoinProof(*key, nonce.data(), length, proof.data())) {
            close();
            return;
        }
        hello.proof = proof;
    }
    hello.addressedPeerId = m_peerId;
    const Bytes message = groupcontrol::encodeHello(hello);
    writeControl(message.data(), static_cast<uint32_t>(message.size()));
}

void GroupNeighbor::sendHello() {
    if (isClosed() || m_control == nullptr) return;
    if ((m_flags & kHelloSent) == 0) {
        m_flags |= kHelloSent;
        sendSignedHello();
        if (isClosed()) return;
    }
    if (m_incomingControl != nullptr && (m_flags & kCompletionSent) == 0) {
        m_flags |= kCompletionSent;
        const uint8_t completion = groupcontrol::kHelloCompletion;
        if (!writeControl(&completion, 1)) return;
        sendReceiveMode();
    }
    tryEstablish(true);
}

void GroupNeighbor::sendReceiveMode() {
    const uint8_t mode =
        m_group->receiveMode() == RtmfpGroup::kNearest ? groupcontrol::kReceiveNearest : groupcontrol::kReceiveExact;
    if (m_control != nullptr) m_control->write(&mode, 1, nullptr);
}

bool GroupNeighbor::tryEstablish(bool check) {
    if (check && (m_flags & (kEstablished | kClosed)) == 0 && m_control != nullptr && m_incomingControl != nullptr &&
        (m_flags & kHelloSent) != 0) {
        m_flags |= kEstablished;
        m_establishedAt = m_group->seconds();
        retain();
        m_group->onNeighborEstablished(this);
        if (!isClosed()) sendMembership(false);
        if (!isClosed() && (!m_group->haveSet().isEmpty() || !m_group->wantSet().isEmpty())) openReplicationFlow();
        release();
    }
    return (m_flags & kEstablished) != 0;
}

void GroupNeighbor::onControlMessage(const uint8_t* bytes, uint32_t length) {
    if ((m_flags & kHelloSent) == 0 || isClosed()) return;
    retain();
    tryEstablish(true);
    if (GroupPeerRecord* record = m_group->peerRecord(m_peerId, true)) m_group->touch(record, m_group->seconds());
    if (length != 0 && isEstablished()) {
        switch (bytes[0]) {
        case groupcontrol::kMembership: onMembership(bytes + 1, length - 1); break;
        case groupcontrol::kKeepaliveProbe: onKeepaliveProbe(); break;
        case groupcontrol::kReceiveExact:
            m_flags &= ~kNearest;
            m_group->recomputeCoverage(true);
            break;
        case groupcontrol::kReceiveNearest:
            m_flags |= kNearest;
            m_group->recomputeCoverage(true);
            break;
        default: break;
        }
    }
    release();
}

bool GroupNeighbor::sendMembership(bool askForReply) {
    if (!isEstablished()) return false;
    std::vector<GroupPeerRecord*> chosen;
    if (!m_group->selectNeighbors(&chosen, m_address, 0)) return false;
    groupcontrol::Membership message;
    message.replyWanted = askForReply;
    message.overloaded = m_group->isOverloaded();
    groupcontrol::Address observed;
    if (sessionAddress(m_control, &observed)) message.observed = observed;
    message.listedAddresses = true;
    m_group->collectAddresses(&message.addresses);
    const uint64_t now = m_group->seconds();
    for (const GroupPeerRecord* record : chosen) {
        groupcontrol::Member member;
        member.peerId = record->peerId;
        member.age = now > record->lastSeen ? now - record->lastSeen : 0;
        member.listedAddresses = true;
        member.addresses = record->addresses;
        if (member.addresses.size() > groupcontrol::kMaxAddresses) member.addresses.resize(groupcontrol::kMaxAddresses);
        message.members.push_back(std::move(member));
    }
    const std::optional<Bytes> bytes = groupcontrol::encodeMembership(message);
    if (!bytes) return false;
    return m_control->write(bytes->data(), static_cast<uint32_t>(bytes->size()), nullptr);
}

void GroupNeighbor::onMembership(const uint8_t* bytes, uint32_t length) {
    m_flags &= ~kOverloaded;
    groupcontrol::Address seen;
    const bool haveSeen = sessionAddress(m_incomingControl, &seen);
    const std::optional<groupcontrol::Membership> message =
        groupcontrol::parseMembership(bytes, length, haveSeen ? 1 : 0);
    if (!message) return;
    if (message->overloaded) m_flags |= kOverloaded;
    if (message->observed) m_observed = *message->observed, m_haveObserved = true;
    std::vector<groupcontrol::Address> addresses;
    if (haveSeen) addresses.push_back(seen);
    addresses.insert(addresses.end(), message->addresses.begin(), message->addresses.end());
    if (GroupPeerRecord* record = m_group->peerRecord(m_peerId, true)) {
        m_group->mergeAddresses(record, addresses, message->listedAddresses);
    }
    const uint64_t now = m_group->seconds();
    const uint64_t lifetime = m_group->peerLifetimeSeconds();
    for (const groupcontrol::Member& member : message->members) {
        if (member.age > lifetime) continue;
        if (m_group->peerRecord(member.peerId, false) == nullptr && m_group->peerCount() >= RtmfpGroup::kMaxPeers) {
            close();
            return;
        }
        GroupPeerRecord* record = m_group->peerRecord(member.peerId, true);
        if (record == nullptr) continue;
        const uint64_t seenAt = now > member.age + 1 ? now - member.age - 1 : 0;
        if (m_group->touch(record, seenAt) && member.listedAddresses && !member.addresses.empty()) {
            m_group->mergeAddresses(record, member.addresses, true);
        }
    }
    if (message->replyWanted) sendMembership(false);
    m_group->bootstrap();
}

void GroupNeighbor::sendKeepalive() {
    const uint64_t now = m_group->seconds();
    if (!isEstablished() || now < m_lastProbe + kKeepaliveSeconds) return;
    const uint8_t probe = groupcontrol::kKeepaliveProbe;
    if (m_control->write(&probe, 1, nullptr)) m_lastProbe = now;
}

void GroupNeighbor::onKeepaliveProbe() {
    if (m_group->seconds() < m_establishedAt + kSettledSeconds) return;
    std::vector<GroupPeerRecord*> kept;
    m_group->selectNeighbors(&kept, m_group->groupAddress(), 1);
    for (const GroupPeerRecord* record : kept) {
        if (record->neighbor == this) return;
    }
    close();
}

void GroupNeighbor::closeIfSettled() {
    if (isEstablished() && m_group->seconds() >= m_establishedAt + kSettledSeconds) close();
}

SendFlow* GroupNeighbor::openOnControlSession(uint64_t kind, int32_t priority) {
    SendFlow* flow =
        m_group->manager()->openFlow(kind, m_control, nullptr, 0, priority, kSendCapacity, m_incomingControl);
    if (flow == nullptr) return nullptr;
    flow->setUserContext(this);
    flow->setSignatureKind(GroupManager::flowKindOf(kind));
    return flow;
}

bool GroupNeighbor::sendRouted(const uint8_t* bytes, uint32_t length, const void* deadline) {
    if (!isEstablished() || m_incomingControl == nullptr) return false;
    if (m_routing == nullptr) m_routing = openOnControlSession(29, 2);
    return m_routing != nullptr && m_routing->write(bytes, length, static_cast<const SendDeadline::Limits*>(deadline));
}

void GroupNeighbor::adoptRoutingFlow(RecvFlow* flow) {
    if (!tryEstablish(true) || isClosed()) return;
    if (!flow->accept(kBulkReceiveBuffer, this, RecvFlow::kSequence)) return;
    flow->retain();
    m_incomingRouting.push_back(flow);
}

void GroupNeighbor::onRoutingFlowClosed(RecvFlow* flow) {
    auto found = std::find(m_incomingRouting.begin(), m_incomingRouting.end(), flow);
    if (found == m_incomingRouting.end()) return;
    m_incomingRouting.erase(found);
    flow->release();
}

void GroupNeighbor::onRoutingFlowFailed(Flow* flow) {
    if (flow == m_routing) {
        closeOwnedFlow(m_routing);
    } else {
        auto found = std::find(m_incomingRouting.begin(), m_incomingRouting.end(), flow);
        if (found != m_incomingRouting.end()) onRoutingFlowClosed(*found);
    }
    close();
}

void GroupNeighbor::onRoutedMessage(const uint8_t* bytes, uint32_t length) {
    if (!isClosed()) m_group->deliverRouted(m_address, bytes, length);
}

double GroupNeighbor::routingSendRate() const {
    return m_routing != nullptr ? m_routing->rate(m_group->instance()->now()) : 0.0;
}

double GroupNeighbor::routingReceiveRate() const {
    double sum = 0;
    for (const RecvFlow* flow : m_incomingRouting) sum += flow->rate(m_group->instance()->now());
    return sum;
}

// Object replication.

bool GroupNeighbor::writeReplication(uint8_t type, const uint64_t* index, const uint8_t* bytes, uint32_t length) {
    if (m_replication == nullptr) return false;
    RtmfpBuffer message;
    if (!message.append(&type, 1) || (index != nullptr && !appendVlu(*index, &message)) ||
        (length != 0 && !message.append(bytes, length))) {
        return false;
    }
    return m_replication->write(message.data(), message.length(), nullptr);
}

void GroupNeighbor::openReplicationFlow() {
    if (m_replication != nullptr || !isEstablished() || m_incomingControl == nullptr) return;
    m_replication = openOnControlSession(21, 1);
    if (m_replication == nullptr) return;
    RtmfpBuffer message;
    const uint8_t type = ReplicationMessage::kHaveAdded;
    if (!message.append(&type, 1) || !ReplicationRangeList::append(m_group->haveSet(), &message) ||
        !m_replication->write(message.data(), message.length(), nullptr)) {
        close();
        return;
    }
    recomputeInterest();
}

void GroupNeighbor::adoptReplicationFlow(RecvFlow* flow) {
    if (!tryEstablish(true) || isClosed() || m_incomingReplication != nullptr) return;
    if (!flow->accept(kBulkReceiveBuffer, this, RecvFlow::kSequence)) return;
    flow->setRateWindow(30000);
    flow->retain();
    m_incomingReplication = flow;
}

void GroupNeighbor::onReplicationFlowClosed() {
    retain();
    if (isClosed()) {
        endLinger();
    } else {
        // Nothing more can arrive: the close fails what is in flight at once instead of lingering.
        closeOwnedFlow(m_incomingReplication);
        close();
    }
    release();
}

void GroupNeighbor::onLingerTimer(Timer*, uint32_t now, void* neighbor) {
    auto* self = static_cast<GroupNeighbor*>(neighbor);
    RecvFlow* flow = self->m_incomingReplication;
    if (flow == nullptr || self->m_inFlight.isEmpty() || flow->rate(now) < kLingerMinRate) self->endLinger();
}

void GroupNeighbor::endLinger() {
    if (m_lingerTimer == nullptr) return;
    retain();
    m_lingerTimer->cancel(), m_lingerTimer->release(), m_lingerTimer = nullptr;
    closeOwnedFlow(m_incomingReplication);
    failInFlight();
    m_group->removeLingering(this);
    release();
}

void GroupNeighbor::sendHaveChange(uint64_t begin, uint64_t end, bool added) {
    if (m_replication == nullptr) {
        openReplicationFlow();
        return;
    }
    RtmfpBuffer message;
    const uint8_t type = added ? ReplicationMessage::kHaveAdded : ReplicationMessage::kHaveRemoved;
    if (message.append(&type, 1) && ReplicationRangeList::appendRange(begin, end, &message)) {
        m_replication->write(message.data(), message.length(), nullptr);
    }
}

void GroupNeighbor::updateInterest(bool value) {
    if (m_replication == nullptr) {
        openReplicationFlow();
    } else if (m_interested != value) {
        recomputeInterest();
    }
}

void GroupNeighbor::recomputeInterest() {
    RangeSet common;
    common.addAll(&m_have);
    common.intersect(&m_group->wantSet());
    const bool interested = !common.isEmpty();
    if (interested == m_interested) return;
    if (m_replication == nullptr) openReplicationFlow();
    if (m_replication == nullptr) return;
    writeReplication(interested ? ReplicationMessage::kInterested : ReplicationMessage::kNotInterested, nullptr,
                     nullptr, 0);
    m_interested = interested;
}

void GroupNeighbor::scheduleRequests() {
    if (!m_served || !m_interested || isClosed() || m_replication == nullptr) return;
    if (m_inFlight.size() >= kMaxInFlight) return;
    m_group->refreshRarity();
    RangeSet candidates;
    candidates.addAll(&m_group->wantSet());
    candidates.removeAll(&m_group->requestedSet());
    candidates.intersect(&m_have);
    retain();
    while (!candidates.isEmpty() && m_inFlight.size() < kMaxInFlight && m_interested && !isClosed() &&
           !m_group->isClosed()) {
        const uint64_t index = m_group->chooseIndex(candidates);
        candidates.removeIndex(index);
        if (m_group->fetchAllowed(index)) {
            if (!writeReplication(ReplicationMessage::kRequest, &index, nullptr, 0)) break;
            m_inFlight.add(index);
            m_group->markRequested(index);
        } else {
            m_group->setWant(index, index, false);
        }
    }
    release();
}

void GroupNeighbor::onReplicationMessage(const uint8_t* bytes, uint32_t length) {
    if (isClosed() && !isLingering()) return;
    const std::optional<ReplicationMessage> message = ReplicationMessage::parse(bytes, length);
    if (!message) return;
    // A closed neighbour only brings in the answers it still owes.
    if (isClosed() && message->type != ReplicationMessage::kObject && message->type != ReplicationMessage::kDenied) {
        return;
    }
    retain();
    switch (message->type) {
    case ReplicationMessage::kHaveAdded:
    case ReplicationMessage::kHaveRemoved: {
        const bool added = message->type == ReplicationMessage::kHaveAdded;
        if (!ReplicationRangeList::apply(message->body, message->bodyLength, added, &m_have)) {
            close();
            break;
        }
        if (added != m_interested) recomputeInterest();
        scheduleRequests();
        break;
    }
    case ReplicationMessage::kInterested: m_peerInterested = true; break;
    case ReplicationMessage::kNotInterested: m_peerInterested = false; break;
    case ReplicationMessage::kStopServing: m_served = false; break;
    case ReplicationMessage::kServing:
        m_served = true;
        scheduleRequests();
        break;
    case ReplicationMessage::kObject:
        if (m_inFlight.contains(message->index)) {
            m_inFlight.removeIndex(message->index);
            m_group->onObjectData(message->index, message->body, message->bodyLength);
        }
        break;
    case ReplicationMessage::kDenied:
        if (m_inFlight.contains(message->index)) {
            m_inFlight.removeIndex(message->index);
            m_group->onObjectDenied(message->index, this);
        }
        break;
    case ReplicationMessage::kRequest:
        if (!m_serving || m_requests.size() >= kMaxQueuedRequests) {
            deny(message->index);
        } else {
            m_requests.push_back(new ReplicationRequest(this, message->index));
            serveNextRequest();
        }
        break;
    default: break;
    }
    release();
}

bool GroupNeighbor::serveNextRequest() {
    retain();
    while (m_awaiting == nullptr && !m_requests.empty() && !isClosed() && m_replication != nullptr &&
           m_replication->isWritable()) {
        ReplicationRequest* request = m_requests.front();
        m_requests.erase(m_requests.begin());
        m_awaiting = request;
        request->retain();
        // Either the owner has it now, or it was denied and the next one may go.
        if (!m_group->onObjectRequest(request) && m_awaiting == request) {
            m_awaiting = nullptr;
            request->release();
        }
        request->release();
    }
    const bool waiting = m_awaiting == nullptr && !m_requests.empty() && !isClosed() && m_replication != nullptr;
    if (waiting) m_replication->requestWritableNotification();
    release();
    return waiting;
}

void GroupNeighbor::onRequestAnswered() {
    if (m_awaiting != nullptr) m_awaiting->release(), m_awaiting = nullptr;
    serveNextRequest();
}

void GroupNeighbor::deny(uint64_t index) {
    if (isClosed()) return;
    writeReplication(ReplicationMessage::kDenied, &index, nullptr, 0);
    // A neighbour that keeps asking for what this member does not give stops being served.
    if (++m_denials >= 3 && m_serving) stopServing();
}

void GroupNeighbor::writeObject(uint64_t index, const uint8_t* bytes, uint32_t length) {
    if (isClosed()) return;
    writeReplication(ReplicationMessage::kObject, &index, bytes, length);
}

void GroupNeighbor::serve() {
    if (m_serving || isClosed()) return;
    if (m_replication == nullptr) openReplicationFlow();
    if (m_replication == nullptr) return;
    writeReplication(ReplicationMessage::kServing, nullptr, nullptr, 0);
    m_serving = true;
    m_denials = 0;
}

void GroupNeighbor::stopServing() {
    if (!m_serving) return;
    writeReplication(ReplicationMessage::kStopServing, nullptr, nullptr, 0);
    m_serving = false;
    std::vector<ReplicationRequest*> queued;
    queued.swap(m_requests);
    if (m_awaiting != nullptr) queued.insert(queued.begin(), m_awaiting), m_awaiting = nullptr;
    for (ReplicationRequest* request : queued) {
        if (!request->answered) request->answered = true, deny(request->index);
        request->release();
    }
}

double GroupNeighbor::replicationSendRate() const {
    return m_replication != nullptr ? m_replication->rate(m_group->instance()->now()) : 0.0;
}

double GroupNeighbor::replicationReceiveRate() const {
    return m_incomingReplication != nullptr ? m_incomingReplication->rate(m_group->instance()->now()) : 0.0;
}

void GroupNeighbor::failInFlight() {
    // Requests this neighbour will never answer go back to the group as denials.
    std::vector<uint64_t> indices;
    m_inFlight.forEachIndex(
        [](uint64_t n, void* out) {
            static_cast<std::vector<uint64_t>*>(out)->push_back(n);
            return true;
        },
        &indices);
    m_inFlight.clear();
    for (uint64_t index : indices) m_group->onObjectDenied(index, this);
}

// Multicast streams.

void GroupNeighbor::acceptStreamFlow(RecvFlow* flow) {
    if (!tryEstablish(true) || isClosed()) return;
    if (!flow->accept(kStreamReceiveBuffer, this, RecvFlow::kSequence)) return;
    flow->retain();
    m_streamFlows.push_back(flow);
}

void GroupNeighbor::onStreamAnnouncement(RecvFlow* flow, const uint8_t* bytes, uint32_t length) {
    auto found = std::find(m_streamFlows.begin(), m_streamFlows.end(), flow);
    if (found == m_streamFlows.end()) return;
    m_streamFlows.erase(found);
    retain();
    MulticastStream* stream = isClosed() ? nullptr : m_group->streamFromAnnouncement(bytes, length);
    const MulticastSubscriber* subscriber = stream != nullptr ? stream->asSubscriber() : nullptr;
    MulticastNeighborStream* state =
        stream != nullptr && !stream->isClosed() && (subscriber == nullptr || !subscriber->isEnded())
            ? stream->neighbourState(this, true)
            : nullptr;
    if (state != nullptr) {
        state->adoptIncomingAvailabilityFlow(flow);
    } else {
        flow->setUserContext(nullptr);
        flow->close();
    }
    flow->release();
    release();
}

void GroupNeighbor::forgetStreamFlow(RecvFlow* flow) {
    auto found = std::find(m_streamFlows.begin(), m_streamFlows.end(), flow);
    if (found == m_streamFlows.end()) return;
    m_streamFlows.erase(found);
    flow->setUserContext(nullptr);
    flow->release();
}

// Posting.

void GroupNeighbor::addPostingRates(double rates[4]) const {
    const uint32_t now = m_group->instance()->now();
    const Flow* flows[4] = {m_postingData, m_postingControl, m_incomingPostingData, m_incomingPostingControl};
    for (int i = 0; i < 4; ++i) rates[i] += flows[i] != nullptr ? flows[i]->rate(now) : 0.0;
}

void GroupNeighbor::acceptPostingControlFlow(RecvFlow* flow) {
    if (!tryEstablish(true) || isClosed() || m_incomingPostingControl != nullptr) return;
    if (!flow->accept(kBulkReceiveBuffer, this, RecvFlow::kSequence)) return;
    flow->retain();
    m_incomingPostingControl = flow;
}

void GroupNeighbor::acceptPostingDataFlow(RecvFlow* flow) {
    if (!tryEstablish(true) || isClosed() || m_incomingPostingData != nullptr) return;
    if (!flow->accept(kBulkReceiveBuffer, this, RecvFlow::kNetwork)) return;
    flow->retain();
    m_incomingPostingData = flow;
}

bool GroupNeighbor::writePostingControl(uint8_t type, const Bytes& id) {
    if (!isEstablished()) return false;
    if (m_postingControl == nullptr) m_postingControl = openOnControlSession(24, 1);
    if (m_postingControl == nullptr) return false;
    const Bytes message = PostingMessage::encode(type, {id});
    // Requests wait at most 5 s for their first transmission; once sent they are retransmitted.
    const SendDeadline::Limits limits{5000, SendDeadline::kNoLimit};
    return m_postingControl->write(message.data(), static_cast<uint32_t>(message.size()),
                                   type == PostingMessage::kRequest ? &limits : nullptr);
}

bool GroupNeighbor::writePostingData(const Bytes& payload, bool limited) {
    if (!isEstablished()) return false;
    if (m_postingData == nullptr) m_postingData = openOnControlSession(25, 1);
    if (m_postingData == nullptr) return false;
    const SendDeadline::Limits limits{static_cast<int32_t>(smoothedRtt() + 5000), SendDeadline::kNoLimit};
    return m_postingData->write(payload.data(), static_cast<uint32_t>(payload.size()), limited ? &limits : nullptr);
}

void GroupNeighbor::onPostingControl(const uint8_t* bytes, uint32_t length) {
    if (isClosed()) return;
    const std::optional<PostingMessage> message = PostingMessage::parse(bytes, length);
    if (!message) return;
    retain();
    for (const PostingMessage::Id& id : message->ids) {
        if (message->type == PostingMessage::kAnnounce) {
            GroupMessageRecord* record = m_group->messageRecord(id, true);
            if (record == nullptr) {
                if (!m_group->messageTableFull()) continue;
                close();
                break;
            }
            record->holders.insert(m_peerId);
            m_group->scheduleFetch(record);
        } else if (message->type == PostingMessage::kRequest) {
            GroupMessageRecord* record = m_group->messageRecord(id, false);
            if (record != nullptr && record->payload) {
                writePostingData(*record->payload, true);
            } else {
                writePostingControl(PostingMessage::kNotAvailable, id);
            }
        } else {
            GroupMessageRecord* record = m_group->messageRecord(id, false);
            if (record == nullptr) continue;
            if (message->type == PostingMessage::kNotAvailable) record->holders.erase(m_peerId);
            if (record->requestedFrom && *record->requestedFrom == m_peerId) m_group->onRequestRefused(record);
        }
    }
    release();
}

void GroupNeighbor::onPostingData(const uint8_t* bytes, uint32_t length) {
    if (isClosed()) return;
    retain();
    m_group->receivePost(bytes, length, this, false);
    release();
}

void GroupNeighbor::addPending(const Bytes& id) {
    if (std::find(m_pending.begin(), m_pending.end(), id) == m_pending.end()) m_pending.push_back(id);
}

uint32_t GroupNeighbor::flushAnnouncements() {
    std::vector<Bytes> pending;
    pending.swap(m_pending);
    std::vector<PostingMessage::Id> announced;
    uint32_t written = 0;
    for (const Bytes& id : pending) {
        const GroupMessageRecord* record = m_group->messageRecord(id, false);
        if (record == nullptr || !record->payload || record->holders.count(m_peerId) != 0) continue;
        if (record->payload->size() > 2 * PostingMessage::kIdBytes) {
            announced.push_back(id);
        } else if (writePostingData(*record->payload, false)) {
            ++written;
        }
    }
    if (!announced.empty() && isEstablished()) {
        if (m_postingControl == nullptr) m_postingControl = openOnControlSession(24, 1);
        const Bytes message = PostingMessage::encode(PostingMessage::kAnnounce, announced);
        if (m_postingControl != nullptr &&
            m_postingControl->write(message.data(), static_cast<uint32_t>(message.size()), nullptr)) {
            written += static_cast<uint32_t>(announced.size());
        }
    }
    return written;
}

bool GroupNeighbor::requestMessage(const Bytes& id) { return writePostingControl(PostingMessage::kRequest, id); }

void GroupNeighbor::onSendFlowGone(SendFlow* flow) {
    // Routed messages that cannot reach the peer any more leave the ring without it.
    if (flow == m_routing) {
        onRoutingFlowFailed(flow);
        return;
    }
    if (flow == m_control || flow == m_postingControl || flow == m_postingData || flow == m_replication) close();
}

void GroupNeighbor::close() {
    if (isClosed()) return;
    const bool wasEstablished = (m_flags & kEstablished) != 0;
    m_flags |= kClosed;
    retain();
    if (m_establishTimer != nullptr)
        m_establishTimer->cancel(), m_establishTimer->release(), m_establishTimer = nullptr;
    if (m_control != nullptr) m_group->manager()->unregisterNeighbor(m_control);
    closeOwnedFlow(m_control);
    closeOwnedFlow(m_incomingControl);
    closeOwnedFlow(m_routing);
    for (RecvFlow*& flow : m_incomingRouting) closeOwnedFlow(flow);
    m_incomingRouting.clear();
    closeOwnedFlow(m_postingControl);
    closeOwnedFlow(m_postingData);
    closeOwnedFlow(m_incomingPostingControl);
    closeOwnedFlow(m_incomingPostingData);
    for (RecvFlow*& flow : m_streamFlows) closeOwnedFlow(flow);
    m_streamFlows.clear();
    m_pending.clear();
    closeOwnedFlow(m_replication);
    // Objects asked of this neighbour may still be on their way: its replication flow stays open
    // for them, looked at again every 30 s, while it brings data.
    if (m_incomingReplication != nullptr && !m_inFlight.isEmpty() && !m_group->isClosed()) {
        m_lingerTimer = m_group->instance()->scheduleTimer(onLingerTimer, this, kLingerCheck, kLingerCheck, false);
    }
    if (m_lingerTimer != nullptr) {
        m_group->addLingering(this);
    } else {
        closeOwnedFlow(m_incomingReplication);
    }
    for (ReplicationRequest* request : m_requests) request->release();
    m_requests.clear();
    if (m_awaiting != nullptr) m_awaiting->release(), m_awaiting = nullptr;
    m_have.clear();
    if (m_lingerTimer == nullptr) failInFlight();
    m_group->onNeighborClosed(this, wasEstablished);
    release();
}
