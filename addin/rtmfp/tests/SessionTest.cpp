#include <gtest/gtest.h>

#include "rtmfp/testing/FakeNet.h"
#include "rtmfp/PacketFormat.h"

namespace {
using Bytes = FakeNet::Bytes;

Bytes pattern(size_t n, uint32_t seed) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i * 131 + seed * 17 + (i >> 8)) & 0xff);
    return out;
}

[[maybe_unused]] bool opened(FakeNet& net, int a, int b) {
    Session* s = net.node(a).sessionTo(net.node(b));
    Session* t = net.node(b).sessionTo(net.node(a));
    return s != nullptr && t != nullptr && s->isOpen() && t->isOpen();
}
}  // namespace

TEST(SessionTest, HandshakeOpensBothSidesAndCarriesAMessage) {
    FakeNet net(2);
    SendFlow* flow = net.node(0).openFlowTo(net.node(1));
    ASSERT_NE(flow, nullptr);
    ASSERT_TRUE(net.runUntil([&] { return flow->isWritable(); }, 10000));
    Session* initiator = net.node(0).sessionTo(net.node(1));
    Session* responder = net.node(1).sessionTo(net.node(0));
    ASSERT_NE(initiator, nullptr);
    ASSERT_NE(responder, nullptr);
    EXPECT_TRUE(initiator->hasFlag(Session::kInitiator));
    EXPECT_FALSE(responder->hasFlag(Session::kInitiator));
    EXPECT_EQ(initiator->farSessionId(), responder->localSessionId());
    EXPECT_EQ(responder->farSessionId(), initiator->localSessionId());
    EXPECT_EQ(initiator->localSessionId(), 1u);

    const Bytes message = pattern(5000, 1);
    ASSERT_TRUE(flow->write(message.data(), static_cast<uint32_t>(message.size()), nullptr));
    ASSERT_TRUE(net.runUntil([&] { return !net.node(1).messages.empty(); }, 10000));
    EXPECT_EQ(net.node(1).messages[0].bytes, message);
    flow->close();
    flow->release();
    ASSERT_TRUE(net.runUntil([&] { return !net.node(1).recvClosed.empty(); }, 10000));
    EXPECT_EQ(net.node(1).recvClosed[0].second, 0);
}
