#include <gtest/gtest.h>

#include "rtmfp/PacketFormat.h"
#include "rtmfp/testing/FakeNet.h"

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

namespace {
// Writes messages of varied sizes whenever the flow is writable; returns them in order.
std::vector<Bytes> writeMessages(SendFlow* flow, size_t count, size_t maxSize, uint32_t seed) {
    std::vector<Bytes> sent;
    std::mt19937 random(seed);
    for (size_t i = 0; i < count; ++i) {
        Bytes message = pattern(1 + random() % maxSize, static_cast<uint32_t>(i));
        EXPECT_TRUE(flow->write(message.data(), static_cast<uint32_t>(message.size()), nullptr));
        sent.push_back(std::move(message));
    }
    return sent;
}

std::vector<Bytes> received(const FakeNet::Node& node) {
    std::vector<Bytes> out;
    for (const auto& m : node.messages) out.push_back(m.bytes);
    return out;
}
}  // namespace

TEST(SessionTest, ReliableFlowSurvivesLossReorderingAndDuplication) {
    FakeNet net(2, 7);
    FakeNet::Link bad;
    bad.loss = 0.10;
    bad.duplicate = 0.05;
    bad.reorder = 0.2;
    bad.reorderSpread = 30;
    bad.delay = 20;
    net.setAllLinks(bad);
    SendFlow* flow = net.node(0).openFlowTo(net.node(1));
    ASSERT_TRUE(net.runUntil([&] { return flow->isWritable(); }, 60000));
    const std::vector<Bytes> sent = writeMessages(flow, 400, 6000, 3);
    ASSERT_TRUE(net.runUntil([&] { return net.node(1).messages.size() == sent.size(); }, 600000));
    EXPECT_EQ(received(net.node(1)), sent);
    // Losses were seen and answered by the window.
    Session* session = net.node(0).sessionTo(net.node(1));
    EXPECT_LT(session->slowStartThreshold(), 1073741823u);
    EXPECT_GE(session->congestionWindow(), 1024u);
    flow->release();
}

TEST(SessionTest, ThroughputOnAOneMegabytePerSecondLink) {
    FakeNet net(2, 3);
    FakeNet::Link link;
    link.delay = 50;
    link.bandwidth = 1000000;
    link.queueLimit = 100000;
    net.setAllLinks(link);
    SendFlow* flow = net.node(0).openFlowTo(net.node(1), 1, 2, 256 * 1024);
    ASSERT_TRUE(net.runUntil([&] { return flow->isWritable(); }, 60000));
    const size_t total = 4 * 1000 * 1000;
    const Bytes chunk = pattern(16000, 9);
    size_t written = 0;
    net.node(0).onWritable = [&](SendFlow* f) {
        while (written < total && f->isWritable()) {
            f->write(chunk.data(), static_cast<uint32_t>(chunk.size()), nullptr);
            written += chunk.size();
        }
        return written < total;
    };
    const uint32_t start = net.now();
    flow->requestWritableNotification();
    size_t delivered = 0;
    net.setRecording(false);
    ASSERT_TRUE(net.runUntil(
        [&] {
            delivered = 0;
            for (const auto& m : net.node(1).messages) delivered += m.bytes.size();
            return delivered >= total;
        },
        60000));
    const double seconds = (net.now() - start) / 1000.0;
    const double rate = static_cast<double>(total) / seconds;
    RecordProperty("bytes_per_second", static_cast<int>(rate));
    EXPECT_GE(rate, 0.7 * 1000000) << seconds << " s";
    EXPECT_LE(rate, 1000000.0);
    for (const auto& m : net.node(1).messages) ASSERT_EQ(m.bytes, chunk);
    flow->release();
}
