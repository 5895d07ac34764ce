#include "core/groupcore/GroupRegistry.h"

#include <algorithm>
#include <optional>

#include "core/groupcore/BufferAdapter.h"
#include "core/groupcore/GroupEventAdapter.h"
#include "core/groupcore/GroupServerFlows.h"
#include "core/groupcore/GroupspecJoin.h"
#include "core/groupcore/GroupspecText.h"
#include "rtmfp/Certificate.h"
#include "rtmfp/Instance.h"
#include "rtmfp/MulticastStream.h"
#include "rtmfp/RecvFlow.h"
#include "rtmfp/RtmfpBuffer.h"
#include "rtmfp/Timer.h"

// Joined groups.

JoinedGroup::JoinedGroup(GroupRegistry* registry, std::string keyText, uint8_t flags)
    : m_registry(registry), m_keyText(std::move(keyText)), m_flags(flags) {}

JoinedGroup::~JoinedGroup() {
    closeServerFlows();
    if (m_ipMulticast.timer != nullptr) m_ipMulticast.timer->cancel(), m_ipMulticast.timer->release();
    for (auto& [stream, entry] : m_streams) stream->release();
    RtmfpObject::releaseIfAny(m_group);
}

void JoinedGroup::setGroup(RtmfpGroup* group) {
    group->retain();
    RtmfpObject::releaseIfAny(m_group);
    m_group = group;
}

void JoinedGroup::addHandle(GroupHandle* handle) { m_handles.push_back(handle); }

void JoinedGroup::removeHandle(GroupHandle* handle) {
    m_handles.erase(std::remove(m_handles.begin(), m_handles.end(), handle), m_handles.end());
    if (m_handles.empty()) close();
}

bool JoinedGroup::addMemberHint(const std::vector<uint8_t>& peerId, const std::vector<sockaddr_storage>& addresses,
                                int32_t mode, uint8_t origin) {
    if (isClosed() || m_group == nullptr) return false;
    std::vector<groupcontrol::Address> known;
    for (const sockaddr_storage& address : addresses) {
        groupcontrol::Address entry;
        entry.address = address;
        entry.origin = origin;
        known.push_back(entry);
    }
    return m_group->addPeer(peerId, known, mode);
}

void JoinedGroup::close() {
    if (isClosed()) return;
    m_flags |= kClosed;
    retain();
    // The library's streams close with its group and leave the tables one by one.
    if (m_group != nullptr) m_group->close();
    closeServerFlows();
    for (auto& [stream, entry] : m_streams) stream->release();
    m_streams.clear();
    m_streamsByName.clear();
    m_waiting.clear();
    m_streamCount = 0;
    closeIPMulticast();
    m_registry->forget(this);
    release();
}

void JoinedGroup::neighborEvent(const UInt256& address, const Certificate* certificate, bool connected) {
    uint8_t bytes[32];
    address.toBytes(bytes);
    const std::string addressText = encodeGroupspecHex(bytes, sizeof(bytes));
    std::string peerText;
    EndpointDiscriminator epd;
    if (certificate != nullptr && epd.setFromCertificate(certificate) && epd.peerIdHex() != nullptr) {
        peerText = epd.peerIdHex();
    }
    const NeighborEntry entry{addressText, peerText};
    if (connected && peerText.empty()) return;
    // The newest peer ID of an address stays.
    m_neighbors.erase(entry);
    if (connected) m_neighbors.insert(entry);
    retain();
    forEachOpenHandle([&](GroupHandle* handle) {
        if (!connected) {
            handle->sink()->onNeighborDisconnected(handle, handle->owner(), addressText, peerText);
        } else if (!handle->replayed()) {
            handle->replayGroupState();  // the new neighbour is among those replayed
        } else {
            handle->sink()->onNeighborConnected(handle, handle->owner(), addressText, peerText);
        }
    });
    release();
}

void JoinedGroup::onNeighborConnected(RtmfpGroup*, const UInt256& address, const Certificate* certificate) {
    neighborEvent(address, certificate, true);
}

void JoinedGroup::onNeighborDisconnected(RtmfpGroup*, const UInt256& address, const Certificate* certificate) {
    neighborEvent(address, certificate, false);
}

// A peer may post into a group whose members did not enable posting, or post more than a member
// keeps: the first reaches no handle, neither is kept or forwarded.
bool JoinedGroup::onPostingReceived(RtmfpGroup*, const uint8_t* bytes, uint32_t length) {
    if ((m_flags & kPosting) == 0) return false;
    retain();
    forEachOpenHandle(
        [&](GroupHandle* handle) { handle->sink()->onPostingReceived(handle, handle->owner(), bytes, length); });
    release();
    return length <= kMaxPostingBytes;
}

// Replication events reach every open handle, whatever its rights.
bool JoinedGroup::onFetchAllowed(RtmfpGroup*, uint64_t index) {
    retain();
    forEachOpenHandle([&](GroupHandle* handle) { handle->sink()->onFetchRequestSent(handle, handle->owner(), index); });
    release();
    return true;
}

void JoinedGroup::onFetchFailed(RtmfpGroup*, uint64_t index) {
    retain();
    forEachOpenHandle([&](GroupHandle* handle) { handle->sink()->onFetchFailed(handle, handle->owner(), index); });
    release();
}

void JoinedGroup::onObjectRequested(RtmfpGroup*, uint64_t index, int32_t request) {
    retain();
    forEachOpenHandle(
        [&](GroupHandle* handle) { handle->sink()->onObjectRequested(handle, handle->owner(), index, request); });
    release();
}

bool JoinedGroup::onFetchResult(RtmfpGroup*, uint64_t index, const uint8_t* bytes, uint32_t length) {
    retain();
    forEachOpenHandle(
        [&](GroupHandle* handle) { handle->sink()->onFetchResult(handle, handle->owner(), index, bytes, length); });
    release();
    return true;
}

void JoinedGroup::onRoutedMessage(RtmfpGroup*, const UInt256& from, bool local, const uint8_t* bytes, uint32_t length) {
    if ((m_flags & kRouting) == 0) return;
    uint8_t address[32];
    from.toBytes(address);
    const std::string fromText = encodeGroupspecHex(address, sizeof(address));
    retain();
    forEachOpenHandle([&](GroupHandle* handle) {
        handle->sink()->onRoutedMessage(handle, handle->owner(), fromText, local, bytes, length);
    });
    release();
}

void JoinedGroup::onCoverageChanged(RtmfpGroup*) {
    retain();
    forEachOpenHandle([&](GroupHandle* handle) { handle->sink()->onLocalCoverageChanged(handle, handle->owner()); });
    release();
}

// Handles.

GroupHandle::GroupHandle(JoinedGroup* group, void* owner, GroupEventSink* sink, uint8_t flags)
    : m_group(group), m_owner(owner), m_sink(sink), m_flags(flags | kOpen) {
    m_group->retain();
    m_group->addHandle(this);
}

GroupHandle::~GroupHandle() {
    // A handle released while open leaves its group here, without taking a reference on itself.
    if (isOpen()) leave();
    m_group->release();
}

int32_t GroupHandle::post(const uint8_t* bytes, uint32_t length) {
    if (!isOpen() || !mayPost() || m_group->isClosed() || m_group->group() == nullptr) return 0;
    return m_group->group()->post(bytes, length, false) ? 1 : 0;
}

RtmfpGroup* GroupHandle::replicating() const {
    const bool allowed = isOpen() && (m_flags & kObjectReplication) != 0 && !m_group->isClosed();
    return allowed ? m_group->group() : nullptr;
}

bool GroupHandle::updateHaveObjects(uint64_t start, uint64_t end, bool add) {
    RtmfpGroup* group = replicating();
    if (group == nullptr) return false;
    group->setHave(start, end, add);
    return true;
}

bool GroupHandle::updateWantObjects(uint64_t start, uint64_t end, bool add) {
    RtmfpGroup* group = replicating();
    if (group == nullptr) return false;
    group->setWant(start, end, add);
    return true;
}

bool GroupHandle::writeRequestedObject(int32_t request, const uint8_t* bytes, uint32_t length) {
    RtmfpGroup* group = replicating();
    if (group != nullptr) group->writeRequestedObject(request, bytes, length);
    return group != nullptr;
}

bool GroupHandle::denyRequestedObject(int32_t request) {
    RtmfpGroup* group = replicating();
    if (group != nullptr) group->denyRequestedObject(request);
    return group != nullptr;
}

namespace {
// A peer ID text as the group knows peers: its endpoint discriminator, encoded.
std::optional<std::vector<uint8_t>> encodedPeerId(std::string_view peerIdText) {
    const std::string text(peerIdText);
    EndpointDiscriminator epd;
    RtmfpBuffer encoded;
    if (!decodeGroupspecHex(peerIdText) || !epd.setPeerIdHex(text.c_str()) || !epd.encode(&encoded)) {
        return std::nullopt;
    }
    return std::vector<uint8_t>(encoded.data(), encoded.data() + encoded.length());
}
}  // namespace

bool GroupHandle::addPeer(std::string_view peerIdText, const std::vector<sockaddr_storage>& addresses, int32_t mode) {
    const std::optional<std::vector<uint8_t>> peerId = encodedPeerId(peerIdText);
    if (!isOpen() || !peerId) return false;
    return m_group->addMemberHint(*peerId, addresses, mode);
}

void GroupHandle::replayGroupState() {
    if (replayed()) return;
    m_flags |= kReplayed;
    if (!isOpen() || m_sink == nullptr) return;
    retain();
    const std::set<NeighborEntry> neighbors = m_group->neighbors();
    for (const NeighborEntry& neighbor : neighbors) {
        if (!isOpen()) break;
        m_sink->onNeighborConnected(this, m_owner, neighbor.groupAddress, neighbor.peerId);
    }
    for (const std::string& name : m_group->streamNames()) {
        if (!isOpen()) break;
        m_sink->onStreamPublished(this, m_owner, name);
    }
    release();
}

std::string GroupHandle::convertPeerIDToGroupAddress(std::string_view peerIdText) const {
    const std::optional<std::vector<uint8_t>> peerId = encodedPeerId(peerIdText);
    RtmfpGroup* group = m_group->group();
    UInt256 address;
    if (!peerId || group == nullptr ||
        !group->instance()->crypto()->ringAddressOf(peerId->data(), static_cast<uint32_t>(peerId->size()), &address)) {
        return "";
    }
    uint8_t bytes[32];
    address.toBytes(bytes);
    return encodeGroupspecHex(bytes, sizeof(bytes));
}

void GroupHandle::close() {
    if (!isOpen()) return;
    retain();
    leave();
    release();
}

void GroupHandle::leave() {
    m_flags &= ~kOpen;
    stopPublishing();
    play(nullptr);
    m_group->removeHandle(this);
}

// The registry.

GroupRegistry::GroupRegistry(Instance* instance, GroupSocketHost* socketHost)
    : m_instance(instance), m_socketHost(socketHost), m_bufferAdapter(new BufferAdapter()),
      m_eventAdapter(new GroupEventAdapter()) {
    if (m_instance == nullptr) abort();
    m_instance->retain();
    const char* own = m_instance->crypto() != nullptr ? m_instance->crypto()->ownPeerIdHex() : nullptr;
    if (own != nullptr) m_ownPeerId = decodeGroupspecHex(own).value_or(std::vector<uint8_t>{});
}

GroupRegistry::~GroupRegistry() {
    closeAll();
    m_bufferAdapter->release();
    m_eventAdapter->release();
    m_instance->release();
}

void GroupRegistry::setServerFlow(RecvFlow* flow) {
    RtmfpObject::retainIfAny(flow);
    RtmfpObject::releaseIfAny(m_serverFlow);
    m_serverFlow = flow;
}

bool GroupRegistry::serverAddress(sockaddr_storage* out) const {
    uint32_t length = sizeof(*out);
    return m_serverFlow != nullptr && m_serverFlow->farSockaddr(out, &length) != 0;
}

GroupHandle* GroupRegistry::joinGroup(std::string_view groupspec, void* owner, GroupEventSink* sink) {
    if (sink == nullptr) return nullptr;
    const std::optional<GroupspecJoinOptions> options = parseGroupspecForJoin(groupspec);
    if (!options) return nullptr;
    JoinedGroup* joined = nullptr;
    const auto found = m_groups.find(options->groupKeyText);
    if (found != m_groups.end()) {
        joined = found->second;
    } else {
        const std::optional<std::string> name = groupspecGroupName(groupspec, *options, m_instance->crypto());
        if (!name) return nullptr;
        uint8_t flags = 0;
        if (options->routing) flags |= JoinedGroup::kRouting;
        if (options->multicast) flags |= JoinedGroup::kMulticast;
        if (options->objectReplication) flags |= JoinedGroup::kObjectReplication;
        if (options->posting) flags |= JoinedGroup::kPosting;
        if (options->ipMulticastMemberUpdates) flags |= JoinedGroup::kIPMulticastMemberUpdates;
        joined = new JoinedGroup(this, options->groupKeyText, flags);
        RtmfpGroup* group = m_instance->joinGroup(reinterpret_cast<const uint8_t*>(options->groupKeyText.data()),
                                                  static_cast<uint32_t>(options->groupKeyText.size()),
                                                  reinterpret_cast<const uint8_t*>(name->data()),
                                                  static_cast<uint32_t>(name->size()), m_eventAdapter, joined);
        if (group == nullptr) {
            joined->release();
            return nullptr;
        }
        joined->setGroup(group);
        group->setStreamFactory(m_bufferAdapter);
        joined->setIPMulticastKeys(groupspec.substr(0, options->prefixLength));
        group->setPeerLifetime(kPeerLifetime);
        sockaddr_storage server{};
        if (serverAddress(&server))
            group->addLocalAddress(reinterpret_cast<sockaddr*>(&server), JoinedGroup::kOriginServer);
        m_groups[options->groupKeyText] = joined;
        if (options->serverChannel) joined->openServerChannel(options->groupId.data(), m_serverFlow);
        group->setReceiveMode(RtmfpGroup::kExact);
        joined->addPendingStreams(options->streamAnnouncements);
    }
    joined->addIPMulticastAddresses(options->multicastAddresses);
    // Bootstrap peers are reached through the server; without one they are dropped.
    for (const GroupspecBytes& peer : options->bootstrapPeers) {
        joined->addServerHint(peer, joined->group()->neighborCount() < kBootstrapNeighbors ? 0 : 2);
    }
    uint8_t rights = 0;
    if (options->publishAllowed) rights |= GroupHandle::kMayPublish;
    if (options->postingAllowed) rights |= GroupHandle::kMayPost;
    if (options->routing) rights |= GroupHandle::kRouting;
    if (options->objectReplication) rights |= GroupHandle::kObjectReplication;
    return new GroupHandle(joined, owner, sink, rights);
}

void GroupRegistry::forget(JoinedGroup* group) {
    const auto found = m_groups.find(group->keyText());
    if (found == m_groups.end() || found->second != group) return;
    m_groups.erase(found);
    group->release();
}

void GroupRegistry::closeAll() {
    while (!m_groups.empty()) m_groups.begin()->second->close();
    setServerFlow(nullptr);
}
