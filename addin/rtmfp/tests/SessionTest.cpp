#include <gtest/gtest.h>

#include "rtmfp/Certificate.h"
#include "rtmfp/PacketFormat.h"
#include "rtmfp/SendFragment.h"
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
    // The far end as a discriminator: the responder's own peer id, from what it proved.
    EndpointDiscriminator far;
    ASSERT_TRUE(far.setFromSession(initiator));
    EXPECT_STREQ(far.peerIdHex(), net.node(1).crypto->ownPeerIdHex());
    ASSERT_TRUE(far.setFromSession(responder));
    EXPECT_STREQ(far.peerIdHex(), net.node(0).crypto->ownPeerIdHex());
    EXPECT_FALSE(far.setFromSession(nullptr));
    EXPECT_EQ(far.peerId(), nullptr);

    const Bytes message = pattern(5000, 1);
    ASSERT_TRUE(flow->write(message.data(), static_cast<uint32_t>(message.size()), nullptr));
    ASSERT_TRUE(net.runUntil([&] { return !net.node(1).messages.empty(); }, 10000));
    EXPECT_EQ(net.node(1).messages[0].bytes, message);
    flow->close();
    flow->release();
    ASSERT_TRUE(net.runUntil([&] { return !net.node(1).recvClosed.empty(); }, 10000));
    EXPECT_EQ(net.node(1).recvClosed[0].second, 0);
}

TEST(SessionTest, MessagesWrittenBeforeTheSessionOpensAreSentInOrderOnceItDoes) {
    FakeNet net(2);
    SendFlow* flow = net.node(0).openFlowTo(net.node(1));
    ASSERT_NE(flow, nullptr);
    ASSERT_EQ(flow->session(), nullptr);
    const std::vector<Bytes> early = {pattern(10, 1), pattern(3000, 2), pattern(0, 3)};
    for (const Bytes& message : early) {
        ASSERT_TRUE(flow->write(message.data(), static_cast<uint32_t>(message.size()), nullptr));
    }
    ASSERT_TRUE(net.runUntil([&] { return flow->isWritable(); }, 10000));
    const Bytes late = pattern(200, 4);
    ASSERT_TRUE(flow->write(late.data(), static_cast<uint32_t>(late.size()), nullptr));
    ASSERT_TRUE(net.runUntil([&] { return net.node(1).messages.size() >= 4; }, 10000));
    net.runFor(2000);
    ASSERT_EQ(net.node(1).messages.size(), 4u);
    for (size_t i = 0; i < early.size(); ++i) EXPECT_EQ(net.node(1).messages[i].bytes, early[i]) << i;
    EXPECT_EQ(net.node(1).messages[3].bytes, late);
    flow->close();
    flow->release();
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

namespace {
// Two nodes with an open session and a writable flow from node 0 to node 1.
struct Pair {
    explicit Pair(uint32_t seed = 1) : net(2, seed) {
        flow = net.node(0).openFlowTo(net.node(1));
        EXPECT_TRUE(net.runUntil([&] { return flow->isWritable(); }, 10000));
    }
    ~Pair() { flow->release(); }
    Session* initiator() { return net.node(0).sessionTo(net.node(1)); }
    Session* responder() { return net.node(1).sessionTo(net.node(0)); }
    FakeNet net;
    SendFlow* flow;
};

uint8_t fragmentFlags(const SendFlow* flow, int32_t n) {
    int32_t i = flow->queue().next(0);
    while (n-- > 0) i = flow->queue().next(i);
    return static_cast<SendFragment*>(flow->queue().itemAt(i))->m_flags;
}
}  // namespace

TEST(SendFlowTest, MessagesBecomeFragmentsAndTheFinalFlag) {
    Pair pair;
    SendFlow* flow = pair.flow;
    const uint32_t limit = SendFlow::kFragmentPayload - 1 - flow->options()->length();
    const Bytes message = pattern(3000, 4);
    ASSERT_TRUE(flow->write(message.data(), 3000, nullptr));
    ASSERT_EQ(flow->queuedFragments(), 3);
    EXPECT_EQ(fragmentFlags(flow, 0), 0x10);
    EXPECT_EQ(fragmentFlags(flow, 1), 0x30);
    EXPECT_EQ(fragmentFlags(flow, 2), 0x20);
    EXPECT_EQ(flow->queuedBytes(), 3000u);
    auto* first = static_cast<SendFragment*>(flow->queue().first());
    EXPECT_EQ(first->m_payload.length(), limit);
    EXPECT_EQ(first->m_sequence, 1u);
    ASSERT_TRUE(flow->write(nullptr, 0, nullptr));
    EXPECT_EQ(flow->queuedFragments(), 4);
    EXPECT_EQ(fragmentFlags(flow, 3), 0x00);
    // Closing right after a message that was not sent marks it final.
    flow->close();
    EXPECT_EQ(flow->queuedFragments(), 4);
    EXPECT_EQ(fragmentFlags(flow, 3), 0x01);
    EXPECT_FALSE(flow->write(message.data(), 10, nullptr));
}

TEST(SendFlowTest, ExpiredMessagesAreAbandonedAfterTheirDeadlineOnly) {
    Pair pair;
    FakeNet& net = pair.net;
    // Message 1 is sent at once, within its initial limit, but lost for longer than that limit;
    // message 2 never expires.
    FakeNet::Link down;
    down.down = true;
    net.link(0, 1) = down;
    const SendDeadline::Limits limits = {2000, SendDeadline::kNoLimit};
    const Bytes doomed = pattern(500, 1), kept = pattern(100, 2);
    ASSERT_TRUE(pair.flow->write(doomed.data(), 500, &limits));
    ASSERT_TRUE(pair.flow->write(kept.data(), 100, nullptr));
    net.runFor(1500);
    EXPECT_TRUE(net.node(1).messages.empty());
    net.link(0, 1) = FakeNet::Link();
    ASSERT_TRUE(net.runUntil([&] { return !net.node(1).messages.empty(); }, 60000));
    // The first transmission came within the initial limit: it is retransmitted, not abandoned.
    EXPECT_EQ(net.node(1).messages[0].bytes, doomed);

    // Now one that is never sent in time: abandoned, and the next message still arrives.
    net.node(1).messages.clear();
    net.link(0, 1) = down;
    const SendDeadline::Limits retransmit = {SendDeadline::kNoLimit, 1000};
    ASSERT_TRUE(pair.flow->write(doomed.data(), 500, &retransmit));
    ASSERT_TRUE(pair.flow->write(kept.data(), 100, nullptr));
    net.runFor(5000);
    net.link(0, 1) = FakeNet::Link();
    ASSERT_TRUE(net.runUntil([&] { return !net.node(1).messages.empty(); }, 60000));
    ASSERT_EQ(net.node(1).messages.size(), 1u);
    EXPECT_EQ(net.node(1).messages[0].bytes, kept);
    EXPECT_GT(pair.flow->lostCount() + pair.flow->deliveredCount(), 0u);
}

TEST(SendFlowTest, ZeroWindowIsProbedUntilItOpens) {
    Pair pair;
    FakeNet& net = pair.net;
    RecvFlow* receiver = nullptr;
    net.node(1).receiveCapacity = 16384;
    const Bytes first = pattern(100, 1);
    ASSERT_TRUE(pair.flow->write(first.data(), 100, nullptr));
    ASSERT_TRUE(net.runUntil([&] { return !net.node(1).recvFlows.empty(); }, 10000));
    receiver = net.node(1).recvFlows[0];
    // Held messages fill the buffer: the window closes.
    ASSERT_TRUE(receiver->setReceiveOrder(RecvFlow::kHold));
    net.runFor(100);
    const Bytes big = pattern(30000, 2);
    net.node(1).messages.clear();
    ASSERT_TRUE(pair.flow->write(big.data(), static_cast<uint32_t>(big.size()), nullptr));
    ASSERT_TRUE(net.runUntil([&] { return pair.flow->farWindow() == 0; }, 60000)) << pair.flow->farWindow();
    net.runFor(10000);
    EXPECT_TRUE(net.node(1).messages.empty());
    EXPECT_GE(pair.flow->probeInterval(), 1000u);
    // Released: the held data is delivered and the window advertised again.
    ASSERT_TRUE(receiver->setReceiveOrder(RecvFlow::kSequence));
    ASSERT_TRUE(net.runUntil([&] { return !net.node(1).messages.empty(); }, 120000));
    EXPECT_EQ(net.node(1).messages.back().bytes, big);
}

TEST(SessionTest, RetransmissionStopsAtTheLimitAndClosesTheSession) {
    Pair pair;
    FakeNet& net = pair.net;
    pair.flow->setSessionRetransmitLimit(20000);
    Session* session = pair.initiator();
    session->retain();
    FakeNet::Link down;
    down.down = true;
    net.setAllLinks(down);
    const Bytes message = pattern(2000, 5);
    ASSERT_TRUE(pair.flow->write(message.data(), 2000, nullptr));
    const uint32_t start = net.now();
    ASSERT_TRUE(net.runUntil([&] { return session->state() != Session::S_OPEN; }, 200000));
    EXPECT_GE(net.now() - start, 20000u);
    EXPECT_LT(net.now() - start, 40000u);
    EXPECT_EQ(session->state(), Session::S_NEARCLOSE);
    // The flow's owner hears of it, and the ERTO backed off on the way.
    EXPECT_FALSE(net.node(0).exceptions.empty());
    EXPECT_GT(session->erto(), 3000u);
    // Retransmissions stopped: nothing more but close requests leaves.
    ASSERT_TRUE(net.runUntil([&] { return session->state() == Session::S_CLOSED; }, 200000));
    EXPECT_EQ(net.node(0).sessionTo(net.node(1)), nullptr);
    session->release();
}

TEST(SessionTest, CloseHandshakeAndAbort) {
    {
        Pair pair;
        Session* initiator = pair.initiator();
        Session* responder = pair.responder();
        initiator->retain();
        responder->retain();
        initiator->close(0);
        EXPECT_EQ(initiator->state(), Session::S_NEARCLOSE);
        ASSERT_TRUE(pair.net.runUntil([&] { return initiator->state() == Session::S_CLOSED; }, 10000));
        EXPECT_EQ(responder->state(), Session::S_FARCLOSE_LINGER);
        EXPECT_NE(pair.net.node(1).instance->sessionById(responder->localSessionId()), nullptr);
        pair.net.runFor(19500);
        EXPECT_EQ(responder->state(), Session::S_CLOSED);
        EXPECT_EQ(pair.net.node(1).instance->sessionCount(), 0);
        initiator->release();
        responder->release();
    }
    {
        Pair pair;
        Session* responder = pair.responder();
        responder->retain();
        pair.initiator()->close(2);  // abort: one acknowledgement, removed at once
        EXPECT_EQ(pair.net.node(0).instance->sessionCount(), 0);
        ASSERT_TRUE(pair.net.runUntil([&] { return responder->state() == Session::S_CLOSED; }, 10000));
        responder->release();
    }
    {
        // A near close without an answer ends after the linger time.
        Pair pair;
        Session* initiator = pair.initiator();
        initiator->retain();
        FakeNet::Link down;
        down.down = true;
        pair.net.setAllLinks(down);
        initiator->close(0);
        pair.net.runFor(89000);
        EXPECT_EQ(initiator->state(), Session::S_NEARCLOSE);
        pair.net.runFor(2000);
        EXPECT_EQ(initiator->state(), Session::S_CLOSED);
        initiator->release();
    }
}

TEST(SessionTest, IdleSessionsPingAndInitiatorsWithoutAnswerFail) {
    Pair pair;
    FakeNet& net = pair.net;
    Session* session = pair.initiator();
    pair.flow->setSessionKeepalivePeriod(20000);
    const size_t before = net.datagrams().size();
    net.runFor(25000);
    EXPECT_TRUE(session->isOpen());
    EXPECT_GT(net.datagrams().size(), before);  // ping and reply

    FakeNet lonely(2);
    FakeNet::Link down;
    down.down = true;
    lonely.setAllLinks(down);
    SendFlow* flow = lonely.node(0).openFlowTo(lonely.node(1));
    lonely.runFor(94000);
    EXPECT_TRUE(lonely.node(0).exceptions.empty());
    lonely.runFor(2000);
    EXPECT_EQ(lonely.node(0).instance->sessionCount(), 0);
    EXPECT_EQ(lonely.node(0).exceptions.size(), 1u);
    flow->release();
}

TEST(SessionTest, SimultaneousOpenKeepsOneSessionPair) {
    FakeNet net(2, 5);
    FakeNet::Link slow;
    slow.delay = 30;
    net.setAllLinks(slow);
    SendFlow* ab = net.node(0).openFlowTo(net.node(1), 1);
    SendFlow* ba = net.node(1).openFlowTo(net.node(0), 2);
    ASSERT_TRUE(net.runUntil([&] { return ab->isWritable() && ba->isWritable(); }, 60000));
    EXPECT_EQ(ab->session()->farSessionId(), ba->session()->localSessionId());
    EXPECT_EQ(ba->session()->farSessionId(), ab->session()->localSessionId());
    const Bytes one = pattern(3000, 1), two = pattern(2000, 2);
    ASSERT_TRUE(ab->write(one.data(), 3000, nullptr));
    ASSERT_TRUE(ba->write(two.data(), 2000, nullptr));
    ASSERT_TRUE(net.runUntil([&] { return !net.node(0).messages.empty() && !net.node(1).messages.empty(); }, 60000));
    EXPECT_EQ(net.node(1).messages[0].bytes, one);
    EXPECT_EQ(net.node(0).messages[0].bytes, two);
    net.runFor(1000);
    EXPECT_EQ(net.node(0).instance->sessionCount(), 1);
    EXPECT_EQ(net.node(1).instance->sessionCount(), 1);
    ab->release();
    ba->release();
}

TEST(SessionTest, ManyInstancesEachReachTheNext) {
    const int n = 12;
    FakeNet net(n, 11);
    FakeNet::Link link;
    link.delay = 5;
    link.loss = 0.02;
    net.setAllLinks(link);
    std::vector<SendFlow*> flows;
    for (int i = 0; i < n; ++i)
        flows.push_back(net.node(i).openFlowTo(net.node((i + 1) % n), static_cast<uint64_t>(i)));
    ASSERT_TRUE(net.runUntil(
        [&] {
            for (SendFlow* f : flows) {
                if (!f->isWritable()) return false;
            }
            return true;
        },
        60000));
    for (int i = 0; i < n; ++i) {
        const Bytes message = pattern(2500, static_cast<uint32_t>(i));
        ASSERT_TRUE(flows[static_cast<size_t>(i)]->write(message.data(), 2500, nullptr));
    }
    ASSERT_TRUE(net.runUntil(
        [&] {
            for (int i = 0; i < n; ++i) {
                if (net.node(i).messages.empty()) return false;
            }
            return true;
        },
        60000));
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(net.node((i + 1) % n).messages[0].bytes, pattern(2500, static_cast<uint32_t>(i)));
    }
    for (SendFlow* f : flows) f->release();
}

TEST(SessionTest, AFarEndThatMovesIsFollowedAfterAVerifiedReply) {
    Pair pair;
    FakeNet& net = pair.net;
    Session* responder = pair.responder();
    responder->retain();
    // A flow back on the responder's session: it hears the move like the flow it receives.
    SendFlow* back = net.node(1).openFlowTo(net.node(0));
    ASSERT_TRUE(net.runUntil([&] { return back->isWritable(); }, 10000));
    ASSERT_EQ(back->session(), responder);
    net.runFor(1500);  // the mobility check waits for the next instance second
    // Node 0 now sends from another port.
    RtmfpSocketAddress moved;
    moved.assign(&net.node(0).address);
    moved.setPort(4000);
    net.node(0).address.assign(&moved);
    const Bytes message = pattern(800, 3);
    ASSERT_TRUE(pair.flow->write(message.data(), 800, nullptr));
    ASSERT_TRUE(net.runUntil([&] { return responder->farAddress().equals(&moved); }, 20000));
    ASSERT_TRUE(net.runUntil([&] { return !net.node(1).messages.empty(); }, 20000));
    EXPECT_EQ(net.node(1).messages[0].bytes, message);
    // Traffic keeps flowing to the new address.
    ASSERT_TRUE(pair.flow->write(message.data(), 800, nullptr));
    ASSERT_TRUE(net.runUntil([&] { return net.node(1).messages.size() == 2; }, 20000));
    EXPECT_EQ(net.node(1).instance->sessionByAddress(&moved), responder);
    const std::vector<const Flow*>& told = net.node(1).addressChanged;
    EXPECT_EQ(std::count(told.begin(), told.end(), back), 1);
    ASSERT_FALSE(net.node(1).recvFlows.empty());
    EXPECT_EQ(std::count(told.begin(), told.end(), net.node(1).recvFlows[0]), 1);
    back->release();
    responder->release();
}

TEST(SessionTest, AnHourOfSilencePingsTheSessionSilentLongest) {
    FakeNet net(3);
    SendFlow* one = net.node(0).openFlowTo(net.node(1));
    SendFlow* two = net.node(0).openFlowTo(net.node(2));
    ASSERT_TRUE(net.runUntil([&] { return one->isWritable() && two->isWritable(); }, 10000));
    for (SendFlow* f : {one, two}) f->setSessionKeepalivePeriod(100u * 3600000u);  // only the sweep pings
    const Bytes message = pattern(100, 1);
    one->write(message.data(), 100, nullptr);
    net.runFor(2000);
    two->write(message.data(), 100, nullptr);
    net.runFor(2000);
    // The far ends' own sweeps would wake node 0 first: nothing of theirs reaches it any more.
    FakeNet::Link down;
    down.down = true;
    net.link(1, 0) = down;
    net.link(2, 0) = down;
    const uint32_t lastSent = net.now() - 2000;
    const size_t mark = net.datagrams().size();
    net.runFor(3600000 - 4000);
    for (size_t i = mark; i < net.datagrams().size(); ++i) EXPECT_NE(net.datagrams()[i].from, 0);
    net.runFor(10000);
    const FakeNet::Datagram* first = nullptr;
    for (size_t i = mark; i < net.datagrams().size() && first == nullptr; ++i) {
        if (net.datagrams()[i].from == 0) first = &net.datagrams()[i];
    }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->to, 1);  // silent since the first message
    EXPECT_GE(first->sent - lastSent, 3600000u);
    EXPECT_LE(first->sent - lastSent, 3600000u + 5000u);
    one->release();
    two->release();
}

TEST(SendFlowTest, StatisticsAndSessionAccessorsBeforeASessionExists) {
    FakeNet net(2);
    FakeNet::Link down;
    down.down = true;
    net.setAllLinks(down);
    SendFlow* flow = net.node(0).openFlowTo(net.node(1));
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->session(), nullptr);
    uint8_t buffer[64];
    uint32_t length = sizeof(buffer);
    EXPECT_EQ(flow->farSockaddr(buffer, &length), 0u);
    EXPECT_EQ(flow->sessionSmoothedRtt(), 0u);
    EXPECT_EQ(flow->sessionMrto(), 0u);
    EXPECT_EQ(flow->nearNonce(buffer, 32), 0u);
    EXPECT_EQ(flow->farCertificate(), nullptr);
    flow->setSessionRetransmitLimit(5);         // nothing to change
    EXPECT_TRUE(flow->write("x", 1, nullptr));  // waits for the session
    EXPECT_EQ(flow->queuedFragments(), 1);
    EXPECT_FALSE(flow->isWritable());

    // The delivery ratio of the current window: 3 delivered and 1 lost is 0.75 at its end.
    const uint32_t start = net.now();
    flow->noteTraffic(3000, 3, 1, start);
    EXPECT_DOUBLE_EQ(flow->deliveryRatio(start + 5000), 0.75);
    EXPECT_GT(flow->rate(start + 2500), 0.0);
    // Two windows later without traffic: the rate is 0 and the ratio back to nominal.
    EXPECT_DOUBLE_EQ(flow->rate(start + 10001), 0.0);
    EXPECT_DOUBLE_EQ(flow->deliveryRatio(start + 10001), 1.0);  // nominal: nothing is queued
    flow->noteTraffic(0, 10, 0, start + 20000);
    EXPECT_DOUBLE_EQ(flow->deliveryRatio(start + 25000), 1.0);
    flow->setRateWindow(0);
    flow->close();
    flow->release();
}

TEST(SessionTest, AnOpenSessionWithoutUsersClosesAfterTheIdleTime) {
    Pair pair;
    // The far end's receive flow keeps its side in use.
    const Bytes message = pattern(10, 1);
    pair.flow->write(message.data(), 10, nullptr);
    ASSERT_TRUE(pair.net.runUntil([&] { return !pair.net.node(1).messages.empty(); }, 10000));
    Session* session = pair.initiator();
    session->retain();
    ASSERT_EQ(session->users(), 1);  // the flow
    session->releaseUser();
    pair.net.runFor(200000);
    session->retainUser();  // a new user in time cancels it
    session->releaseUser();
    pair.net.runFor(299000);
    EXPECT_TRUE(session->isOpen());
    ASSERT_TRUE(pair.net.runUntil([&] { return !session->isOpen(); }, 2000));
    EXPECT_EQ(session->state(), Session::S_NEARCLOSE);  // a normal close, answered at once
    ASSERT_TRUE(pair.net.runUntil([&] { return session->state() == Session::S_CLOSED; }, 1000));
    session->release();
}
