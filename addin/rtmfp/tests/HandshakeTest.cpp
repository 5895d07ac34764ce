#include <gtest/gtest.h>

#include "rtmfp/PacketFormat.h"
#include "rtmfp/testing/FakeNet.h"

namespace {
using Bytes = FakeNet::Bytes;

// An IIKeying's parts as node a would send them to node b.
struct Keying {
    Keying(FakeNet::Node& a, FakeNet::Node& b) {
        uint8_t* bytes = nullptr;
        uint32_t length = 0;
        EXPECT_TRUE(a.crypto->makeInitiatorComponent(b.crypto->ownCertificate(), &crypto, &bytes, &length));
        component.assign(bytes, bytes + length);
        RtmfpFree(bytes);
        const RtmfpBuffer& own = a.crypto->ownCertificateBytes();
        certificate.assign(own.data(), own.data() + own.length());
    }
    ~Keying() { RtmfpObject::releaseIfAny(crypto); }
    bool send(FakeNet::Node& a, FakeNet::Node& b, const uint8_t* cookie) {
        const Bytes chunk(40, 0);  // the whole chunk only feeds the signature check, which accepts
        return b.instance->onIIKeying(chunk.data(), 40, 7, cookie, Instance::kCookieBytes, certificate.data(),
                                      static_cast<uint32_t>(certificate.size()), component.data(),
                                      static_cast<uint32_t>(component.size()), chunk.data(), 1, &a.address,
                                      b.interfaceId);
    }
    SessionCrypto* crypto = nullptr;
    Bytes component;
    Bytes certificate;
};

size_t sentFrom(const FakeNet& net, int node, size_t from) {
    size_t n = 0;
    for (size_t i = from; i < net.datagrams().size(); ++i) n += net.datagrams()[i].from == node ? 1 : 0;
    return n;
}
}  // namespace

TEST(HandshakeTest, CookiesAgeOverTwoPeriods) {
    FakeNet net(2);
    FakeNet::Node& a = net.node(0);
    FakeNet::Node& b = net.node(1);
    Keying keying(a, b);
    uint8_t cookie[Instance::kCookieBytes];
    // Start on a period's last second, so that the next period begins a second later.
    ASSERT_TRUE(net.runUntil([&] { return b.instance->seconds() % 75 == 74; }, 100000));
    ASSERT_TRUE(b.instance->makeCookie(&a.address, 0, cookie));
    net.runFor(1000);
    ASSERT_EQ(b.instance->seconds() % 75, 0u);
    // From the previous period: accepted (the approval runs as work items).
    EXPECT_TRUE(keying.send(a, b, cookie));
    net.runFor(1);
    EXPECT_EQ(b.instance->sessionCount(), 1);

    // Two periods old: refused, and answered with a Cookie Change.
    FakeNet fresh(2);
    FakeNet::Node& c = fresh.node(0);
    FakeNet::Node& d = fresh.node(1);
    Keying again(c, d);
    ASSERT_TRUE(d.instance->makeCookie(&c.address, 0, cookie));
    fresh.runFor(151000);
    size_t mark = fresh.datagrams().size();
    EXPECT_FALSE(again.send(c, d, cookie));
    fresh.runFor(1);
    EXPECT_EQ(sentFrom(fresh, 1, mark), 1u);
    EXPECT_EQ(d.instance->sessionCount(), 0);
    // Not our tag: no answer at all.
    cookie[40] ^= 1;
    mark = fresh.datagrams().size();
    EXPECT_FALSE(again.send(c, d, cookie));
    fresh.runFor(1);
    EXPECT_EQ(sentFrom(fresh, 1, mark), 0u);
}

TEST(HandshakeTest, HellosForOthersAndForwardedHellos) {
    FakeNet net(2);
    FakeNet::Node& a = net.node(0);
    FakeNet::Node& b = net.node(1);
    const Bytes tag(16, 0x42);
    // An EPD naming a (not b): b answers nothing.
    const Bytes other = a.epd();
    size_t mark = net.datagrams().size();
    EXPECT_TRUE(b.instance->sendRHello(other.data(), static_cast<uint32_t>(other.size()), tag.data(), 16, &a.address,
                                       b.interfaceId, false));
    net.runFor(1);
    EXPECT_EQ(sentFrom(net, 1, mark), 0u);
    // A forwarded IHello for b: one RHello per interface, to the reply address.
    b.instance->addInterface(1);
    const Bytes own = b.epd();
    mark = net.datagrams().size();
    EXPECT_TRUE(
        b.instance->sendRHello(own.data(), static_cast<uint32_t>(own.size()), tag.data(), 16, &a.address, -1, true));
    net.runFor(1);
    EXPECT_EQ(sentFrom(net, 1, mark), 2u);
}

TEST(HandshakeTest, RedirectsAddAtMostTwentyFourCandidates) {
    FakeNet net(1);
    Instance* instance = net.node(0).instance;
    Session* session = instance->newSession();
    ASSERT_TRUE(session->openAsInitiator(nullptr));
    RtmfpList redirects(RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny);
    std::vector<RtmfpSocketAddress*> addresses;
    for (uint32_t i = 0; i < 30; ++i) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(static_cast<uint16_t>(2000 + i));
        in.sin_addr.s_addr = htonl(0xc0000201u);
        auto* address = new RtmfpSocketAddress();
        address->setSockaddr(reinterpret_cast<sockaddr*>(&in));
        redirects.appendItem(address);
        addresses.push_back(address);
        address->release();
    }
    const RtmfpBuffer* tag = session->tag();
    ASSERT_TRUE(instance->onRedirect(tag->data(), tag->length(), &net.node(0).address, &redirects));
    int candidates = 0;
    for (RtmfpSocketAddress* address : addresses) candidates += session->hasCandidate(address) ? 1 : 0;
    EXPECT_EQ(candidates, 24);
    EXPECT_TRUE(session->hasCandidate(addresses[23]));
    EXPECT_FALSE(session->hasCandidate(addresses[24]));
    // An unknown tag answers false.
    const Bytes unknown(16, 1);
    EXPECT_FALSE(instance->onRedirect(unknown.data(), 16, &net.node(0).address, &redirects));
    // A list of addresses adds only them; an empty one adds the address it came from.
    EXPECT_FALSE(session->hasCandidate(&net.node(0).address));
    Session* told = instance->newSession();
    ASSERT_TRUE(told->openAsInitiator(nullptr));
    RtmfpList none(RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny);
    ASSERT_TRUE(instance->onRedirect(told->tag()->data(), told->tag()->length(), addresses[29], &none));
    EXPECT_TRUE(told->hasCandidate(addresses[29]));
    // IHellos go out to a candidate at 0, 1.5, 4.5, 9 and 15 s after it was added.
    FakeNet quiet(2);
    Session* lone = quiet.node(0).instance->newSession();
    ASSERT_TRUE(lone->openAsInitiator(nullptr));
    FakeNet::Link down;
    down.down = true;
    quiet.setAllLinks(down);
    const uint32_t start = quiet.now();
    ASSERT_TRUE(lone->addCandidate(&quiet.node(1).address, 0));
    EXPECT_FALSE(lone->addCandidate(&quiet.node(1).address, 0));  // already a candidate
    quiet.runFor(16000);
    std::vector<uint32_t> times;
    for (const auto& d : quiet.datagrams()) times.push_back(d.sent - start);
    EXPECT_EQ(times, (std::vector<uint32_t>{0, 1500, 4500, 9000, 15000}));
    lone->close(2);
    session->close(2);
}

TEST(HandshakeTest, ShutdownIsReportedOnceAndOversizedMetadataIsRefused) {
    FakeNet net(2);
    SendFlow* flow = net.node(0).openFlowTo(net.node(1));
    ASSERT_TRUE(net.runUntil([&] { return flow->isWritable(); }, 10000));
    net.node(0).instance->shutdown();
    net.node(0).instance->shutdown();
    ASSERT_TRUE(net.runUntil([&] { return net.node(0).closed; }, 10000));
    EXPECT_EQ(net.node(0).instance->sessionCount(), 0);
    EXPECT_EQ(net.node(0).instance->newSession(), nullptr);
    flow->release();

    class Wordy : public FlowMetadataCodec {
    public:
        Wordy() : FlowMetadataCodec(false) {}
        bool encode(const FlowMetadata*, uint8_t** bytes, uint32_t* length) override {
            *bytes = static_cast<uint8_t*>(RtmfpAllocZeroed(513));
            *length = 513;
            return true;
        }
    };
    auto* wordy = new Wordy();
    auto* instance = new Instance(&net.node(1).host, &net.node(1).listener, net.node(1).crypto, wordy);
    FlowMetadata metadata(0, 1);
    const Bytes peer = net.node(0).epd();
    EXPECT_EQ(instance->openFlowByPeerId(nullptr, 0, peer.data(), static_cast<uint32_t>(peer.size()), &metadata, 2,
                                         1000, nullptr),
              nullptr);
    instance->release();
    wordy->release();
}

TEST(HandshakeTest, AnInitiatorWhoseCookieWentStaleKeysAgainAfterTheCookieChange) {
    FakeNet net(2);
    FakeNet::Node& a = net.node(0);
    FakeNet::Node& b = net.node(1);
    // The responder makes its cookie on a period's last second.
    ASSERT_TRUE(net.runUntil([&] { return b.instance->seconds() % 75 == 74; }, 100000));
    SendFlow* flow = a.openFlowTo(b);
    Session* session = nullptr;
    ASSERT_TRUE(net.runUntil(
        [&] {
            session = a.instance->findOpeningByAddress(&b.address);
            return session != nullptr && session->state() == Session::S_KEYING_SENT;
        },
        10000));
    // The IIKeyings are lost until the cookie is two periods old.
    FakeNet::Link down;
    down.down = true;
    net.link(0, 1) = down;
    net.runFor(77000);
    EXPECT_EQ(session->state(), Session::S_KEYING_SENT);
    net.link(0, 1) = FakeNet::Link();
    ASSERT_TRUE(net.runUntil([&] { return flow->isWritable(); }, 20000));
    // A Cookie Change came back, and the session opened with the new cookie.
    size_t cookieChanges = 0;
    for (const auto& d : net.datagrams()) {
        if (d.from != 1 || d.bytes.size() < 4) continue;
        Bytes plain(d.bytes.size());
        uint32_t length = 0;
        if (b.crypto->defaultSessionCrypto()->unprotect(d.bytes.data() + 4, static_cast<uint32_t>(d.bytes.size() - 4),
                                                        plain.data(), static_cast<uint32_t>(plain.size()), &length)) {
            ReceivedPacket packet;
            uint8_t type = 0;
            uint32_t chunkLength = 0;
            if (packet.parse(plain.data(), length) && packet.nextChunk(&type, &chunkLength) != nullptr &&
                type == kChunkCookieChange) {
                ++cookieChanges;
            }
        }
    }
    EXPECT_GE(cookieChanges, 1u);
    EXPECT_TRUE(net.node(0).sessionTo(net.node(1))->isOpen());
    flow->release();
}

namespace {
// Sends chunks from node 1's session to node 0 in one packet under the session's keys; a mode of
// 0 keeps the session's own.
void inject(FakeNet& net, const std::vector<Bytes>& chunks, uint8_t mode = 0) {
    Instance* instance = net.node(1).instance;
    Session* session = net.node(1).sessionTo(net.node(0));
    instance->beginPacket(Session::kPacketCapacity, false);
    for (const Bytes& chunk : chunks)
        ASSERT_TRUE(instance->appendPacketBytes(chunk.data(), static_cast<uint32_t>(chunk.size())));
    session->prepareHeader(true);
    if (mode != 0) instance->packet().setFlags(static_cast<uint8_t>((instance->packet().flags() & ~3) | mode));
    ASSERT_TRUE(instance->sendPacket(session->encryptionContext(), session->farSessionId(), &session->farAddress(),
                                     session->interfaceId()));
}

Bytes chunk(uint8_t type, const Bytes& payload) {
    Bytes out = {type, static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

size_t pingRepliesFrom(const FakeNet& net, int node, size_t from) {
    // Ping replies are small datagrams of their own; count what node sent.
    size_t n = 0;
    for (size_t i = from; i < net.datagrams().size(); ++i) n += net.datagrams()[i].from == node ? 1 : 0;
    return n;
}
}  // namespace

TEST(HandshakeTest, SessionPacketsAreCheckedBeforeTheirChunks) {
    FakeNet net(2);
    SendFlow* flow = net.node(0).openFlowTo(net.node(1));
    ASSERT_TRUE(net.runUntil([&] { return flow->isWritable(); }, 10000));
    net.runFor(1000);
    const Bytes ping = chunk(0x01, {1, 2, 3});
    size_t mark = net.datagrams().size();
    inject(net, {ping});
    net.runFor(10);
    EXPECT_EQ(pingRepliesFrom(net, 0, mark), 1u);  // answered
    // The initiator's own mark on a packet to the initiator: dropped whole.
    mark = net.datagrams().size();
    inject(net, {ping}, 1);
    net.runFor(10);
    EXPECT_EQ(pingRepliesFrom(net, 0, mark), 0u);
    // Next User Data with no User Data before it stops the packet: the ping after it is not seen.
    mark = net.datagrams().size();
    inject(net, {chunk(0x11, {0x00, 9}), ping});
    net.runFor(10);
    EXPECT_EQ(pingRepliesFrom(net, 0, mark), 0u);

    // A new flow's options: an unknown type below 8192 rejects it, 8192 and above are ignored.
    auto newFlow = [&](uint8_t id, uint64_t type) {
        RtmfpBuffer options(nullptr, 0, RtmfpBuffer::kGrowable);
        const uint8_t metadata[] = {'T', 'C', 0x04, 0x07};
        appendOption(0, metadata, sizeof(metadata), &options);
        appendOption(type, "x", 1, &options);
        Bytes payload = {0x80, id, 1, 0};
        payload.insert(payload.end(), options.data(), options.data() + options.length());
        payload.push_back(0x00);
        payload.push_back(0x42);
        inject(net, {chunk(0x10, payload)});
        net.runFor(500);
    };
    const size_t flows = net.node(0).recvFlows.size();
    newFlow(20, 8191);
    EXPECT_EQ(net.node(0).recvFlows.size(), flows);
    newFlow(21, 8192);
    ASSERT_EQ(net.node(0).recvFlows.size(), flows + 1);
    uint64_t streamId = 0;
    EXPECT_TRUE(net.node(0).recvFlows.back()->metadata()->streamId(&streamId));
    EXPECT_EQ(streamId, 7u);
    EXPECT_EQ(net.node(0).messages.back().bytes, Bytes{0x42});
    flow->release();
}

namespace {
// A session that answers fillPacket from a script and counts its calls.
class ScriptedSession : public SessionBase {
public:
    ScriptedSession(Instance* instance, std::vector<int32_t> results) : SessionBase(instance), m_results(results) {}
    int32_t fillPacket(int32_t, int32_t) override {
        ++calls;
        if (m_results.empty()) return 0;
        const int32_t result = m_results.front();
        m_results.erase(m_results.begin());
        return result;
    }
    SessionCrypto* encryptionContext() override { return nullptr; }
    void onPacket(const RtmfpSocketAddress*, uint32_t, int32_t) override {}
    int calls = 0;

private:
    std::vector<int32_t> m_results;
};

class WakeHost : public FakeNet::Host {
public:
    using FakeNet::Host::Host;
    void scheduleWakeup(uint32_t deadline) override { wakeups.push_back(deadline); }
    std::vector<uint32_t> wakeups;
};
}  // namespace

TEST(HandshakeTest, SendQueuesServeByPriorityAndWakeupsMoveEarlier) {
    FakeNet net(1);
    Instance* instance = net.node(0).instance;
    const int32_t id = instance->addInterface(1);
    auto* high = new ScriptedSession(instance, {2, 0});
    auto* low = new ScriptedSession(instance, {0});
    ASSERT_TRUE(instance->requestSend(low, 3, id));
    ASSERT_TRUE(instance->requestSend(high, 7, id));
    EXPECT_FALSE(instance->requestSend(high, 8, id));
    // The session at 7 produced a packet: the call ends, the one at 3 still waits.
    EXPECT_TRUE(instance->serviceInterface(id));
    EXPECT_EQ(high->calls, 1);
    EXPECT_EQ(low->calls, 0);
    // The session at 7 has nothing more; the one at 3 is asked and has nothing either.
    EXPECT_FALSE(instance->serviceInterface(id));
    EXPECT_EQ(high->calls, 2);
    EXPECT_EQ(low->calls, 1);
    EXPECT_FALSE(instance->serviceInterface(id));
    EXPECT_FALSE(instance->serviceInterface(9999));
    high->release();
    low->release();

    // With host wake-ups on, a timer earlier than the announced deadline is announced.
    WakeHost host(&net.node(0));
    auto* other = new Instance(&host, &net.node(0).listener, net.node(0).crypto, net.node(0).codec);
    EXPECT_LE(other->timeToNextTimer(true), 1000u);
    Timer* soon = other->scheduleTimer([](Timer*, uint32_t, void*) {}, nullptr, 10, 0, false);
    ASSERT_FALSE(host.wakeups.empty());
    EXPECT_EQ(host.wakeups.back(), net.now() + 10);
    soon->cancel();
    soon->release();
    other->release();
}

TEST(HandshakeTest, HelloFloodsStayBoundedAndAnswerWithinThreeTimesWhatTheyBring) {
    FakeNet net(2);
    FakeNet::Node& a = net.node(0);
    FakeNet::Node& b = net.node(1);
    // A startup packet packing 20 IHellos for b, as a flood packs them.
    const Bytes epd = b.epd();
    Bytes hello = {static_cast<uint8_t>(epd.size())};
    hello.insert(hello.end(), epd.begin(), epd.end());
    hello.insert(hello.end(), 16, 0x42);
    const Bytes helloChunk = chunk(kChunkIHello, hello);
    a.instance->beginPacket(Session::kPacketCapacity, true);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(a.instance->appendPacketBytes(helloChunk.data(), static_cast<uint32_t>(helloChunk.size())));
    }
    ASSERT_TRUE(a.instance->finishPacket(nullptr, 0));
    const Bytes datagram(a.instance->datagram(), a.instance->datagram() + a.instance->datagramLength());

    // The network loop sends one packet per datagram received, and what is queued once the flood
    // ends; sources are one address, then thousands of claimed ones. The clock moves 1 ms every 10
    // datagrams.
    auto flood = [&](int datagrams, uint32_t sources) {
        size_t bytesIn = 0, bytesOut = 0, mostQueued = 0, answers = 0;
        const size_t mark = net.datagrams().size();
        for (int i = 0; i < datagrams; ++i) {
            sockaddr_in in{};
            in.sin_family = AF_INET;
            in.sin_port = htons(static_cast<uint16_t>(1000 + i % sources));
            in.sin_addr.s_addr = htonl(0xc6336400u + static_cast<uint32_t>(i) % sources);
            RtmfpSocketAddress source;
            source.setSockaddr(reinterpret_cast<sockaddr*>(&in));
            b.instance->onDatagram(datagram.data(), static_cast<uint32_t>(datagram.size()), &source, b.interfaceId);
            bytesIn += datagram.size();
            b.instance->serviceInterface(b.interfaceId);
            mostQueued = std::max(mostQueued, b.instance->handshake()->queuedCount());
            if (i % 10 == 9) net.advanceClock(1);
        }
        // Then the loop sends what is still queued.
        while (b.instance->serviceInterface(b.interfaceId)) {
        }
        for (size_t i = mark; i < net.datagrams().size(); ++i) {
            bytesOut += net.datagrams()[i].bytes.size();
            ++answers;
        }
        EXPECT_LE(mostQueued, HandshakeSession::kQueueLimit) << sources;
        EXPECT_LE(bytesOut, HandshakeSession::kAnswerFactor * bytesIn) << sources;
        return answers;
    };
    // 20,000 datagrams over 2 s from one address, then from thousands: answers, within three
    // times what came.
    EXPECT_GT(flood(20000, 1), 0u);
    flood(20000, 5000);
    b.instance->handshake()->clear();

    // A peer that asks once still gets its answer.
    net.advanceClock(HandshakeSession::kAnswerWindowMs);
    SendFlow* flow = a.openFlowTo(b);
    EXPECT_TRUE(net.runUntil([&] { return flow->isWritable(); }, 10000));
    flow->release();
}
