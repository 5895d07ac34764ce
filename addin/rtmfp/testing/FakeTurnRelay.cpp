#include "rtmfp/testing/FakeTurnRelay.h"

#include <arpa/inet.h>
#include <unistd.h>

namespace {
int boundLoopbackSocket(RtmfpSocketAddress* address, const char* ip = "127.0.0.1", uint16_t port = 0) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    if (inet_pton(AF_INET, ip, &in.sin_addr) != 1) {
        if (fd >= 0) close(fd);
        return -1;
    }
    socklen_t length = sizeof(in);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof(in)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    address->setSockaddr(reinterpret_cast<sockaddr*>(&in));
    return fd;
}
}  // namespace

FakeTurnRelay::FakeTurnRelay(const char* serverIp, uint16_t serverPort) {
    m_server = boundLoopbackSocket(&m_serverAddress, serverIp, serverPort);
    m_relay = boundLoopbackSocket(&m_relayAddress);
}

FakeTurnRelay::~FakeTurnRelay() {
    if (m_server >= 0) close(m_server);
    if (m_relay >= 0) close(m_relay);
}

std::string FakeTurnRelay::text(const RtmfpSocketAddress& address) {
    char buffer[RtmfpSocketAddress::kTextCapacity];
    address.toText(buffer, false);
    return buffer;
}

void FakeTurnRelay::serve() {
    uint8_t buffer[70000];
    sockaddr_storage from{};
    socklen_t fromLength = sizeof(from);
    for (ssize_t got;
         (got = recvfrom(m_server, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength)) > 0;
         fromLength = sizeof(from)) {
        onServerMessage(buffer, static_cast<uint32_t>(got), from, fromLength);
    }
    for (ssize_t got;
         (got = recvfrom(m_relay, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength)) > 0;
         fromLength = sizeof(from)) {
        if (m_clientLength == 0) continue;
        RtmfpSocketAddress peer;
        peer.setSockaddr(reinterpret_cast<sockaddr*>(&from));
        uint8_t id[12] = {7};
        m_writer.begin(stun::kDataIndication, id);
        m_writer.addXorAddress(stun::kXorPeerAddress, &peer);
        m_writer.addAttribute(stun::kData, buffer, static_cast<uint32_t>(got));
        reply();
        ++relayedIn;
    }
}

void FakeTurnRelay::onServerMessage(const uint8_t* bytes, uint32_t length, const sockaddr_storage& from,
                                    socklen_t fromLength) {
    stun::Message message;
    if (!stun::parse(bytes, length, &message)) return;
    m_client = from;
    m_clientLength = fromLength;
    const uint8_t lifetime[4] = {0, 0, 0x02, 0x58};
    if (message.type == stun::kAllocateRequest) {
        m_writer.begin(stun::kAllocateSuccess, message.transactionId);
        m_writer.addXorAddress(stun::kXorRelayedAddress, &m_relayAddress);
        m_writer.addAttribute(stun::kLifetime, lifetime, 4);
        reply();
    } else if (message.type == stun::kRefreshRequest) {
        m_writer.begin(stun::kRefreshSuccess, message.transactionId);
        m_writer.addAttribute(stun::kLifetime, lifetime, 4);
        reply();
    } else if (message.type == stun::kSendIndication && message.hasPeer && message.hasData) {
        sockaddr_storage to{};
        uint32_t toLength = sizeof(to);
        message.peer.getSockaddr(&to, &toLength);
        sendto(m_relay, message.data, message.dataLength, 0, reinterpret_cast<sockaddr*>(&to), toLength);
        ++relayedOut;
    }
}

void FakeTurnRelay::reply() {
    uint32_t length = 0;
    const uint8_t* bytes = m_writer.finish(&length);
    sendto(m_server, bytes, length, 0, reinterpret_cast<sockaddr*>(&m_client), m_clientLength);
}
