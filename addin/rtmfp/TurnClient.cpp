#include "rtmfp/TurnClient.h"

#include <cstring>

namespace {
// An address from a sockaddr whose length covers its family's record.
bool addressFrom(const sockaddr* source, uint32_t length, RtmfpSocketAddress* out) {
    if (source == nullptr || length < sizeof(sa_family_t)) return false;
    if (source->sa_family == AF_INET && length < sizeof(sockaddr_in)) return false;
    if (source->sa_family == AF_INET6 && length < sizeof(sockaddr_in6)) return false;
    return out->setSockaddr(source);
}
}  // namespace

void TurnClientDelegate::onDatagram(TurnClient* client, void*, const uint8_t* data, uint32_t length,
                                    const sockaddr* source, uint32_t sourceLength, int32_t interfaceId) {
    client->onDataIndication(data, length, source, sourceLength, interfaceId);
}

TurnClient::TurnClient(Instance* instance, TurnClientDelegate* delegate, void* user)
    : m_instance(instance), m_delegate(delegate), m_user(user) {
    if (instance == nullptr || delegate == nullptr) RtmfpFatal();
    uint8_t seed[8] = {};
    instance->crypto()->randomBytes(seed, sizeof(seed));
    for (uint8_t byte : seed) m_transaction = (m_transaction << 8) | byte;
    m_firstTransaction = m_transaction;
}

TurnClient::~TurnClient() { cancelTimers(); }

void TurnClient::dropTimer(Timer** timer) {
    if (*timer == nullptr) return;
    (*timer)->cancel();
    (*timer)->release();
    *timer = nullptr;
}

void TurnClient::cancelTimers() {
    dropTimer(&m_requestTimer);
    dropTimer(&m_timeoutTimer);
}

bool TurnClient::setServer(const char* address, int family) {
    if (m_closed || (family != AF_INET && family != AF_INET6)) return false;
    stop();
    if (address == nullptr) return true;
    if (!m_server.setFromText(address)) return false;
    m_family = family;
    m_hasServer = true;
    m_requestTimer = m_instance->scheduleTimer(onRequestTimer, this, 0, static_cast<int32_t>(kRequestPeriod), false);
    return true;
}

bool TurnClient::setSoftware(const char* text) {
    const size_t length = text == nullptr ? 0 : std::strlen(text);
    if (length > kMaxSoftware) {
        m_softwareLength = 0;
        return false;
    }
    if (length != 0) std::memcpy(m_software, text, length);
    m_softwareLength = static_cast<uint32_t>(length);
    return true;
}

void TurnClient::nextTransactionId(uint8_t id[12]) {
    const uint64_t counter = m_transaction++;
    const uint32_t upper = static_cast<uint32_t>(counter >> 32);
    for (int i = 0; i < 4; ++i) id[i] = static_cast<uint8_t>(upper >> (24 - 8 * i));
    for (int i = 0; i < 8; ++i) id[4 + i] = static_cast<uint8_t>(counter >> (56 - 8 * i));
}

bool TurnClient::sentByUs(const uint8_t id[12]) const {
    uint64_t counter = 0;
    for (int i = 0; i < 8; ++i) counter = (counter << 8) | id[4 + i];
    if (std::memcmp(id, id + 4, 4) != 0) return false;
    return counter - m_firstTransaction < m_transaction - m_firstTransaction;
}

bool TurnClient::sendToServer(const uint8_t* bytes, uint32_t length) {
    if (bytes == nullptr || !m_hasServer) return false;
    sockaddr_storage storage{};
    uint32_t storageLength = sizeof(storage);
    if (!m_server.getSockaddr(&storage, &storageLength)) return false;
    return m_delegate->sendDatagram(this, m_user, bytes, length, reinterpret_cast<const sockaddr*>(&storage),
                                    storageLength);
}

bool TurnClient::sendIndication(const uint8_t* data, uint32_t length, const char* peer) {
    if (!m_allocated || length > stun::kMaxAttributeBytes || (data == nullptr && length != 0)) return false;
    RtmfpSocketAddress address;
    if (!address.setFromText(peer)) return false;
    uint8_t id[12];
    nextTransactionId(id);
    m_writer.begin(stun::kSendIndication, id);
    m_writer.addXorAddress(stun::kXorPeerAddress, &address);
    m_writer.addAttribute(stun::kData, data, length);
    uint32_t messageLength = 0;
    const uint8_t* message = m_writer.finish(&messageLength);
    return sendToServer(message, messageLength);
}

void TurnClient::stop() {
    cancelTimers();
    if (m_allocated && m_hasServer) {
        uint8_t id[12];
        nextTransactionId(id);
        m_writer.begin(stun::kRefreshRequest, id);
        const uint8_t zero[4] = {};
        m_writer.addAttribute(stun::kLifetime, zero, 4);
        uint32_t length = 0;
        sendToServer(m_writer.finish(&length), length);
    }
    m_allocated = false;
    m_hasServer = false;
}

void TurnClient::close() {
    stop();
    m_closed = true;
}

void TurnClient::onRequestTimer(Timer*, uint32_t, void* client) {
    static_cast<TurnClient*>(client)->sendAllocateOrRefresh();
}

void TurnClient::onTimeoutTimer(Timer*, uint32_t, void* client) {
    static_cast<TurnClient*>(client)->onAllocateTimeout();
}

void TurnClient::sendAllocateOrRefresh() {
    if (m_timeoutTimer == nullptr)
        m_timeoutTimer = m_instance->scheduleTimer(onTimeoutTimer, this, kAllocationTimeout, 0, false);
    uint8_t id[12];
    nextTransactionId(id);
    if (m_allocated) {
        m_writer.begin(stun::kRefreshRequest, id);
    } else {
        m_writer.begin(stun::kAllocateRequest, id);
        const uint8_t udp[4] = {17, 0, 0, 0};
        m_writer.addAttribute(stun::kRequestedTransport, udp, 4);
        if (m_family == AF_INET6) {
            const uint8_t ipv6[4] = {2, 0, 0, 0};
            m_writer.addAttribute(stun::kRequestedAddressFamily, ipv6, 4);
        }
        if (m_softwareLength != 0) m_writer.addAttribute(stun::kSoftware, m_software, m_softwareLength);
    }
    uint32_t length = 0;
    sendToServer(m_writer.finish(&length), length);
}

void TurnClient::onAllocateTimeout() {
    // The allocation is taken as lost: nothing is released on the server.
    m_allocated = false;
    stop();
    m_delegate->onAllocationFailed(this, m_user);
}

void TurnClient::onDataIndication(const uint8_t* data, uint32_t length, const sockaddr* source, uint32_t sourceLength,
                                  int32_t interfaceId) {
    RtmfpSocketAddress address;
    if (!addressFrom(source, sourceLength, &address)) return;
    m_instance->onDatagram(data, length, &address, interfaceId);
}

void TurnClient::onDatagram(const uint8_t* data, uint32_t length, const sockaddr* source, uint32_t sourceLength,
                            int32_t interfaceId) {
    RtmfpSocketAddress from;
    const bool fromServer = m_hasServer && addressFrom(source, sourceLength, &from) && from.equals(&m_server);
    if (!stun::looksLikeStun(data, length) || !fromServer) {
        m_delegate->onDatagram(this, m_user, data, length, source, sourceLength, interfaceId);
        return;
    }
    if (m_closed) return;
    stun::Message message;
    if (!stun::parse(data, length, &message) || message.hasError) return;
    switch (message.type) {
    case stun::kDataIndication: {
        if (!message.hasPeer || !message.hasData) return;
        sockaddr_storage peer{};
        uint32_t peerLength = sizeof(peer);
        if (!message.peer.getSockaddr(&peer, &peerLength)) return;
        m_delegate->onDatagram(this, m_user, message.data, message.dataLength, reinterpret_cast<const sockaddr*>(&peer),
                               peerLength, interfaceId);
        return;
    }
    case stun::kAllocateSuccess:
        if (!sentByUs(message.transactionId)) return;
        if (!m_allocated) {
            if (!message.hasRelayed) return;
            m_allocated = true;
            m_relayed.assign(&message.relayed);
            dropTimeoutTimer();
            m_delegate->onAllocated(this, m_user);
            // The delegate may have stopped or moved the client.
            if (!m_allocated) return;
        }
        break;
    case stun::kRefreshSuccess:
        if (!sentByUs(message.transactionId) || !m_allocated) return;
        break;
    default: return;
    }
    const uint32_t lifetime = message.hasLifetime ? (message.lifetime < 3600 ? message.lifetime : 3600) : 0;
    if (m_requestTimer != nullptr) m_requestTimer->setNextFireIn(lifetime * 7 / 8 * 1000 + 1000);
    dropTimeoutTimer();
}
