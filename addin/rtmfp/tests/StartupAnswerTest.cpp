// A responder's answers to addresses that have not proven themselves, on real UDP sockets on
// loopback: never more than three times the bytes the address sent, and a real initiator answered
// at its first IHello while made-up addresses flood the responder.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>

#include "rtmfp/HandshakeSession.h"
#include "rtmfp/PacketFormat.h"
#include "rtmfp/testing/UdpNet.h"

namespace {
using Bytes = UdpNet::Bytes;

// An IHello chunk for `epd` with a 16-byte tag of `tagByte`.
Bytes helloChunk(const Bytes& epd, uint8_t tagByte) {
    Bytes payload = {static_cast<uint8_t>(epd.size())};
    payload.insert(payload.end(), epd.begin(), epd.end());
    payload.insert(payload.end(), 16, tagByte);
    Bytes chunk = {kChunkIHello, static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
    chunk.insert(chunk.end(), payload.begin(), payload.end());
    return chunk;
}

// A startup datagram that `from` would send holding one IHello and nothing else (no padding), as
// an initiator of another make sends it.
Bytes bareHello(UdpNet::Node& from, const Bytes& epd) { return from.startupDatagram(helloChunk(epd, 0x42)); }

// A UDP socket of the test's own on loopback: a peer that sends what the test gives it.
class RawPeer {
public:
    RawPeer() {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ok = m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&in), sizeof(in)) == 0;
    }
    ~RawPeer() {
        if (m_fd >= 0) close(m_fd);
    }
    bool ok() const { return m_ok; }
    bool sendTo(const UdpNet::Node& node, const Bytes& bytes) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(node.port());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) ==
               static_cast<ssize_t>(bytes.size());
    }
    // The bytes of every datagram waiting on the socket.
    size_t drain() {
        size_t bytes = 0;
        uint8_t buffer[2048];
        for (ssize_t got; (got = recv(m_fd, buffer, sizeof(buffer), 0)) >= 0;) bytes += static_cast<size_t>(got);
        return bytes;
    }

private:
    int m_fd = -1;
    bool m_ok = false;
};

// What a node sent, in bytes, to each loopback port.
struct SentTo {
    void watch(UdpNet::Node& node) {
        const int fd = node.fd;
        node.outbound = [this, fd](const uint8_t* bytes, uint32_t length, const sockaddr* to, uint32_t toLength) {
            if (to->sa_family == AF_INET) bytes_[ntohs(reinterpret_cast<const sockaddr_in*>(to)->sin_port)] += length;
            return sendto(fd, bytes, length, 0, to, toLength) == static_cast<ssize_t>(length);
        };
    }
    std::map<uint16_t, size_t> bytes_;
};
}  // namespace

// Hellos too short to pay for an RHello (one naming the responder, one the ancillary data a server
// takes) are held until their sender has sent enough; a real initiator's IHello pays for its
// answer at once. At every step the responder has sent the address at most three times its bytes.
TEST(StartupAnswerTest, AnUnprovenAddressIsSentAtMostThreeTimesItsBytes) {
    // To a server, a bare IHello of the ancillary data it takes.
    for (const bool server : {false, true}) {
        SCOPED_TRACE(server ? "ancillary data to a server" : "naming the responder");
        UdpNet net(2, server);
        ASSERT_TRUE(net.ok());
        UdpNet::Node& b = net.node(1);
        RawPeer peer;
        ASSERT_TRUE(peer.ok());
        // An ancillary-data option holding one byte.
        const Bytes epd = server ? Bytes{0x02, 0x0a, 0x78} : b.epd();
        const Bytes hello = bareHello(net.node(0), epd);
        size_t sent = 0, answered = 0;
        int hellos = 0;
        while (answered == 0 && hellos < 16) {
            ASSERT_TRUE(peer.sendTo(b, hello));
            sent += hello.size();
            ++hellos;
            // The responder reads it and sends what it will; loopback delivers it at once.
            net.runUntil([&] { return false; }, 30);
            answered += peer.drain();
            EXPECT_LE(answered, HandshakeSession::kAnswerFactor * sent) << hellos;
        }
        EXPECT_GT(answered, 0u) << "no answer after " << hellos << " IHellos of " << hello.size() << " bytes";
        // It held the answer: one of these alone does not pay for it.
        EXPECT_GT(hellos, 1);
    }

    // A real initiator and a responder: the first answer goes to its first IHello, within three
    // times its bytes.
    for (const bool server : {false, true}) {
        SCOPED_TRACE(server ? "to a server" : "to a peer");
        UdpNet net(2, server);
        ASSERT_TRUE(net.ok());
        UdpNet::Node& a = net.node(0);
        UdpNet::Node& b = net.node(1);
        SentTo fromA;
        fromA.watch(a);
        size_t firstAnswer = 0, sentBeforeIt = 0;
        const int fd = b.fd;
        b.outbound = [&](const uint8_t* bytes, uint32_t length, const sockaddr* to, uint32_t toLength) {
            if (firstAnswer == 0) {
                firstAnswer = length;
                sentBeforeIt = fromA.bytes_[b.port()];
            }
            return sendto(fd, bytes, length, 0, to, toLength) == static_cast<ssize_t>(length);
        };
        SendFlow* flow = a.openFlowTo(b, 1 << 16);
        ASSERT_NE(flow, nullptr);
        EXPECT_TRUE(net.runUntil([&] { return flow->isWritable(); }, 20000));
        EXPECT_GT(firstAnswer, 0u);
        EXPECT_LE(firstAnswer, HandshakeSession::kAnswerFactor * sentBeforeIt);
        flow->release();
    }
}

// Made-up addresses flood the responder with IHellos (a few thousand of them, tens of thousands a
// second, too short to be answered or padded to pay for theirs) while a real initiator opens a
// flow: its first IHello is answered, so it never sends a second (which it would 1.5 s later).
TEST(StartupAnswerTest, AFloodFromMadeUpAddressesDoesNotStarveARealPeer) {
    for (const bool padded : {false, true}) {
        SCOPED_TRACE(padded ? "padded IHellos" : "bare IHellos");
        UdpNet net(3);
        ASSERT_TRUE(net.ok());
        UdpNet::Node& a = net.node(0);
        UdpNet::Node& b = net.node(1);
        Bytes chunks = helloChunk(b.epd(), 0x24);
        // Padded as an initiator pads its own: 0xff to the padded length.
        if (padded) chunks.resize(HandshakeSession::kHelloChunkBytes, 0xff);
        const Bytes hello = net.node(2).startupDatagram(chunks);
        // Tens of thousands a second from 20,000 made-up addresses.
        constexpr uint32_t kSources = 20000;
        constexpr uint32_t kPerMs = 20;
        uint64_t flooded = 0;
        const auto start = std::chrono::steady_clock::now();
        auto flood = [&] {
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            const uint64_t due = static_cast<uint64_t>(ms.count() + 1) * kPerMs;
            // At least one each turn: a handshake that completes within a millisecond still meets
            // the flood.
            const auto burst = static_cast<uint32_t>(std::clamp<uint64_t>(due > flooded ? due - flooded : 0, 1, 400));
            b.floodFromMadeUpAddresses(hello, flooded, burst, kSources);
            flooded += burst;
        };
        // The flood runs a while first, so that it holds every slot it can.
        net.runUntil(
            [&] {
                flood();
                return flooded >= 20000;
            },
            20000);
        // The initiator's startup datagrams by size: its IHellos are all one size, other than its
        // IIKeying's.
        std::map<uint32_t, int> startup;
        uint32_t firstSize = 0;
        const int fd = a.fd;
        a.outbound = [&](const uint8_t* bytes, uint32_t length, const sockaddr* to, uint32_t toLength) {
            if (datagramSessionId(bytes, length) == 0) {
                if (firstSize == 0) firstSize = length;
                ++startup[length];
            }
            return sendto(fd, bytes, length, 0, to, toLength) == static_cast<ssize_t>(length);
        };
        SendFlow* flow = a.openFlowTo(b, 1 << 16);
        ASSERT_NE(flow, nullptr);
        const uint64_t before = flooded;
        EXPECT_TRUE(net.runUntil(
            [&] {
                flood();
                return flow->isWritable();
            },
            30000));
        EXPECT_EQ(startup[firstSize], 1) << "IHellos sent before the answer; flooded " << flooded - before
                                         << " IHellos meanwhile";
        EXPECT_GT(flooded - before, 0u);
        flow->release();
    }
}
