#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "rtmfp/TurnClient.h"
#include "rtmfp/testing/FakeTurnRelay.h"
#include "rtmfp/testing/UdpNet.h"

namespace {
using Bytes = std::vector<uint8_t>;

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
    FakeTurnRelay relay;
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
        if (client->sendIndication(bytes, length, FakeTurnRelay::text(peer).c_str())) return true;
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
    EXPECT_EQ(FakeTurnRelay::text(*client->relayedAddress()), relay.relayText());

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
