#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "rtmfp/TurnClient.h"
#include "rtmfp/testing/UdpNet.h"
#include "testpeers/peerstatus.h"
#include "testpeers/turnserver.h"

namespace {
using quenth::testpeers::TurnServer;

// The relay client of one loopback node, on the node's socket; what coturn answers is looked at
// before the client sees it.
class RelayHost : public TurnClientDelegate {
public:
    explicit RelayHost(UdpNet::Node* node) : m_node(node) {}
    void onAllocated(TurnClient*, void*) override { ++allocated; }
    void onAllocationFailed(TurnClient*, void*) override { ++failed; }
    bool sendDatagram(TurnClient*, void*, const uint8_t* data, uint32_t length, const sockaddr* to,
                      uint32_t toLength) override {
        return sendto(m_node->fd, data, length, 0, to, toLength) == static_cast<ssize_t>(length);
    }
    void observe(const uint8_t* data, uint32_t length) {
        stun::Message message;
        if (!stun::parse(data, length, &message)) return;
        if (message.type == stun::kRefreshSuccess) {
            ++refreshed;
            lastLifetime = message.hasLifetime ? static_cast<int64_t>(message.lifetime) : -1;
        }
        if (message.type == stun::kAllocateSuccess && message.hasLifetime) allocateLifetime = message.lifetime;
        if (message.type == stun::kDataIndication) ++dataIndications;
    }

    int allocated = 0;
    int failed = 0;
    int refreshed = 0;
    int dataIndications = 0;
    int64_t lastLifetime = -2;
    uint32_t allocateLifetime = 0;

private:
    UdpNet::Node* m_node;
};
}  // namespace

TEST(TurnServerTest, CoturnAllocatesRefreshesAndReleasesAndDropsDataWithoutPermission) {
    TurnServer server;
    QUENTH_START_PEER(server.Start());
    UdpNet net(1);
    ASSERT_TRUE(net.ok());
    UdpNet::Node& node = net.node(0);
    RelayHost host(&node);
    auto* client = new TurnClient(node.instance, &host, nullptr);
    const std::unique_ptr<TurnClient, void (*)(TurnClient*)> owner(client, [](TurnClient* c) {
        c->close();
        c->release();
    });
    node.intercept = [&](const uint8_t* bytes, uint32_t length, const sockaddr* from, uint32_t fromLength) {
        host.observe(bytes, length);
        client->onDatagram(bytes, length, from, fromLength, node.interfaceId);
    };
    ASSERT_TRUE(client->setSoftware("relay test"));
    ASSERT_TRUE(client->setServer(server.Address().c_str(), AF_INET));
    // The first Allocate may reach coturn before its UDP listener is up: the client asks again.
    ASSERT_TRUE(net.runUntil([&] { return host.allocated == 1; }, 30000)) << server.CollectLogs();
    EXPECT_EQ(host.allocateLifetime, 600u);

    // coturn's relayed address: on its relay address, a port of its own.
    const RtmfpSocketAddress* relayed = client->relayedAddress();
    ASSERT_NE(relayed, nullptr);
    ASSERT_EQ(relayed->family(), AF_INET);
    EXPECT_EQ(0, std::memcmp(relayed->addressBytes(), "\x7f\x00\x00\x01", 4));
    EXPECT_NE(relayed->port(), 0);
    EXPECT_NE(relayed->port(), server.Port());

    // Each refresh comes at 7/8 of the lifetime (526 s): the node's clock jumps there.
    for (int round = 1; round <= 3; ++round) {
        node.clockAhead += 526000;
        ASSERT_TRUE(net.runUntil([&] { return host.refreshed == round; }, 10000)) << server.CollectLogs();
        EXPECT_EQ(host.lastLifetime, 600);
    }
    EXPECT_EQ(host.failed, 0);
    ASSERT_NE(client->relayedAddress(), nullptr);

    // A peer's datagram to the relayed address: without a permission coturn keeps it.
    const int peer = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(peer, 0);
    sockaddr_storage to{};
    uint32_t toLength = sizeof(to);
    ASSERT_TRUE(relayed->getSockaddr(&to, &toLength));
    const char payload[] = "from a peer";
    ASSERT_EQ(sendto(peer, payload, sizeof(payload), 0, reinterpret_cast<sockaddr*>(&to), toLength),
              static_cast<ssize_t>(sizeof(payload)));
    close(peer);

    // Release: one Refresh with LIFETIME 0, answered with lifetime 0.
    const int before = host.refreshed;
    client->stop();
    EXPECT_EQ(client->relayedAddress(), nullptr);
    ASSERT_TRUE(net.runUntil([&] { return host.refreshed == before + 1; }, 10000)) << server.CollectLogs();
    EXPECT_EQ(host.lastLifetime, 0);
    EXPECT_EQ(host.dataIndications, 0);
}
