#include "rtmfp/RtmfpGroup.h"

#include <algorithm>
#include <cmath>

#include "rtmfp/GroupManager.h"
#include "rtmfp/GroupNeighbor.h"
#include "rtmfp/GroupRing.h"
#include "rtmfp/Instance.h"
#include "rtmfp/MulticastStream.h"
#include "rtmfp/MulticastStreamFactory.h"
#include "rtmfp/PostingMessage.h"
#include "rtmfp/RecvFlow.h"
#include "rtmfp/SendFlow.h"
#include "rtmfp/Session.h"

namespace {
constexpr uint32_t kSelectionPeriod = 15000;
constexpr uint32_t kPeerTablePeriod = 16381;
constexpr uint64_t kStaleSeconds = 300;
constexpr uint64_t kMaxBackoff = 900;

void cancelTimer(Timer*& timer) {
    if (timer == nullptr) return;
    timer->cancel();
    timer->release();
    timer = nullptr;
}

// Clockwise distance from a to b.
UInt256 clockwise(const UInt256& a, const UInt256& b) {
    UInt256 out;
    UInt256::subtract(b, a, &out);
    return out;
}

std::vector<GroupRingEntry> ringEntries(const std::vector<GroupNeighbor*>& ring) {
    std::vector<GroupRingEntry> entries;
    entries.reserve(ring.size());
    for (const GroupNeighbor* neighbor : ring) entries.push_back({&neighbor->groupAddress(), neighbor->isNearest()});
    return entries;
}

bool contains(const std::vector<GroupPeerRecord*>& set, const GroupPeerRecord* record) {
    return std::find(set.begin(), set.end(), record) != set.end();
}
}  // namespace

RtmfpGroup::RtmfpGroup(Instance* instance, GroupManager* manager, const Bytes& groupId, const Bytes* key,
                       RtmfpGroupCallbacks* callbacks, void* context)
    : m_instance(instance), m_manager(manager), m_callbacks(callbacks), m_context(context),
      m_streamFactory(new MulticastStreamFactory()), m_groupId(groupId), m_lastSelection(instance->now() - 1) {
    if (key != nullptr) m_key = *key;
    m_own.assign(manager->ownAddress());
    recomputeCoverage(false);
}

RtmfpGroup::~RtmfpGroup() {
    close();
    cancelTimers();
    m_streamFactory->release();
}

bool RtmfpGroup::startTimers() {
    m_selectionTimer = m_instance->scheduleTimer(onSelectionTimer, this, kSelectionPeriod, 0, false);
    if (m_selectionTimer == nullptr) return false;
    m_peerTableTimer = m_instance->scheduleTimer(onPeerTableTimer, this, kPeerTablePeriod, kPeerTablePeriod, false);
    if (m_peerTableTimer == nullptr) {
        cancelTimer(m_selectionTimer);
        return false;
    }
    return true;
}

void RtmfpGroup::cancelTimers() {
    cancelTimer(m_selectionTimer);
    cancelTimer(m_peerTableTimer);
    cancelTimer(m_fetchTimer);
    cancelTimer(m_pushTimer);
    cancelTimer(m_expiryTimer);
}

void RtmfpGroup::closeWithReason(int32_t a, int32_t b, int32_t c) {
    if (m_closed) return;
    m_closed = true;
    if (m_callbacks != nullptr) m_callbacks->onGroupClosed(this, m_context, a, b, c);
    close();
}

void RtmfpGroup::close() {
    if (m_closed && m_neighbors.empty() && m_messages.empty() && m_selectionTimer == nullptr) return;
    m_closed = true;
    retain();
    while (!m_neighbors.empty()) {
        GroupNeighbor* neighbor = m_neighbors.begin()->second;
        neighbor->retain();
        neighbor->close();
        // A neighbour that did not leave the map by its own close leaves it here.
        auto found = m_neighbors.find(neighbor->peerId());
        if (found != m_neighbors.end() && found->second == neighbor) m_neighbors.erase(found), neighbor->release();
        neighbor->release();
    }
    m_ring.clear();
    std::vector<GroupNeighbor*> lingering;
    lingering.swap(m_lingering);
    for (GroupNeighbor* neighbor : lingering) neighbor->endLinger(), neighbor->release();
    std::vector<MulticastStream*> streams;
    for (auto& [id, stream] : m_streams) stream->retain(), streams.push_back(stream);
    for (MulticastStream* stream : streams) stream->close(), stream->release();
    for (auto& [id, stream] : m_streams) stream->release();
    m_streams.clear();
    for (auto& [id, record] : m_peers) {
        if (record->neighbor != nullptr) record->neighbor->release(), record->neighbor = nullptr;
    }
    for (auto& [id, record] : m_messages) cancelTimer(record->requestTimer);
    m_messages.clear();
    for (auto& [number, request] : m_requestQueue) request->release();
    m_requestQueue.clear();
    m_fetchQueue.clear();
    m_ageList.clear();
    m_fetchNeighbors.clear();
    m_pushNeighbors.clear();
    cancelTimers();
    m_manager->removeGroup(this, m_groupId);
    release();
}

uint64_t RtmfpGroup::seconds() const { return m_instance->seconds(); }

UInt256 RtmfpGroup::groupAddress() const { return m_own; }

double RtmfpGroup::uniform() { return m_manager->randomFraction(); }

void RtmfpGroup::setReceiveMode(uint32_t mode) {
    if (mode != m_receiveMode) {
        m_receiveMode = mode;
        for (GroupNeighbor* neighbor : m_ring) neighbor->sendReceiveMode();
    }
    recomputeCoverage(true);
}

void RtmfpGroup::recomputeCoverage(bool notify) {
    const std::vector<GroupRingEntry> entries = ringEntries(m_ring);
    UInt256 from, to;
    GroupRing::localCoverage(m_own, m_receiveMode, entries.data(), entries.size(), &from, &to);
    if (from.equals(m_coverFrom) && to.equals(m_coverTo)) return;
    m_coverFrom.assign(from);
    m_coverTo.assign(to);
    if (notify && !m_closed && m_callbacks != nullptr) m_callbacks->onCoverageChanged(this, m_context);
}

double RtmfpGroup::estimatedMemberCount() const {
    const std::vector<GroupRingEntry> entries = ringEntries(m_ring);
    return GroupRing::estimatedMemberCount(entries.data(), entries.size());
}

GroupNeighbor* RtmfpGroup::neighborFor(const Bytes& peerId) const {
    auto found = m_neighbors.find(peerId);
    return found != m_neighbors.end() ? found->second : nullptr;
}

// Peers.

GroupPeerRecord* RtmfpGroup::peerRecord(const Bytes& peerId, bool create) {
    auto found = m_peers.find(peerId);
    if (found != m_peers.end()) return found->second.get();
    if (!create || peerId.empty()) return nullptr;
    auto record = std::make_unique<GroupPeerRecord>();
    if (!m_instance->crypto()->ringAddressOf(peerId.data(), static_cast<uint32_t>(peerId.size()), &record->address)) {
        return nullptr;
    }
    record->peerId = peerId;
    record->lastSeen = seconds();
    GroupPeerRecord* out = record.get();
    m_peers[peerId] = std::move(record);
    return out;
}

bool RtmfpGroup::touch(GroupPeerRecord* record, uint64_t at) {
    if ((record->flags & GroupPeerRecord::kSeen) != 0 && record->lastSeen >= at) return false;
    record->lastSeen = at;
    record->flags = static_cast<uint8_t>((record->flags | GroupPeerRecord::kSeen) & ~GroupPeerRecord::kHintOnly);
    return true;
}

void RtmfpGroup::mergeAddresses(GroupPeerRecord* record, const std::vector<groupcontrol::Address>& addresses,
                                bool replace) {
    if (replace) record->addresses.clear();
    for (const groupcontrol::Address& address : addresses) {
        if (record->addresses.size() >= groupcontrol::kMaxAddresses) break;
        if (groupcontrol::isIPv6LinkLocal(address.address)) continue;
        RtmfpSocketAddress added;
        added.setSockaddr(reinterpret_cast<const sockaddr*>(&address.address));
        const bool known = std::any_of(record->addresses.begin(), record->addresses.end(), [&](const auto& have) {
            RtmfpSocketAddress existing;
            existing.setSockaddr(reinterpret_cast<const sockaddr*>(&have.address));
            return existing.equals(&added);
        });
        if (!known) record->addresses.push_back(address);
    }
}

bool RtmfpGroup::addPeer(const Bytes& peerId, const std::vector<groupcontrol::Address>& addresses, int32_t kind) {
    if (m_closed) return false;
    GroupPeerRecord* record = peerRecord(peerId, true);
    if (record == nullptr) return false;
    if (record->neighbor == nullptr && record->addresses.empty()) mergeAddresses(record, addresses, true);
    if ((record->flags & GroupPeerRecord::kSeen) == 0) {
        record->flags = static_cast<uint8_t>(kind == 2 ? record->flags | GroupPeerRecord::kHintOnly
                                                       : record->flags & ~GroupPeerRecord::kHintOnly);
    }
    record->flags = static_cast<uint8_t>(kind == 1 ? record->flags | GroupPeerRecord::kExplicit
                                                   : record->flags & ~GroupPeerRecord::kExplicit);
    if (kind == 2) return true;
    return connectTo(peerId);
}

bool RtmfpGroup::addLocalAddress(const sockaddr* address, uint8_t origin) {
    RtmfpSocketAddress checked;
    if (!checked.setSockaddr(address)) return false;
    groupcontrol::Address local;
    uint32_t length = sizeof(local.address);
    checked.getSockaddr(&local.address, &length);
    local.origin = origin;
    m_localAddresses.push_back(local);
    return true;
}

void RtmfpGroup::addLingering(GroupNeighbor* neighbor) {
    neighbor->retain();
    m_lingering.push_back(neighbor);
}

void RtmfpGroup::removeLingering(GroupNeighbor* neighbor) {
    auto found = std::find(m_lingering.begin(), m_lingering.end(), neighbor);
    if (found == m_lingering.end()) return;
    m_lingering.erase(found);
    neighbor->release();
}

GroupNeighbor* RtmfpGroup::newNeighbor(const Bytes& peerId) {
    auto* neighbor = new GroupNeighbor(this, peerId);
    m_neighbors[peerId] = neighbor;
    if (GroupPeerRecord* record = peerRecord(peerId, true)) {
        if (record->neighbor == nullptr) neighbor->retain(), record->neighbor = neighbor;
        record->flags |= GroupPeerRecord::kConnected;
    }
    return neighbor;
}

bool RtmfpGroup::connectTo(const Bytes& peerId) {
    if (m_closed) return false;
    if (m_neighbors.count(peerId) != 0) return true;
    // Past the bounds the member waits for a later selection round.
    if (dialingCount() >= kMaxDialing) return false;
    const GroupPeerRecord* record = peerRecord(peerId, false);
    if (record != nullptr && !record->addresses.empty() && dialableAddresses(record->addresses).empty()) return false;
    return newNeighbor(peerId)->openControlFlow(nullptr);
}

size_t RtmfpGroup::dialingCount() const {
    return static_cast<size_t>(std::count_if(m_neighbors.begin(), m_neighbors.end(),
                                             [](const auto& entry) { return entry.second->isDialing(); }));
}

std::vector<groupcontrol::Address>
RtmfpGroup::dialableAddresses(const std::vector<groupcontrol::Address>& addresses) const {
    std::vector<groupcontrol::Address> out;
    for (const groupcontrol::Address& address : addresses) {
        RtmfpSocketAddress wanted;
        wanted.setSockaddr(reinterpret_cast<const sockaddr*>(&address.address));
        size_t tries = 0;
        for (const auto& [id, neighbor] : m_neighbors) {
            if (!neighbor->isDialing()) continue;
            for (const groupcontrol::Address& dialed : neighbor->dialedAddresses()) {
                RtmfpSocketAddress other;
                other.setSockaddr(reinterpret_cast<const sockaddr*>(&dialed.address));
                if (other.equals(&wanted)) ++tries;
            }
        }
        if (tries < kMaxDialingPerAddress) out.push_back(address);
    }
    return out;
}

void RtmfpGroup::onNeighborEstablished(GroupNeighbor* neighbor) {
    GroupPeerRecord* record = peerRecord(neighbor->peerId(), true);
    if (record == nullptr) return;
    record->backoffLength = 64;
    const uint64_t now = seconds();
    if (record->lastSeen < now || (record->flags & GroupPeerRecord::kSeen) == 0) {
        record->lastSeen = now;
        record->flags = static_cast<uint8_t>((record->flags | GroupPeerRecord::kSeen) & ~GroupPeerRecord::kHintOnly);
    }
    record->flags = static_cast<uint8_t>((record->flags | GroupPeerRecord::kConnected) & ~GroupPeerRecord::kHintOnly);
    if (record->neighbor != neighbor) {
        if (record->neighbor != nullptr) record->neighbor->release();
        neighbor->retain();
        record->neighbor = neighbor;
    }
    const std::vector<GroupRingEntry> entries = ringEntries(m_ring);
    const size_t at = GroupRing::insertIndex(m_own, entries.data(), entries.size(), neighbor->groupAddress());
    m_ring.insert(m_ring.begin() + static_cast<std::ptrdiff_t>(at), neighbor);
    if (!m_closed && m_callbacks != nullptr) {
        neighbor->keepFarCertificate();
        m_callbacks->onNeighborConnected(this, m_context, neighbor->groupAddress(), neighbor->farCertificate());
    }
    forEachStream([neighbor](MulticastStream* stream) { stream->onNeighbourAdded(neighbor); });
    m_fetchNeighbors.push_back(neighbor->peerId());
    m_pushNeighbors.push_back(neighbor->peerId());
}

void RtmfpGroup::onNeighborClosed(GroupNeighbor* neighbor, bool wasEstablished) {
    auto found = m_neighbors.find(neighbor->peerId());
    if (found == m_neighbors.end() || found->second != neighbor) return;
    m_neighbors.erase(found);
    forEachStream([neighbor](MulticastStream* stream) { stream->closeNeighbourState(neighbor); });
    GroupPeerRecord* record = peerRecord(neighbor->peerId(), false);
    if (!wasEstablished) {
        if (record != nullptr) {
            record->backoffLength = std::min<uint64_t>(2 * record->backoffLength, kMaxBackoff);
            record->backoffStart = seconds();
        }
    } else {
        auto drop = [&](std::vector<Bytes>& list) {
            list.erase(std::remove(list.begin(), list.end(), neighbor->peerId()), list.end());
        };
        drop(m_fetchNeighbors);
        drop(m_pushNeighbors);
        m_ring.erase(std::remove(m_ring.begin(), m_ring.end(), neighbor), m_ring.end());
        if (!m_closed && m_callbacks != nullptr) {
            m_callbacks->onNeighborDisconnected(this, m_context, neighbor->groupAddress(), neighbor->farCertificate());
        }
    }
    // Posts asked of this neighbour are asked of their next holder now, not when the request times out.
    std::vector<Bytes> asked;
    for (const auto& [id, message] : m_messages) {
        if (message->requestedFrom == neighbor->peerId()) asked.push_back(id);
    }
    for (const Bytes& id : asked) {
        GroupMessageRecord* message = m_closed ? nullptr : messageRecord(id, false);
        if (message != nullptr && message->requestedFrom == neighbor->peerId()) onRequestRefused(message);
    }
    recomputeCoverage(true);
    if (record != nullptr && record->neighbor == neighbor) {
        record->flags &= static_cast<uint8_t>(~GroupPeerRecord::kConnected);
        record->neighbor = nullptr;
        neighbor->release();
    }
    neighbor->release();
}

bool RtmfpGroup::backedOff(const GroupPeerRecord& record) const {
    return record.backoffStart != 0 && seconds() < record.backoffStart + record.backoffLength;
}

bool RtmfpGroup::considered(const GroupPeerRecord& record, int32_t mode) const {
    if (mode == 1) return record.neighbor != nullptr && record.neighbor->isEstablished();
    return record.neighbor != nullptr || !backedOff(record);
}

bool RtmfpGroup::stale(const GroupPeerRecord& record) const {
    return record.neighbor == nullptr &&
           ((record.flags & GroupPeerRecord::kHintOnly) != 0 || record.lastSeen + kStaleSeconds < seconds());
}

bool RtmfpGroup::selectNeighbors(std::vector<GroupPeerRecord*>* result, const UInt256& target, int32_t mode) {
    const bool own = target.equals(m_own);
    auto join = [&](GroupPeerRecord* record) {
        if (!contains(*result, record)) result->push_back(record);
    };
    if (own) {
        for (auto& [id, record] : m_peers) {
            if ((record->flags & GroupPeerRecord::kExplicit) != 0 && considered(*record, mode)) join(record.get());
        }
    }
    std::vector<GroupPeerRecord*> list;
    for (auto& [id, record] : m_peers) {
        if (considered(*record, mode) && (own || !stale(*record))) list.push_back(record.get());
    }
    if (list.empty()) return true;
    std::stable_sort(list.begin(), list.end(), [&](const GroupPeerRecord* a, const GroupPeerRecord* b) {
        return UInt256::less(clockwise(target, a->address), clockwise(target, b->address));
    });
    const GroupPeerRecord* first = list.front();
    const std::vector<GroupPeerRecord*> copy = list;
    size_t taken = 0;
    for (auto it = list.begin(); it != list.end() && taken < 3;) {
        if ((*it)->address.equals(target)) {
            it = list.erase(it);
            continue;
        }
        join(*it), ++taken;
        it = list.erase(it);
    }
    for (taken = 0; !list.empty() && taken < 3; ++taken) {
        join(list.back());
        list.pop_back();
    }
    // Fingers at halving distances from the antipode inward.
    for (int k = 1; k <= 256; ++k) {
        UInt256 step, point;
        step.fromFraction(std::ldexp(1.0, -k));
        UInt256::add(target, step, &point);
        GroupPeerRecord* best = nullptr;
        UInt256 bestDistance;
        for (auto& [id, record] : m_peers) {
            const bool eligible = record->neighbor != nullptr || (mode == 0 && !backedOff(*record));
            if (!eligible) continue;
            UInt256 distance;
            UInt256::ringDistance(point, record->address, &distance);
            if (best == nullptr || UInt256::less(distance, bestDistance))
                best = record.get(), bestDistance.assign(distance);
        }
        if (best == nullptr || best == first) break;
        join(best);
    }
    // Lowest latency among the established.
    std::vector<GroupPeerRecord*> established;
    for (auto& [id, record] : m_peers) {
        if (record->neighbor != nullptr && record->neighbor->isEstablished()) established.push_back(record.get());
    }
    std::stable_sort(established.begin(), established.end(), [&](const GroupPeerRecord* a, const GroupPeerRecord* b) {
        const uint32_t ra = a->neighbor->smoothedRtt();
        const uint32_t rb = b->neighbor->smoothedRtt();
        if (ra != rb) return ra < rb;
        UInt256 da, db;
        UInt256::ringDistance(target, a->address, &da);
        UInt256::ringDistance(target, b->address, &db);
        return UInt256::less(da, db);
    });
    uint32_t lowLatency = 0;
    for (GroupPeerRecord* record : established) {
        if (lowLatency >= kLowestLatencyCount) break;
        if (contains(*result, record)) continue;
        if (record->neighbor->isOverloaded() && (!own || uniform() >= 0.9)) continue;
        join(record), ++lowLatency;
    }
    // A few more at random.
    std::vector<GroupPeerRecord*> pool;
    for (GroupPeerRecord* record : copy) {
        if (!stale(*record)) pool.push_back(record);
    }
    if (result->size() < pool.size()) {
        const uint32_t wanted = kLowestLatencyCount - lowLatency + 1;
        const double p = static_cast<double>(wanted) / static_cast<double>(pool.size() - result->size());
        uint32_t joined = 0;
        for (GroupPeerRecord* record : pool) {
            if (joined >= wanted) break;
            if (contains(*result, record)) continue;
            if (uniform() < p && !(record->neighbor != nullptr && record->neighbor->isOverloaded())) {
                join(record), ++joined;
            }
        }
    }
    return true;
}

void RtmfpGroup::openSelected() {
    std::vector<GroupPeerRecord*> selected;
    selectNeighbors(&selected, m_own, 0);
    std::vector<Bytes> ids;
    for (const GroupPeerRecord* record : selected) {
        if (record->neighbor == nullptr && !record->address.equals(m_own)) ids.push_back(record->peerId);
    }
    for (const Bytes& id : ids) connectTo(id);
}

void RtmfpGroup::bootstrap() {
    if (m_closed || m_bootstraps >= 2) return;
    ++m_bootstraps;
    openSelected();
}

void RtmfpGroup::maintain() {
    std::vector<GroupPeerRecord*> kept;
    selectNeighbors(&kept, m_own, 1);
    std::vector<GroupNeighbor*> wanted;
    for (const GroupPeerRecord* record : kept) {
        if (record->neighbor != nullptr) wanted.push_back(record->neighbor);
    }
    m_overloaded = static_cast<double>(m_neighbors.size()) > 2.5 * static_cast<double>(wanted.size());
    const double drop = static_cast<double>(m_neighbors.size()) > 3.0 * static_cast<double>(wanted.size()) ? 0.1 : 0;
    std::vector<GroupNeighbor*> others;
    for (GroupNeighbor* neighbor : m_ring) {
        if (std::find(wanted.begin(), wanted.end(), neighbor) == wanted.end())
            neighbor->retain(), others.push_back(neighbor);
    }
    for (GroupNeighbor* neighbor : others) {
        if (uniform() < drop && seconds() >= neighbor->establishedAt() + GroupNeighbor::kSettledSeconds) {
            neighbor->close();
        } else {
            neighbor->sendKeepalive();
        }
        neighbor->release();
    }
}

void RtmfpGroup::onSelectionTimer(Timer* timer, uint32_t now, void* argument) {
    auto* self = static_cast<RtmfpGroup*>(argument);
    if (self->m_closed) {
        timer->cancel();
        return;
    }
    const uint32_t since = now - self->m_lastSelection;
    const uint32_t wait = since >= kSelectionPeriod ? 0 : kSelectionPeriod - since;
    timer->setNextFireIn(wait + static_cast<uint32_t>(std::floor(self->uniform() * kSelectionPeriod)));
    self->m_lastSelection = now;
    self->retain();
    self->openSelected();
    std::vector<GroupNeighbor*> established;
    for (auto& [id, neighbor] : self->m_neighbors) {
        if (neighbor->isEstablished()) established.push_back(neighbor);
    }
    if (!established.empty()) {
        const size_t index =
            std::min(established.size() - 1, static_cast<size_t>(std::floor(self->uniform() * established.size())));
        established[index]->sendMembership(false);
    }
    if (!self->m_closed) self->maintain();
    self->release();
}

void RtmfpGroup::onPeerTableTimer(Timer* timer, uint32_t, void* argument) {
    auto* self = static_cast<RtmfpGroup*>(argument);
    if (self->m_closed) {
        timer->cancel();
        return;
    }
    std::vector<GroupPeerRecord*> idle;
    for (auto& [id, record] : self->m_peers) {
        if (record->neighbor == nullptr) idle.push_back(record.get());
    }
    std::stable_sort(idle.begin(), idle.end(),
                     [](const GroupPeerRecord* a, const GroupPeerRecord* b) { return a->lastSeen < b->lastSeen; });
    size_t n = idle.size();
    if (n < 20 || n < 2 * self->m_neighbors.size()) n = 0;
    const size_t limit = n / 8;
    const uint64_t lifetime = self->peerLifetimeSeconds();
    const uint64_t now = self->seconds();
    size_t removed = 0;
    std::vector<Bytes> gone;
    for (const GroupPeerRecord* record : idle) {
        if ((record->flags & GroupPeerRecord::kExplicit) != 0) continue;
        const bool expired = record->lastSeen + lifetime < now;
        if (expired ||
            (removed < limit && self->m_manager->random() < static_cast<uint32_t>(0.25 * GroupManager::randomMax()))) {
            gone.push_back(record->peerId), ++removed;
        }
    }
    for (const Bytes& id : gone) self->m_peers.erase(id);
}

void RtmfpGroup::collectAddresses(std::vector<groupcontrol::Address>* out) const {
    groupcontrol::Address seen;
    for (const GroupNeighbor* neighbor : m_ring) {
        if (neighbor->observedAddress(&seen) && out->size() < groupcontrol::kMaxAddresses) out->push_back(seen);
    }
    for (const groupcontrol::Address& address : m_localAddresses) {
        if (out->size() < groupcontrol::kMaxAddresses) out->push_back(address);
    }
}

// Routing.

int32_t RtmfpGroup::sendToNearest(const UInt256& target, const UInt256& from, const UInt256& to, const uint8_t* bytes,
                                  uint32_t length, const void* deadline) {
    if (m_closed) return -2;
    const std::vector<GroupRingEntry> entries = ringEntries(m_ring);
    const int32_t hop = GroupRing::nextHop(m_own, m_receiveMode, entries.data(), entries.size(), target, from, to);
    if (hop == GroupRing::kNoRoute) return -1;
    if (hop >= 0) return m_ring[static_cast<size_t>(hop)]->sendRouted(bytes, length, deadline) ? 0 : -2;
    if (m_callbacks != nullptr) m_callbacks->onRoutedMessage(this, m_context, m_own, true, bytes, length);
    return 1;
}

int32_t RtmfpGroup::sendToNeighbors(int32_t mode, const uint8_t* bytes, uint32_t length, const void* deadline) {
    if (m_closed) return -2;
    if (m_ring.empty()) return -1;
    if (mode == 0) return m_ring.front()->sendRouted(bytes, length, deadline) ? 0 : -2;
    if (mode == 1) return m_ring.back()->sendRouted(bytes, length, deadline) ? 0 : -2;
    bool any = false;
    const std::vector<GroupNeighbor*> ring = m_ring;
    for (GroupNeighbor* neighbor : ring) any = neighbor->sendRouted(bytes, length, deadline) || any;
    return any ? 0 : -1;
}

void RtmfpGroup::deliverRouted(const UInt256& from, const uint8_t* bytes, uint32_t length) {
    if (!m_closed && m_callbacks != nullptr) m_callbacks->onRoutedMessage(this, m_context, from, false, bytes, length);
}

double RtmfpGroup::routingSendBytesPerSecond() const {
    double sum = 0;
    for (const auto& [id, neighbor] : m_neighbors) sum += neighbor->routingSendRate();
    return sum;
}

double RtmfpGroup::routingReceiveBytesPerSecond() const {
    double sum = 0;
    for (const auto& [id, neighbor] : m_neighbors) sum += neighbor->routingReceiveRate();
    return sum;
}

// Joining.

bool RtmfpGroup::verifyJoinProof(RecvFlow* flow, const uint8_t* proof, uint32_t length) const {
    if (!m_key) return true;
    const uint32_t nonceLength = flow->nearNonce(nullptr, 0);
    Bytes nonce(nonceLength);
    if (nonceLength == 0 || flow->nearNonce(nonce.data(), nonceLength) != nonceLength) return false;
    return groupcontrol::verifyJoinProof(&*m_key, nonce.data(), nonceLength, proof, length);
}

bool RtmfpGroup::acceptIncomingNeighbor(RecvFlow* flow, bool addressed) {
    if (m_closed || flow->session() == nullptr) return false;
    uint8_t* epd = nullptr;
    uint32_t length = 0;
    if (!m_instance->crypto()->epdForCertificate(flow->farCertificate(), &epd, &length) || epd == nullptr) return false;
    const Bytes peerId(epd, epd + length);
    RtmfpFree(epd);
    GroupNeighbor* neighbor = neighborFor(peerId);
    if (neighbor == nullptr) neighbor = newNeighbor(peerId);
    if (!addressed) return false;
    return neighbor->attachIncomingControlFlow(flow);
}

// Posting.

GroupMessageRecord* RtmfpGroup::messageRecord(const Bytes& id, bool create) {
    auto found = m_messages.find(id);
    if (found != m_messages.end()) return found->second.get();
    if (!create || m_closed || messageTableFull()) return nullptr;
    auto record = std::make_unique<GroupMessageRecord>();
    record->id = id;
    record->firstSeen = m_instance->now();
    GroupMessageRecord* out = record.get();
    m_messages[id] = std::move(record);
    m_ageList.push_back(id);
    if (m_expiryTimer == nullptr)
        m_expiryTimer = m_instance->scheduleTimer(onExpiryTimer, this, kMessageLifetime, 0, false);
    return out;
}

bool RtmfpGroup::post(const uint8_t* bytes, uint32_t length, bool doNotForward) {
    if (m_closed || (bytes == nullptr && length != 0)) return false;
    return receivePost(bytes, length, nullptr, doNotForward);
}

bool RtmfpGroup::receivePost(const uint8_t* bytes, uint32_t length, GroupNeighbor* from, bool doNotForward) {
    if (m_closed) return false;
    PostingMessage::Id id;
    if (!PostingMessage::messageId(bytes, length, &id)) return false;
    GroupMessageRecord* record = messageRecord(id, true);
    if (record == nullptr) {
        if (from != nullptr && messageTableFull()) from->close();
        return false;
    }
    bool forward = !doNotForward;
    if (from != nullptr) {
        record->holders.insert(from->peerId());
        if (record->payload) return true;
        forward = m_callbacks == nullptr || m_callbacks->onPostingReceived(this, m_context, bytes, length);
        if (m_closed) return false;
        record = messageRecord(id, false);
        if (record == nullptr) return false;
    }
    if (!record->payload) record->payload = Bytes(bytes, bytes + length);
    cancelTimer(record->requestTimer);
    record->requestedFrom.reset();
    if (forward) {
        for (const Bytes& peer : m_pushNeighbors) {
            if (GroupNeighbor* neighbor = neighborFor(peer)) neighbor->addPending(id);
        }
        startPushTimer();
    }
    return true;
}

void RtmfpGroup::startPushTimer() {
    if (m_pushTimer != nullptr) return;
    m_pushTimer = m_instance->scheduleTimer(onPushTimer, this, 50 + m_manager->random() % 100, 0, false);
}

void RtmfpGroup::onPushTimer(Timer* timer, uint32_t, void* argument) {
    auto* self = static_cast<RtmfpGroup*>(argument);
    if (self->m_pushTimer != timer) return;
    self->m_pushTimer->release();
    self->m_pushTimer = nullptr;
    if (self->m_closed) return;
    self->retain();
    for (size_t i = 0; i < self->m_pushNeighbors.size(); ++i) {
        const Bytes peer = self->m_pushNeighbors[i];
        GroupNeighbor* neighbor = self->neighborFor(peer);
        if (neighbor == nullptr || neighbor->flushAnnouncements() == 0) continue;
        if (self->m_closed) break;
        // One neighbour per firing, round robin.
        auto& list = self->m_pushNeighbors;
        auto at = std::find(list.begin(), list.end(), peer);
        if (at != list.end()) std::rotate(list.begin(), at + 1, list.end());
        self->startPushTimer();
        break;
    }
    self->release();
}

void RtmfpGroup::scheduleFetch(GroupMessageRecord* record) {
    const uint32_t now = m_instance->now();
    if (record->payload || record->requestedFrom || record->requestTimer != nullptr || record->queued ||
        !Timer::isBefore(now, record->firstSeen + kRequestWindow)) {
        return;
    }
    record->queued = true;
    m_fetchQueue.push_back(record->id);
    if (m_fetchTimer == nullptr) m_fetchTimer = m_instance->scheduleTimer(onFetchTimer, this, kFetchDelay, 0, false);
}

void RtmfpGroup::onFetchTimer(Timer* timer, uint32_t now, void* argument) {
    auto* self = static_cast<RtmfpGroup*>(argument);
    if (self->m_fetchTimer != timer) return;
    self->m_fetchTimer->release();
    self->m_fetchTimer = nullptr;
    if (self->m_closed) return;
    self->retain();
    while (!self->m_fetchQueue.empty() && !self->m_closed) {
        GroupMessageRecord* record = self->messageRecord(self->m_fetchQueue.front(), false);
        if (record != nullptr && Timer::isBefore(now, record->firstSeen + kFetchDelay)) {
            self->m_fetchTimer =
                self->m_instance->scheduleTimer(onFetchTimer, self, record->firstSeen + kFetchDelay - now, 0, false);
            break;
        }
        self->m_fetchQueue.erase(self->m_fetchQueue.begin());
        if (record != nullptr) self->fetch(record);
    }
    self->release();
}

void RtmfpGroup::fetch(GroupMessageRecord* record) {
    const uint32_t now = m_instance->now();
    if (record->payload || record->requestedFrom || record->requestTimer != nullptr ||
        !Timer::isBefore(now, record->firstSeen + kRequestWindow)) {
        record->queued = false;
        return;
    }
    for (size_t i = 0; i < m_fetchNeighbors.size(); ++i) {
        const Bytes peer = m_fetchNeighbors[i];
        GroupNeighbor* neighbor = neighborFor(peer);
        if (neighbor == nullptr || record->holders.count(peer) == 0 || !neighbor->requestMessage(record->id)) continue;
        record->requestedFrom = peer;
        const uint32_t timeout =
            (neighbor->controlFlow() != nullptr ? neighbor->controlFlow()->sessionMrto() : 0) + 10000;
        record->requestTimer = m_instance->scheduleTimer(onRequestTimer, this, timeout, 0, false);
        m_fetchNeighbors.erase(m_fetchNeighbors.begin() + static_cast<std::ptrdiff_t>(i));
        m_fetchNeighbors.push_back(peer);
        return;
    }
    record->queued = false;
}

void RtmfpGroup::onRequestRefused(GroupMessageRecord* record) {
    cancelTimer(record->requestTimer);
    record->requestedFrom.reset();
    fetch(record);
}

void RtmfpGroup::onRequestTimer(Timer* timer, uint32_t, void* argument) {
    auto* self = static_cast<RtmfpGroup*>(argument);
    if (self->m_closed) return;
    for (auto& [id, record] : self->m_messages) {
        if (record->requestTimer != timer) continue;
        self->onRequestRefused(record.get());
        return;
    }
}

void RtmfpGroup::onExpiryTimer(Timer* timer, uint32_t now, void* argument) {
    auto* self = static_cast<RtmfpGroup*>(argument);
    if (self->m_expiryTimer != timer) return;
    self->m_expiryTimer->release();
    self->m_expiryTimer = nullptr;
    if (self->m_closed) return;
    while (!self->m_ageList.empty()) {
        auto found = self->m_messages.find(self->m_ageList.front());
        if (found == self->m_messages.end()) {
            self->m_ageList.erase(self->m_ageList.begin());
            continue;
        }
        const uint32_t expires = found->second->firstSeen + kMessageLifetime;
        if (Timer::isBefore(now, expires)) {
            self->m_expiryTimer = self->m_instance->scheduleTimer(onExpiryTimer, self, expires - now, 0, false);
            return;
        }
        cancelTimer(found->second->requestTimer);
        self->m_fetchQueue.erase(std::remove(self->m_fetchQueue.begin(), self->m_fetchQueue.end(), found->first),
                                 self->m_fetchQueue.end());
        self->m_messages.erase(found);
        self->m_ageList.erase(self->m_ageList.begin());
    }
}

void RtmfpGroup::statistics(double out[8]) const {
    for (int i = 0; i < 8; ++i) out[i] = 0;
    for (const auto& [id, neighbor] : m_neighbors) neighbor->addPostingRates(out);
    out[4] = routingSendBytesPerSecond();
    out[5] = routingReceiveBytesPerSecond();
    for (const auto& [id, neighbor] : m_neighbors) {
        out[6] += neighbor->replicationSendRate();
        out[7] += neighbor->replicationReceiveRate();
    }
}

// Object replication.

void RtmfpGroup::setHave(uint64_t begin, uint64_t end, bool add) {
    if (add) {
        addHaveObjects(begin, end);
    } else {
        removeHaveObjects(begin, end);
    }
}

void RtmfpGroup::setWant(uint64_t begin, uint64_t end, bool add) {
    if (add) {
        addWantObjects(begin, end);
    } else {
        removeWantObjects(begin, end);
    }
}

void RtmfpGroup::forEachRingNeighbour(const std::function<void(GroupNeighbor*)>& step) {
    retain();
    const std::vector<GroupNeighbor*> ring = m_ring;
    for (GroupNeighbor* neighbor : ring) neighbor->retain();
    for (GroupNeighbor* neighbor : ring) step(neighbor);
    for (GroupNeighbor* neighbor : ring) neighbor->release();
    release();
}

void RtmfpGroup::addHaveObjects(uint64_t begin, uint64_t end) {
    if (end < begin) return;
    m_have.addRange(begin, end);
    m_want.removeRange(begin, end);
    forEachRingNeighbour(
        [](GroupNeighbor* neighbor) { neighbor->updateInterest(false), neighbor->scheduleRequests(); });
    forEachRingNeighbour([=](GroupNeighbor* neighbor) { neighbor->sendHaveChange(begin, end, true); });
}

void RtmfpGroup::removeHaveObjects(uint64_t begin, uint64_t end) {
    if (end < begin) return;
    m_have.removeRange(begin, end);
    forEachRingNeighbour([=](GroupNeighbor* neighbor) { neighbor->sendHaveChange(begin, end, false); });
}

void RtmfpGroup::addWantObjects(uint64_t begin, uint64_t end) {
    if (end < begin) return;
    m_want.addRange(begin, end);
    m_have.removeRange(begin, end);
    forEachRingNeighbour([=](GroupNeighbor* neighbor) { neighbor->sendHaveChange(begin, end, false); });
    forEachRingNeighbour([](GroupNeighbor* neighbor) { neighbor->updateInterest(true), neighbor->scheduleRequests(); });
}

void RtmfpGroup::removeWantObjects(uint64_t begin, uint64_t end) {
    if (end < begin) return;
    m_want.removeRange(begin, end);
    forEachRingNeighbour(
        [](GroupNeighbor* neighbor) { neighbor->updateInterest(false), neighbor->scheduleRequests(); });
}

void RtmfpGroup::setReplicationStrategy(uint32_t value) {
    m_strategy = value;
    refreshRarity();
}

void RtmfpGroup::refreshRarity() {
    if (m_strategy != kRarestFirst) return;
    const uint32_t now = m_instance->now();
    if (m_rarityTime != 0 && now - m_rarityTime < kRarityLifetime) return;
    m_rarity.clear();
    for (GroupNeighbor* neighbor : m_ring) m_rarity.addSet(&neighbor->haveSet());
    m_rarityTime = now == 0 ? 1 : now;
}

uint64_t RtmfpGroup::chooseIndex(const RangeSet& candidates) {
    if (m_strategy != kRarestFirst) return candidates.lowest();
    RtmfpList counted(RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny);
    if (!m_rarity.countsFor(&candidates, &counted) || counted.count() == 0) return candidates.lowest();
    const CountedRange* rarest = nullptr;
    for (int32_t i = counted.next(0); i > 0; i = counted.next(i)) {
        const auto* range = static_cast<const CountedRange*>(counted.itemAt(i));
        if (rarest == nullptr || range->m_count < rarest->m_count) rarest = range;
    }
    return rarest->m_begin;
}

bool RtmfpGroup::fetchAllowed(uint64_t index) {
    return m_callbacks == nullptr || m_callbacks->onFetchAllowed(this, m_context, index);
}

bool RtmfpGroup::onObjectRequest(ReplicationRequest* request) {
    if (m_closed || !m_have.contains(request->index) || m_nextRequest == INT32_MAX) {
        request->answered = true;
        request->neighbor->deny(request->index);
        return false;
    }
    const int32_t number = m_nextRequest++;
    request->retain();
    m_requestQueue[number] = request;
    if (m_callbacks != nullptr) m_callbacks->onObjectRequested(this, m_context, request->index, number);
    return true;
}

void RtmfpGroup::writeRequestedObject(int32_t number, const uint8_t* bytes, uint32_t length) {
    auto found = m_requestQueue.find(number);
    if (found == m_requestQueue.end()) return;
    ReplicationRequest* request = found->second;
    m_requestQueue.erase(found);
    if (!request->answered) {
        request->answered = true;
        request->neighbor->writeObject(request->index, bytes, length);
        request->neighbor->onRequestAnswered();
    }
    request->release();
}

void RtmfpGroup::denyRequestedObject(int32_t number) {
    auto found = m_requestQueue.find(number);
    if (found == m_requestQueue.end()) return;
    ReplicationRequest* request = found->second;
    m_requestQueue.erase(found);
    if (!request->answered) {
        request->answered = true;
        GroupNeighbor* neighbor = request->neighbor;
        neighbor->retain();
        neighbor->deny(request->index);
        neighbor->onRequestAnswered();
        neighbor->release();
    }
    request->release();
}

void RtmfpGroup::onObjectData(uint64_t index, const uint8_t* bytes, uint32_t length) {
    if (m_closed || !m_requested.contains(index)) return;
    retain();
    m_requested.removeIndex(index);
    m_want.removeIndex(index);
    forEachRingNeighbour(
        [](GroupNeighbor* neighbor) { neighbor->updateInterest(false), neighbor->scheduleRequests(); });
    if (m_callbacks != nullptr && !m_callbacks->onFetchResult(this, m_context, index, bytes, length)) {
        setWant(index, index, true);
    }
    release();
}

void RtmfpGroup::onObjectDenied(uint64_t index, GroupNeighbor* denying) {
    if (m_closed || !m_requested.contains(index)) return;
    retain();
    m_requested.removeIndex(index);
    if (m_callbacks != nullptr) m_callbacks->onFetchFailed(this, m_context, index);
    const std::vector<GroupNeighbor*> ring = m_ring;
    for (GroupNeighbor* neighbor : ring) neighbor->retain();
    for (GroupNeighbor* neighbor : ring) {
        if (neighbor != denying) neighbor->scheduleRequests();
    }
    denying->scheduleRequests();
    for (GroupNeighbor* neighbor : ring) neighbor->release();
    release();
}

// Multicast streams.

namespace {
RtmfpGroupCallbacks g_noStreamCallbacks;
}  // namespace

RtmfpGroupCallbacks* RtmfpGroup::streamCallbacks() const {
    return m_callbacks != nullptr ? m_callbacks : &g_noStreamCallbacks;
}

template <typename Visit>
void RtmfpGroup::forEachStream(Visit visit) {
    std::vector<MulticastStream*> streams;
    for (auto& [id, stream] : m_streams) stream->retain(), streams.push_back(stream);
    for (MulticastStream* stream : streams) visit(stream), stream->release();
}

bool RtmfpGroup::setStreamFactory(MulticastStreamFactory* factory) {
    if (factory == nullptr) return false;
    factory->retain();
    m_streamFactory->release();
    m_streamFactory = factory;
    return true;
}

MulticastPublisher* RtmfpGroup::publishStream(const void* context) {
    if (m_closed) return nullptr;
    uint8_t* ownerMetadata = nullptr;
    uint32_t length = 0;
    if (!m_streamFactory->copyOut(context, &ownerMetadata, &length)) return nullptr;
    auto* publisher = new MulticastPublisher(this);
    if (ownerMetadata != nullptr && length != 0) publisher->setStreamName(ownerMetadata, length);
    RtmfpFree(ownerMetadata);
    Bytes id(kStreamIdBytes);
    do {
        if (!m_instance->crypto()->randomBytes(id.data(), kStreamIdBytes)) {
            publisher->release();
            return nullptr;
        }
    } while (m_streams.count(id) != 0);
    publisher->setStreamId(id);
    m_streams[id] = publisher;
    return publisher;
}

MulticastStream* RtmfpGroup::streamFromAnnouncement(const uint8_t* bytes, uint32_t length) {
    if (m_closed) return nullptr;
    auto* subscriber = new MulticastSubscriber(this);
    if (!subscriber->onStreamMetadata(bytes, length) || subscriber->streamId().size() != kStreamIdBytes) {
        subscriber->release();
        return nullptr;
    }
    auto found = m_streams.find(subscriber->streamId());
    if (found != m_streams.end()) {
        subscriber->release();
        return found->second;
    }
    m_streams[subscriber->streamId()] = subscriber;
    subscriber->retain();
    streamCallbacks()->onStreamAnnounced(this, m_context, subscriber);
    if (!subscriber->isEnded() && !subscriber->isClosed()) {
        subscriber->armLiveness();
        subscriber->startPushTimer();
    }
    MulticastStream* out = subscriber->isClosed() ? nullptr : subscriber;
    subscriber->release();
    return out;
}

MulticastSubscriber* RtmfpGroup::findStream(const uint8_t* id, uint32_t length) const {
    auto found = m_streams.find(Bytes(id, id + length));
    return found != m_streams.end() ? found->second->asSubscriber() : nullptr;
}

void RtmfpGroup::unregisterStream(MulticastStream* stream, const Bytes& id) {
    auto found = m_streams.find(id);
    if (found == m_streams.end() || found->second != stream) return;
    m_streams.erase(found);
    stream->release();
}
