#include "rtmfp/GroupManager.h"

#include <cstring>

#include "rtmfp/GroupNeighbor.h"
#include "rtmfp/GroupServingChoice.h"
#include "rtmfp/Instance.h"
#include "rtmfp/MulticastStream.h"
#include "rtmfp/RecvFlow.h"
#include "rtmfp/RtmfpGroup.h"
#include "rtmfp/SendFlow.h"

GroupManager::GroupManager(Instance* instance) : m_instance(instance) {
    instance->crypto()->ownRingAddress(&m_own);
    uint8_t seed[8] = {};
    instance->crypto()->randomBytes(seed, sizeof(seed));
    uint64_t value = 0;
    for (uint8_t byte : seed) value = (value << 8) | byte;
    value %= MinstdGenerator::kMaximum;
    m_generator.setSeed(value == 0 ? 1 : value);
    m_servingTimer = instance->scheduleTimer(onServingTimer, this, 1000, 10000, false);
}

GroupManager::~GroupManager() {
    if (m_servingTimer != nullptr) m_servingTimer->cancel(), m_servingTimer->release(), m_servingTimer = nullptr;
    closeAllGroups();
}

void GroupManager::onServingTimer(Timer* timer, uint32_t, void* argument) {
    auto* self = static_cast<GroupManager*>(argument);
    if (self->m_servingTimer == timer) self->chooseServed();
}

void GroupManager::chooseServed() {
    std::vector<GroupNeighbor*> neighbors;
    for (auto& [flow, neighbor] : m_neighbors) neighbor->retain(), neighbors.push_back(neighbor);
    bool someGroupWants = false;
    for (auto& [id, group] : m_groups) someGroupWants = someGroupWants || !group->wantsNothing();
    std::vector<GroupServingCandidate> candidates;
    for (GroupNeighbor* neighbor : neighbors) {
        neighbor->setRandomKey(random());
        candidates.push_back({neighbor->peerInterested(), neighbor->replicationReceiveRate(),
                              neighbor->replicationSendRate(), neighbor->randomKey(), false});
    }
    m_servedCount = GroupServingChoice::choose(candidates.data(), candidates.size(), someGroupWants);
    for (size_t i = 0; i < neighbors.size(); ++i) {
        if (candidates[i].served) {
            neighbors[i]->serve();
        } else {
            neighbors[i]->stopServing();
        }
    }
    for (GroupNeighbor* neighbor : neighbors) neighbor->release();
}

RtmfpGroup* GroupManager::join(const Bytes& groupId, const Bytes* key, RtmfpGroupCallbacks* callbacks, void* context) {
    if (m_groups.count(groupId) != 0) return nullptr;
    auto* group = new RtmfpGroup(m_instance, this, groupId, key, callbacks, context);
    m_groups[groupId] = group;
    if (!group->startTimers()) {
        group->close();
        group->release();
        return nullptr;
    }
    return group;
}

void GroupManager::removeGroup(RtmfpGroup* group, const Bytes& groupId) {
    auto found = m_groups.find(groupId);
    if (found == m_groups.end() || found->second != group) return;
    m_groups.erase(found);
    group->release();
}

void GroupManager::registerNeighbor(GroupNeighbor* neighbor, SendFlow* control) { m_neighbors[control] = neighbor; }

void GroupManager::unregisterNeighbor(SendFlow* control) { m_neighbors.erase(control); }

void GroupManager::closeAllGroups() {
    std::vector<RtmfpGroup*> groups;
    for (auto& [id, group] : m_groups) group->retain(), groups.push_back(group);
    for (RtmfpGroup* group : groups) group->closeWithReason(0, 0, 0), group->release();
}

SendFlow* GroupManager::openFlow(uint64_t kind, SendFlow* existing, const uint8_t* epd, uint32_t epdLength,
                                 int32_t priority, uint32_t capacity, RecvFlow* associated) {
    FlowMetadata* item = nullptr;
    if (!m_instance->codec()->makeGroupFlowItem(kind, &item)) return nullptr;
    SendFlow* flow =
        existing != nullptr
            ? m_instance->openFlowOnSessionOf(existing, item, priority, capacity, associated)
            : m_instance->openFlowByPeerId(nullptr, 0, epd, epdLength, item, priority, capacity, associated);
    m_instance->codec()->releaseItem(item);
    if (flow != nullptr) flow->setListener(this);
    return flow;
}

int32_t GroupManager::flowKindOf(uint64_t groupKind) {
    switch (groupKind) {
    case 28: return kIncomingControl;
    case 29: return kRouting;
    case 21: return kReplication;
    case 17: return kStream;
    case 18: return kFragmentData;
    case 24: return kPostingControl;
    case 25: return kPostingData;
    default: return 0;
    }
}

void GroupManager::onRecvFlow(RecvFlow* flow) {
    uint64_t groupKind = 0;
    if (flow->metadata() == nullptr || !m_instance->codec()->groupFlowKind(flow->metadata(), &groupKind)) return;
    const int32_t kind = flowKindOf(groupKind);
    if (kind == 0) return;
    flow->setSignatureKind(kind);
    if (kind == kIncomingControl) {
        flow->accept(GroupNeighbor::kControlReceiveBuffer, nullptr, RecvFlow::kSequence);
        return;
    }
    SendFlow* answered = flow->associatedSendFlow();
    if (answered == nullptr) return;
    if (kind == kFragmentData) {
        // A stream's fragments come back on the availability flow this member opened.
        if (answered->listener() == this && answered->signatureKind() == kAvailability &&
            answered->userContext() != nullptr) {
            static_cast<MulticastNeighborStream*>(answered->userContext())->adoptIncomingDataFlow(flow);
        }
        return;
    }
    auto found = m_neighbors.find(answered);
    if (found == m_neighbors.end()) return;
    GroupNeighbor* neighbor = found->second;
    switch (kind) {
    case kRouting: neighbor->adoptRoutingFlow(flow); break;
    case kPostingControl: neighbor->acceptPostingControlFlow(flow); break;
    case kPostingData: neighbor->acceptPostingDataFlow(flow); break;
    case kStream: neighbor->acceptStreamFlow(flow); break;
    case kReplication: neighbor->adoptReplicationFlow(flow); break;
    default: break;
    }
}

void GroupManager::onRecvFlowData(RecvFlow* flow, void* context, const uint8_t* bytes, uint32_t length, uint64_t,
                                  uint32_t) {
    auto* neighbor = static_cast<GroupNeighbor*>(context);
    // A neighbour takes only the first incoming control flow from its peer: a later one stays
    // open without a neighbour, and what arrives on it goes nowhere.
    if (neighbor == nullptr && flow->signatureKind() != kIncomingControl) return;
    switch (flow->signatureKind()) {
    case kIncomingControl: onHello(flow, bytes, length); break;
    case kControl: neighbor->onControlMessage(bytes, length); break;
    case kRouting: neighbor->onRoutedMessage(bytes, length); break;
    case kPostingControl: neighbor->onPostingControl(bytes, length); break;
    case kPostingData: neighbor->onPostingData(bytes, length); break;
    case kStream: neighbor->onStreamAnnouncement(flow, bytes, length); break;
    case kReplication: neighbor->onReplicationMessage(bytes, length); break;
    case kAvailability: static_cast<MulticastNeighborStream*>(context)->onAvailabilityMessage(bytes, length); break;
    case kFragmentData: static_cast<MulticastNeighborStream*>(context)->onDataMessage(bytes, length); break;
    default: break;
    }
}

void GroupManager::onHello(RecvFlow* flow, const uint8_t* bytes, uint32_t length) {
    const std::optional<groupcontrol::Hello> hello =
        length >= 2 && bytes[0] == groupcontrol::kHello ? groupcontrol::parseHello(bytes, length) : std::nullopt;
    if (!hello) {
        flow->close();
        return;
    }
    bool addressed = true;
    if (hello->addressedPeerId) {
        UInt256 address;
        const Bytes& peer = *hello->addressedPeerId;
        if (!m_instance->crypto()->ringAddressOf(peer.data(), static_cast<uint32_t>(peer.size()), &address)) {
            flow->close();
            return;
        }
        addressed = address.equals(m_own);
    }
    auto found = m_groups.find(hello->groupId);
    RtmfpGroup* group = found != m_groups.end() ? found->second : nullptr;
    const Bytes* proof = hello->proof ? &*hello->proof : nullptr;
    if (group == nullptr ||
        !group->verifyJoinProof(flow, proof != nullptr ? proof->data() : nullptr,
                                proof != nullptr ? static_cast<uint32_t>(proof->size()) : 0) ||
        !group->acceptIncomingNeighbor(flow, addressed)) {
        flow->close();
        return;
    }
    // Later messages of this flow are the neighbour's control messages.
    flow->setSignatureKind(kControl);
}

void GroupManager::OnRecvFlowClose(RecvFlow* flow, void* context, int32_t) {
    if (context == nullptr) return;
    const int32_t kind = flow->signatureKind();
    if (kind == kAvailability || kind == kFragmentData) {
        static_cast<MulticastNeighborStream*>(context)->close();
        return;
    }
    auto* neighbor = static_cast<GroupNeighbor*>(context);
    switch (kind) {
    case kStream: neighbor->forgetStreamFlow(flow); break;
    case kControl:
    case kPostingControl:
    case kPostingData: neighbor->close(); break;
    case kRouting: neighbor->onRoutingFlowClosed(flow); break;
    case kReplication: neighbor->onReplicationFlowClosed(); break;
    default: break;
    }
}

bool GroupManager::onSendFlowWritable(SendFlow* flow, void* context) {
    if (context == nullptr) return false;
    if (flow->signatureKind() == kControl) static_cast<GroupNeighbor*>(context)->sendHello();
    // Requests still queued keep the notification until the flow takes data again.
    if (flow->signatureKind() == kReplication) return static_cast<GroupNeighbor*>(context)->serveNextRequest();
    return false;
}

void GroupManager::OnSendFlowException(SendFlow* flow, void* context, uint64_t) {
    if (context == nullptr) return;
    if (flow->signatureKind() == kAvailability || flow->signatureKind() == kFragmentData) {
        static_cast<MulticastNeighborStream*>(context)->close();
        return;
    }
    static_cast<GroupNeighbor*>(context)->onSendFlowGone(flow);
}
