#include <gtest/gtest.h>

#include "rtmfp/testing/FakeNet.h"

namespace {
using Bytes = FakeNet::Bytes;

struct Pair {
    Pair() : net(2, 4) {
        FakeNet::Link link;
        link.delay = 50;
        net.setAllLinks(link);
        flow = net.node(0).openFlowTo(net.node(1));
        EXPECT_TRUE(net.runUntil([&] { return flow->isWritable(); }, 10000));
        session = net.node(0).sessionTo(net.node(1));
    }
    ~Pair() { flow->release(); }
    size_t dataDatagramsFrom(int node, size_t from) const {
        size_t n = 0;
        for (size_t i = from; i < net.datagrams().size(); ++i) {
            const auto& d = net.datagrams()[i];
            if (d.from == node && d.bytes.size() > 1000) ++n;
        }
        return n;
    }
    FakeNet net;
    SendFlow* flow;
    Session* session;
};
}  // namespace

TEST(TransmissionTest, RoundTripEstimate) {
    Pair pair;
    const Bytes message(100, 1);
    pair.flow->write(message.data(), 100, nullptr);
    ASSERT_TRUE(pair.net.runUntil([&] { return !pair.net.node(1).messages.empty(); }, 10000));
    pair.net.runFor(150);
    // 100 ms round trips measured in 4 ms ticks; MRTO = SRTT + 4 RTTVAR + 201, ERTO at least 250.
    EXPECT_NEAR(pair.session->srtt(), 100, 8);
    EXPECT_GE(pair.session->mrto(), pair.session->srtt() + 201);
    EXPECT_EQ(pair.session->erto(), std::max(250u, pair.session->mrto()));
}

TEST(TransmissionTest, CongestionWindowOnLossByTheFlightSize) {
    Pair pair;
    Session* s = pair.session;
    s->updateCongestionWindow(80000, true);
    EXPECT_EQ(s->slowStartThreshold(), 70000u);
    EXPECT_EQ(s->congestionWindow(), 70000u);
    s->updateCongestionWindow(60000, true);
    EXPECT_EQ(s->slowStartThreshold(), 30000u);
    s->updateCongestionWindow(1000, true);
    EXPECT_EQ(s->slowStartThreshold(), 3072u);  // never below three packets
    EXPECT_EQ(s->congestionWindow(), 3072u);
    // Acknowledged bytes grow the window in slow start, at most 1500 per acknowledgement; flight
    // below the window leaves it alone.
    const uint64_t before = s->congestionWindow();
    s->updateCongestionWindow(1000, false);
    EXPECT_EQ(s->congestionWindow(), before);
}

TEST(TransmissionTest, TimeoutsShrinkTheWindowAndBackOff) {
    Pair pair;
    FakeNet::Link down;
    down.down = true;
    pair.net.setAllLinks(down);
    const Bytes message(3000, 2);
    pair.flow->write(message.data(), 3000, nullptr);
    pair.net.runFor(1);
    ASSERT_GT(pair.session->bytesInFlight(), 0u);
    const uint32_t erto = pair.session->erto();
    const uint32_t mrto = pair.session->mrto();
    pair.session->onRetransmitTimeout();
    EXPECT_EQ(pair.session->congestionWindow(), 1024u);  // data was outstanding: all of it reported lost
    EXPECT_EQ(pair.session->bytesInFlight(), 0u);
    EXPECT_EQ(pair.session->erto(), std::min(std::max(mrto, 10000u), static_cast<uint32_t>(erto * 1.414) + 1));
    // The next timer-driven timeout finds the retransmissions outstanding.
    const uint32_t second = pair.session->erto();
    ASSERT_TRUE(pair.net.runUntil([&] { return pair.session->erto() != second; }, 60000));
    EXPECT_EQ(pair.session->congestionWindow(), 1024u);
    EXPECT_LE(pair.session->erto(), std::max(mrto, 10000u));
    for (int i = 0; i < 10; ++i) pair.session->onRetransmitTimeout();
    EXPECT_EQ(pair.session->erto(), std::max(mrto, 10000u));
}

TEST(TransmissionTest, AtMostSixDataPacketsWithoutAnAcknowledgement) {
    Pair pair;
    // Grow the window well past six packets first.
    const Bytes big(400000, 3);
    pair.flow->write(big.data(), static_cast<uint32_t>(big.size()), nullptr);
    ASSERT_TRUE(pair.net.runUntil([&] { return !pair.net.node(1).messages.empty(); }, 60000));
    ASSERT_TRUE(pair.net.runUntil([&] { return pair.session->bytesInFlight() == 0; }, 60000));
    ASSERT_GT(pair.session->congestionWindow(), 20000u);
    FakeNet::Link down;
    down.down = true;
    pair.net.link(1, 0) = down;  // no acknowledgement comes back
    const size_t mark = pair.net.datagrams().size();
    pair.flow->write(big.data(), 50000, nullptr);
    pair.net.runFor(200);  // well within the retransmission timeout
    EXPECT_EQ(pair.dataDatagramsFrom(0, mark), 6u);
}

TEST(TransmissionTest, ALostFragmentIsDeclaredLostOnceByLaterAcknowledgements) {
    Pair pair;
    // A warm window first, so that a burst of ten packets goes out at once.
    const Bytes warm(200000, 1);
    pair.flow->write(warm.data(), static_cast<uint32_t>(warm.size()), nullptr);
    ASSERT_TRUE(pair.net.runUntil(
        [&] { return pair.session->bytesInFlight() == 0 && !pair.net.node(1).messages.empty(); }, 60000));
    ASSERT_GT(pair.session->congestionWindow(), 15000u);
    const uint32_t erto = pair.session->erto();
    const size_t mark = pair.net.datagrams().size();
    pair.net.link(0, 1).dropNext = 1;
    const Bytes burst(11000, 2);
    pair.flow->write(burst.data(), static_cast<uint32_t>(burst.size()), nullptr);
    ASSERT_TRUE(pair.net.runUntil([&] { return pair.net.node(1).messages.size() == 2; }, 60000));
    EXPECT_EQ(pair.net.node(1).messages[1].bytes, burst);
    // Nine full fragments (the tenth is short) and one retransmission, well before a timeout.
    EXPECT_EQ(pair.dataDatagramsFrom(0, mark), 10u);
    EXPECT_LT(pair.net.datagrams().back().sent - pair.net.datagrams()[mark].sent, erto);
    EXPECT_LT(pair.session->slowStartThreshold(), 1073741823u);
}
