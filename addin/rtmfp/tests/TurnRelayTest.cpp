#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "rtmfp/TurnClient.h"
#include "rtmfp/testing/UdpNet.h"

namespace {
using Bytes = std::vector<uint8_t>;

int boundLoopbackSocket(RtmfpSocketAddress* address) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(in);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof(in)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length) != 0) {
        return -1;
    }
    address->setSockaddr(reinterpret_cast<sockaddr*>(&in));
    return fd;
}

// A TURN server that relays without permissions: Allocate and Refresh succeed, Send indications
// leave from the relay socket, and whatever reaches the relay socket goes back as a Data
// indication. Served from the test's loop.
class FakeRelay {
public:
    FakeRelay() {
        m_server = boundLoopbackSocket(&m_serverAddress);
        m_relay = boundLoopbackSocket(&m_relayAddress);
    }
    ~FakeRelay() {
        if (m_server >= 0) close(m_server);
        if (m_relay >= 0) close(m_relay);
    }
    bool ok() const { return m_server >= 0 && m_relay >= 0; }
    std::string serverText() const { return text(m_serverAddress); }
    std::string relayText() const { return text(m_relayAddress); }
    static std::string text(const RtmfpSocketAddress& address) {
        char buffer[RtmfpSocketAddress::kTextCapacity];
        address.toText(buffer, false);
        return buffer;
    }

    void serve() {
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

    int relayedIn = 0;
    int relayedOut = 0;

private:
    void onServerMessage(const uint8_t* bytes, uint32_t length, const sockaddr_storage& from, socklen_t fromLength) {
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
    void reply() {
        uint32_t length = 0;
        const uint8_t* bytes = m_writer.finish(&length);
        sendto(m_server, bytes, length, 0, reinterpret_cast<sockaddr*>(&m_client), m_clientLength);
    }

    int m_server = -1;
    int m_relay = -1;
    RtmfpSocketAddress m_serverAddress;
    RtmfpSocketAddress m_relayAddress;
    sockaddr_storage m_client{};
    socklen_t m_clientLength = 0;
    stun::Writer m_writer;
};

class RelaySocket : public TurnClientDelegate {
public:
    explicit RelaySocket(int fd) : m_fd(fd) {}
    void onAllocated(TurnClient*, void*) override { allocated = true; }
    void onAllocationFailed(TurnClient*, void*) override {}
    bool sendDatagram(TurnClient*, void*, const uint8_t* data, uint32_t length, const sockaddr* to,
                      uint32_t toLength) override {
        return sendto(m_fd, data, length, 0, to, toLength) == static_cast<ssize_t>(length);
    }
    bool allocated = false;

private:
    int m_fd;
};
}  // namespace

// Node 0 reaches the network only through the relay; node 1 opens a session to the relayed
// address, and a message arrives intact with its acknowledgements coming back the same way.
TEST(TurnRelayTest, ASessionRunsThroughTheRelayBothWays) {
    FakeRelay relay;
    ASSERT_TRUE(relay.ok());
    UdpNet net(2);
    ASSERT_TRUE(net.ok());
    UdpNet::Node& hidden = net.node(0);
    RelaySocket socket(hidden.fd);
    auto* client = new TurnClient(hidden.instance, &socket, nullptr);
    const std::unique_ptr<TurnClient, void (*)(TurnClient*)> owner(client, [](TurnClient* c) {
        c->close();
        c->release();
    });
    hidden.intercept = [&](const uint8_t* bytes, uint32_t length, const sockaddr* from, uint32_t fromLength) {
        client->onDatagram(bytes, length, from, fromLength, hidden.interfaceId);
    };
    int direct = 0;
    hidden.outbound = [&](const uint8_t* bytes, uint32_t length, const sockaddr* to, uint32_t) {
        RtmfpSocketAddress peer;
        peer.setSockaddr(to);
        if (client->sendIndication(bytes, length, FakeRelay::text(peer).c_str())) return true;
        ++direct;
        return false;
    };
    ASSERT_TRUE(client->setServer(relay.serverText().c_str(), AF_INET));
    auto serving = [&](const std::function<bool()>& condition) {
        return [&relay, condition] {
            relay.serve();
            return condition();
        };
    };
    ASSERT_TRUE(net.runUntil(serving([&] { return socket.allocated; }), 10000));
    ASSERT_NE(client->relayedAddress(), nullptr);
    EXPECT_EQ(FakeRelay::text(*client->relayedAddress()), relay.relayText());

    // The caller knows the hidden node only by its relayed address.
    hidden.address.assign(client->relayedAddress());
    SendFlow* flow = net.node(1).openFlowTo(hidden, 1 << 20);
    ASSERT_NE(flow, nullptr);
    Bytes message(20000);
    for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    hidden.check = [&](uint64_t, const uint8_t* bytes, uint32_t length) {
        return Bytes(bytes, bytes + length) == message;
    };
    ASSERT_TRUE(net.runUntil(serving([&] { return flow->isWritable(); }), 10000));
    ASSERT_TRUE(flow->write(message.data(), static_cast<uint32_t>(message.size()), nullptr));
    // Delivered, and acknowledged through the relay.
    ASSERT_TRUE(net.runUntil(
        serving([&] { return hidden.messages == 1 && flow->queuedBytes() == 0 && flow->bytesInFlight() == 0; }),
        10000));
    EXPECT_TRUE(hidden.intact);
    EXPECT_EQ(direct, 0);
    EXPECT_GT(relay.relayedIn, 0);
    EXPECT_GT(relay.relayedOut, 0);
    flow->close();
    flow->release();
}
