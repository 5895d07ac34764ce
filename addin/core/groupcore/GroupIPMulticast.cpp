// IP multicast of a joined group: registration of the groupspec's multicast groups, the
// announcement schedule and the receive path.

#include <netinet/in.h>

#include <cstring>

#include "core/groupcore/GroupIPMulticast.h"
#include "core/groupcore/GroupRegistry.h"
#include "rtmfp/Certificate.h"
#include "rtmfp/Instance.h"
#include "rtmfp/MulticastStream.h"
#include "rtmfp/PacketFormat.h"
#include "rtmfp/RtmfpBuffer.h"
#include "rtmfp/Timer.h"

namespace {
// Family, address and port; nothing else of the storage counts.
bool sameSocketAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET) {
        const auto& x = reinterpret_cast<const sockaddr_in&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in&>(b);
        return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
    }
    if (a.ss_family == AF_INET6) {
        const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
        return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof(x.sin6_addr)) == 0;
    }
    return false;
}

// A peer ID as the group knows members: its endpoint discriminator, encoded.
bool encodedEpd(const std::vector<uint8_t>& peerId, std::vector<uint8_t>* out) {
    EndpointDiscriminator epd;
    RtmfpBuffer encoded;
    if (peerId.empty() || !epd.setPeerId(peerId.data(), static_cast<uint32_t>(peerId.size())) ||
        !epd.encode(&encoded)) {
        return false;
    }
    out->assign(encoded.data(), encoded.data() + encoded.length());
    return true;
}

constexpr uint32_t kAnswerSuppression = 5;
}  // namespace

bool sameMulticastAddress(const GroupspecMulticastAddress& a, const GroupspecMulticastAddress& b) {
    if (!sameSocketAddress(a.address, b.address) || a.hasSource != b.hasSource) return false;
    return !a.hasSource || sameSocketAddress(a.source, b.source);
}

// The registry's socket list.

int32_t GroupRegistry::addMulticastRecord(const IPMulticastAddress& record) {
    m_multicastRecords.push_back(record);
    const auto id = static_cast<int32_t>(m_multicastRecords.size() - 1);
    m_multicastRecords.back().socketId = id;
    return id;
}

IPMulticastAddress* GroupRegistry::multicastRecord(int32_t socketId) {
    if (socketId < 0 || static_cast<size_t>(socketId) >= m_multicastRecords.size()) return nullptr;
    IPMulticastAddress* record = &m_multicastRecords[static_cast<size_t>(socketId)];
    return record->group != nullptr ? record : nullptr;
}

void GroupRegistry::removeMulticastRecord(int32_t socketId) {
    IPMulticastAddress* record = multicastRecord(socketId);
    if (record != nullptr) *record = IPMulticastAddress{};
}

void GroupRegistry::onMulticastDatagram(const uint8_t* bytes, uint32_t length, const sockaddr_storage& from,
                                        int32_t socketId) {
    IPMulticastAddress* record = multicastRecord(socketId);
    if (record == nullptr) return;
    JoinedGroup* group = record->group;
    group->retain();
    group->onMulticastDatagram(bytes, length, from);
    group->release();
}

// The group's side.

bool JoinedGroup::setIPMulticastKeys(std::string_view prefix) {
    m_ipMulticast.keyed = m_ipMulticast.codec.setKeys(prefix);
    return m_ipMulticast.keyed;
}

uint32_t JoinedGroup::randomNumber() const {
    uint32_t r = 0;
    CryptoAdapter* crypto = m_registry->instance()->crypto();
    if (crypto == nullptr || !crypto->randomBytes(&r, sizeof(r))) r = 0;
    return r;
}

void JoinedGroup::addIPMulticastAddresses(const std::vector<GroupspecMulticastAddress>& addresses) {
    if (isClosed()) return;
    bool registered = false;
    for (const GroupspecMulticastAddress& address : addresses) {
        bool known = false;
        for (int32_t id : m_ipMulticast.socketIds) {
            const IPMulticastAddress* record = m_registry->multicastRecord(id);
            if (record != nullptr && sameMulticastAddress(record->address, address)) known = true;
        }
        if (known) continue;
        IPMulticastAddress record;
        record.group = this;
        record.address = address;
        const int32_t id = m_registry->addMulticastRecord(record);
        m_ipMulticast.socketIds.push_back(id);
        registered = true;
        GroupSocketHost* host = m_registry->socketHost();
        if (host == nullptr) continue;
        const int32_t handle =
            host->openMulticastSocket(m_registry, address.address, address.hasSource ? &address.source : nullptr, id);
        IPMulticastAddress* stored = m_registry->multicastRecord(id);
        if (stored != nullptr) stored->socketHandle = handle;
    }
    if (!registered || (m_flags & kIPMulticastMemberUpdates) == 0) return;
    m_ipMulticast.burst = GroupIPMulticastState::kBurst;
    armAnnouncement(randomNumber() % 60 + 20);
}

void JoinedGroup::armAnnouncement(uint32_t delay) {
    if (m_ipMulticast.timer != nullptr) {
        m_ipMulticast.timer->setNextFireIn(delay);
        return;
    }
    // The timer does not hold the group: the group cancels it when it closes.
    m_ipMulticast.timer = m_registry->instance()->scheduleTimer(onAnnounceTimer, this, delay, 1000, false);
}

void JoinedGroup::onAnnounceTimer(Timer*, uint32_t, void* group) {
    auto* self = static_cast<JoinedGroup*>(group);
    self->retain();
    self->announce();
    self->release();
}

void JoinedGroup::announce() {
    if (isClosed()) return;
    GroupIPMulticastState& state = m_ipMulticast;
    const std::vector<uint8_t>& own = m_registry->ownPeerId();
    RtmfpBuffer options;
    bool ok = state.keyed && !own.empty() &&
              appendOption(MulticastDatagramCodec::kAnnouncer, own.data(), static_cast<uint32_t>(own.size()), &options);
    if (ok && state.burst > 0) {
        ok = appendOption(MulticastDatagramCodec::kAnnounceRequest, nullptr, 0, &options);
        --state.burst;
    }
    GroupSocketHost* host = m_registry->socketHost();
    if (ok && host != nullptr) {
        const std::optional<std::vector<uint8_t>> datagram =
            state.codec.seal(std::vector<uint8_t>(options.data(), options.data() + options.length()));
        if (datagram) {
            // Source-specific groups only receive.
            for (int32_t id : std::vector<int32_t>(state.socketIds)) {
                const IPMulticastAddress* record = m_registry->multicastRecord(id);
                if (record == nullptr || record->address.hasSource) continue;
                host->sendDatagram(m_registry, datagram->data(), static_cast<uint32_t>(datagram->size()),
                                   record->address.address);
            }
            state.suppress = 0;
        }
    }
    if (isClosed()) return;
    armAnnouncement(state.burst > 0 ? 1000 : randomNumber() % 5000 + 25000);
}

void JoinedGroup::onMulticastDatagram(const uint8_t* bytes, uint32_t length, const sockaddr_storage& from) {
    if (isClosed() || m_group == nullptr || !m_ipMulticast.keyed) return;
    // Nothing is read before the tag verifies under the groupspec's keys.
    std::optional<MulticastDatagramContents> contents = m_ipMulticast.codec.open(bytes, length);
    if (!contents) return;
    GroupIPMulticastState& state = m_ipMulticast;
    const bool memberUpdates = (m_flags & kIPMulticastMemberUpdates) != 0;
    bool self = false;
    if (memberUpdates) {
        CryptoAdapter* crypto = m_registry->instance()->crypto();
        for (const std::vector<uint8_t>& announcer : contents->announcers) {
            std::vector<uint8_t> epd;
            UInt256 address;
            if (crypto == nullptr || !encodedEpd(announcer, &epd) ||
                !crypto->ringAddressOf(epd.data(), static_cast<uint32_t>(epd.size()), &address)) {
                continue;
            }
            if (address.equals(m_group->groupAddress())) {
                self = true;  // this member's own announcement, looped back
                continue;
            }
            int32_t mode = 2;
            if (state.hintsTaken < GroupIPMulticastState::kHintsConnected) ++state.hintsTaken, mode = 0;
            addMemberHint(epd, {from}, mode);
            if (isClosed()) return;
            if (state.suppress > 0) {
                --state.suppress;
            } else if (state.burst == 0 && state.timer != nullptr) {
                // Another member announced: this one waits.
                state.timer->setNextFireIn(randomNumber() % 15000 + 15000);
            }
        }
        for (const std::vector<uint8_t>& hint : contents->memberHints) {
            std::vector<uint8_t> epd;
            if (encodedEpd(hint, &epd)) addMemberHint(epd, {}, 2);
            if (isClosed()) return;
        }
    }
    if (multicastEnabled()) {
        for (const std::vector<uint8_t>& announcement : contents->streamAnnouncements) {
            if (m_streamCount >= 16 || isClosed()) break;
            m_group->streamFromAnnouncement(announcement.data(), static_cast<uint32_t>(announcement.size()));
        }
    }
    if (isClosed()) return;
    if (!self && contents->requestsAnnouncement && state.timer != nullptr && state.burst == 0) {
        state.timer->setNextFireIn(randomNumber() % 375 + 125);
        state.suppress = kAnswerSuppression;
    }
    if (!contents->streamId || contents->fragments.empty()) return;
    MulticastSubscriber* stream =
        m_group->findStream(contents->streamId->data(), static_cast<uint32_t>(contents->streamId->size()));
    if (stream == nullptr) return;
    stream->retain();
    const uint32_t now = m_registry->instance()->now();
    for (const std::vector<uint8_t>& fragment : contents->fragments) {
        if (isClosed() || stream->isClosed()) break;
        stream->onFragmentMessage(fragment.data(), static_cast<uint32_t>(fragment.size()));
        if (isClosed() || m_streams.find(stream) == m_streams.end()) continue;
        StreamTraffic& traffic = state.traffic.try_emplace(stream, now).first->second;
        ++traffic.fragments;
        traffic.bytes += fragment.size();
        traffic.meter.add(fragment.size(), now);
    }
    stream->release();
}

const StreamTraffic* JoinedGroup::streamTraffic(const MulticastStream* stream) const {
    for (const auto& [subscriber, traffic] : m_ipMulticast.traffic) {
        if (static_cast<const MulticastStream*>(subscriber) == stream) return &traffic;
    }
    return nullptr;
}

void JoinedGroup::closeIPMulticast() {
    GroupIPMulticastState& state = m_ipMulticast;
    if (state.timer != nullptr) state.timer->cancel(), state.timer->release(), state.timer = nullptr;
    GroupSocketHost* host = m_registry->socketHost();
    for (int32_t id : state.socketIds) {
        IPMulticastAddress* record = m_registry->multicastRecord(id);
        if (record == nullptr || record->group != this) continue;
        if (record->socketHandle >= 0 && host != nullptr) host->closeMulticastSocket(m_registry, record->socketHandle);
        m_registry->removeMulticastRecord(id);
    }
    state.socketIds.clear();
    state.traffic.clear();
}
