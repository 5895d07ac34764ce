#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include "rtmfp/PacketFormat.h"
#include "rtmfp/testing/FakeNet.h"
#include "rtmfp/testing/UdpNet.h"

// Every datagram two instances exchange is read by an independent decoder written in Python from
// the wire layout (tests/rtmfp_decode.py); it must accept all of them and describe them exactly as
// our own reader does, and so must mutated bodies.

namespace {
using Bytes = FakeNet::Bytes;

struct Keys {
    uint8_t decrypt[16];
    uint8_t hmac[32];
    uint32_t hmacLength;
    bool sequence;
};

std::string hex(const uint8_t* bytes, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

SessionCrypto* cryptoFor(const Keys& keys) {
    auto* crypto = new SessionCrypto();
    crypto->setStaticKey(keys.decrypt);
    if (keys.hmacLength > 0) {
        crypto->m_recvHmac = new HmacSha256Context();
        crypto->m_recvHmac->setKey(keys.hmac, 32);
        crypto->m_hmacRecvLength = keys.hmacLength;
    }
    if (keys.sequence) crypto->m_received = new RangeSet();
    return crypto;
}

std::string fields(uint8_t type, const uint8_t* payload, uint32_t length) {
    const uint8_t* end = payload + length;
    uint64_t values[3];
    const int count = type == kChunkUserData ? 3 : ((type == kChunkAckBitmap || type == kChunkAckRanges) ? 3 : 0);
    if (count == 0) return "";
    const uint8_t* cursor = payload;
    std::ostringstream out;
    out << "/";
    if (type == kChunkUserData) {
        if (length < 1) return "/bad";
        out << static_cast<int>(payload[0]) << ",";
        ++cursor;
    }
    for (int i = 0; i < count; ++i) {
        const uint32_t n = decodeVlu(cursor, &values[i], end);
        if (n == 0) return "/bad";
        cursor += n;
        out << values[i] << (i + 1 < count ? "," : "");
    }
    return out.str();
}

std::string describe(const uint8_t* plain, uint32_t length) {
    ReceivedPacket packet;
    if (length == 0) return "fail empty";
    if (!packet.parse(plain, length)) return "fail header";
    std::ostringstream out;
    out << "ok mode=" << (packet.flags() & 3) << " ts=";
    if (packet.hasTimestamp())
        out << packet.timestamp();
    else
        out << "-";
    out << " echo=";
    if (packet.hasEcho())
        out << packet.echo();
    else
        out << "-";
    uint8_t type = 0;
    uint32_t chunkLength = 0;
    const uint8_t* chunk;
    char name[8];
    while ((chunk = packet.nextChunk(&type, &chunkLength)) != nullptr) {
        std::snprintf(name, sizeof(name), "%02x", type);
        out << " " << name << ":" << chunkLength << fields(type, chunk, chunkLength);
    }
    std::snprintf(name, sizeof(name), "%02x", type);
    out << " end=" << name;
    return out.str();
}

// The body of a datagram under the receiver's session keys or else the startup key, as the
// decoder tries them; empty when neither opens it.
Bytes plainOf(const Bytes& datagram, int node, const std::map<std::pair<int, uint32_t>, Keys>& keys);

// What our own reader makes of a datagram.
std::string ours(const Bytes& datagram, int node, const std::map<std::pair<int, uint32_t>, Keys>& keys) {
    if (datagram.size() < 4) return "fail short";
    Bytes plain = plainOf(datagram, node, keys);
    if (plain.empty()) return "fail";
    return describe(plain.data(), static_cast<uint32_t>(plain.size()));
}

Bytes plainOf(const Bytes& datagram, int node, const std::map<std::pair<int, uint32_t>, Keys>& keys) {
    if (datagram.size() < 4) return {};
    const uint32_t sid = datagramSessionId(datagram.data(), static_cast<uint32_t>(datagram.size()));
    std::vector<Keys> attempts;
    auto found = keys.find({node, sid});
    if (sid != 0 && found != keys.end()) attempts.push_back(found->second);
    Keys startup{};
    std::memcpy(startup.decrypt, rtmfpDefaultKey(), 16);
    attempts.push_back(startup);
    Bytes plain(datagram.size());
    for (const Keys& k : attempts) {
        SessionCrypto* crypto = cryptoFor(k);
        uint32_t length = 0;
        const bool ok = crypto->unprotect(datagram.data() + 4, static_cast<uint32_t>(datagram.size() - 4), plain.data(),
                                          static_cast<uint32_t>(plain.size()), &length);
        crypto->release();
        if (ok) {
            plain.resize(length);
            return plain;
        }
    }
    return {};
}

std::vector<std::string> runDecoder(const std::string& input) {
    char folder[] = "/tmp/rtmfp_decoder_XXXXXX";
    EXPECT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/datagrams.txt";
    std::ofstream(path) << input;
    const std::string command = std::string("python3 ") + RTMFP_DECODER + " " + path;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::vector<std::string> lines;
    char buffer[1 << 16];
    std::string line;
    while (pipe != nullptr && std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        line += buffer;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            lines.push_back(line);
            line.clear();
        }
    }
    EXPECT_EQ(pipe != nullptr ? pclose(pipe) : -1, 0);
    std::remove(path.c_str());
    rmdir(folder);
    return lines;
}

using Recorded = std::vector<std::pair<int, Bytes>>;

void compareWithDecoder(const Recorded& datagrams, const std::map<std::pair<int, uint32_t>, Keys>& keys, bool mutate,
                        SessionCrypto* startup) {
    std::ostringstream input;
    input << "default " << hex(rtmfpDefaultKey(), 16) << "\n";
    for (const auto& [where, k] : keys) {
        input << "key " << where.first << " " << where.second << " " << hex(k.decrypt, 16) << " "
              << (k.hmacLength > 0 ? hex(k.hmac, 32) : std::string("-")) << " " << k.hmacLength << " "
              << (k.sequence ? 1 : 0) << "\n";
    }
    std::vector<std::string> expected;
    std::mt19937 random(5);
    for (const auto& [to, original] : datagrams) {
        Bytes bytes = original;
        if (mutate) {
            // The body with a few bytes changed and perhaps cut, protected again under the startup key.
            Bytes plain = plainOf(bytes, to, keys);
            if (plain.empty()) continue;
            for (int i = 0; i < 3; ++i) plain[random() % plain.size()] = static_cast<uint8_t>(random());
            plain.resize(random() % (plain.size() + 1));
            SessionCrypto* crypto = startup;
            Bytes out(plain.size() + 4 + 32);
            uint32_t protectedLength = 0;
            ASSERT_TRUE(crypto->protect(plain.data(), static_cast<uint32_t>(plain.size()), out.data() + 4,
                                        static_cast<uint32_t>(out.size() - 4), &protectedLength));
            out.resize(protectedLength + 4);
            scrambleSessionId(out.data(), static_cast<uint32_t>(out.size()), 0);
            bytes = out;
        }
        input << "datagram " << to << " " << hex(bytes.data(), bytes.size()) << "\n";
        expected.push_back(ours(bytes, to, keys));
    }
    ASSERT_GT(expected.size(), 20u);
    const std::vector<std::string> decoded = runDecoder(input.str());
    ASSERT_EQ(decoded.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        if (!mutate) EXPECT_EQ(decoded[i].rfind("ok ", 0), 0u) << i << ": " << decoded[i];
        EXPECT_EQ(decoded[i], expected[i]) << "datagram " << i;
    }
}

void compareWithDecoder(FakeNet& net, const std::map<std::pair<int, uint32_t>, Keys>& keys, bool mutate) {
    Recorded datagrams;
    for (const auto& d : net.datagrams()) {
        if (d.to >= 0) datagrams.emplace_back(d.to, d.bytes);
    }
    compareWithDecoder(datagrams, keys, mutate, net.node(0).crypto->defaultSessionCrypto());
}

Keys keysOfSession(Session* s) {
    SessionCrypto* c = s->crypto();
    Keys k{};
    std::memcpy(k.decrypt, c->m_decryptKey, 16);
    std::memcpy(k.hmac, c->m_recvHmacKey, 32);
    k.hmacLength = c->checksHmac() ? c->m_hmacRecvLength : 0;
    k.sequence = c->checksSequence();
    return k;
}

std::map<std::pair<int, uint32_t>, Keys> keysOf(FakeNet& net) {
    std::map<std::pair<int, uint32_t>, Keys> keys;
    for (int i = 0; i < 2; ++i) {
        Session* s = net.node(i).sessionTo(net.node(1 - i));
        keys[{i, s->localSessionId()}] = keysOfSession(s);
    }
    return keys;
}

Bytes pattern(size_t n, uint32_t seed) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 7 + seed);
    return out;
}

void exchange(FakeNet& net) {
    SendFlow* flow = net.node(0).openFlowTo(net.node(1));
    ASSERT_TRUE(net.runUntil([&] { return flow->isWritable(); }, 10000));
    for (uint32_t i = 0; i < 20; ++i) {
        const Bytes message = pattern(100 + 700 * i, i);
        flow->write(message.data(), static_cast<uint32_t>(message.size()), nullptr);
    }
    ASSERT_TRUE(net.runUntil([&] { return net.node(1).messages.size() == 20; }, 60000));
    flow->close();
    ASSERT_TRUE(net.runUntil([&] { return !net.node(1).recvClosed.empty(); }, 60000));
    flow->release();
}
}  // namespace

TEST(DecoderTest, ReadsEveryDatagramWithTheChecksum) {
    FakeNet net(2, 21);
    FakeNet::Link link;
    link.loss = 0.05;
    link.delay = 10;
    net.setAllLinks(link);
    exchange(net);
    compareWithDecoder(net, keysOf(net), false);
}

TEST(DecoderTest, ReadsEveryDatagramWithHmacsAndSequenceNumbers) {
    FakeNet net(2, 22);
    for (int i = 0; i < 2; ++i) {
        net.node(i).crypto->setHmacModes(1, 10, 2);
        net.node(i).crypto->setSequenceModes(1, 2);
    }
    exchange(net);
    const auto keys = keysOf(net);
    for (const auto& [where, k] : keys) {
        EXPECT_EQ(k.hmacLength, 10u);
        EXPECT_TRUE(k.sequence);
    }
    compareWithDecoder(net, keys, false);
}

TEST(DecoderTest, AgreesOnMutatedBodies) {
    FakeNet net(2, 23);
    exchange(net);
    compareWithDecoder(net, keysOf(net), true);
}

TEST(LoopbackTest, TenMegabytesOverLoopbackUdpArriveIntactAndDecode) {
    UdpNet net(2);
    ASSERT_TRUE(net.ok());
    for (int i = 0; i < 2; ++i) net.node(i).record = true;
    SendFlow* flow = net.node(0).openFlowTo(net.node(1), 1 << 20);
    ASSERT_NE(flow, nullptr);
    ASSERT_TRUE(net.runUntil([&] { return flow->isWritable(); }, 30000));
    const uint64_t total = 10 * 1000 * 1000;
    const uint32_t size = 10000;
    uint64_t written = 0;
    auto message = [&](uint64_t index) {
        Bytes out(size);
        for (uint32_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(index * 31 + i * 7 + (i >> 9));
        return out;
    };
    net.node(1).check = [&](uint64_t index, const uint8_t* bytes, uint32_t length) {
        const Bytes wanted = message(index);
        return length == size && std::memcmp(bytes, wanted.data(), size) == 0;
    };
    net.node(0).onWritable = [&](SendFlow* f) {
        while (written < total && f->isWritable()) {
            const Bytes m = message(written / size);
            f->write(m.data(), size, nullptr);
            written += size;
        }
        return written < total;
    };
    flow->requestWritableNotification();
    ASSERT_TRUE(net.runUntil([&] { return net.node(1).receivedBytes >= total; }, 120000)) << net.node(1).receivedBytes;
    EXPECT_TRUE(net.node(1).intact);
    EXPECT_EQ(net.node(1).messages, total / size);

    std::map<std::pair<int, uint32_t>, Keys> keys;
    Recorded datagrams;
    for (int i = 0; i < 2; ++i) {
        Session* s = net.node(i).instance->sessionByAddress(&net.node(1 - i).address);
        ASSERT_NE(s, nullptr);
        keys[{i, s->localSessionId()}] = keysOfSession(s);
        for (const Bytes& d : net.node(i).recorded) datagrams.emplace_back(i, d);
    }
    compareWithDecoder(datagrams, keys, false, net.node(0).crypto->defaultSessionCrypto());
    flow->release();
}

TEST(LoopbackTest, SimultaneousOpenAndCloseOverLoopbackUdp) {
    UdpNet net(2);
    ASSERT_TRUE(net.ok());
    SendFlow* ab = net.node(0).openFlowTo(net.node(1), 1 << 16);
    SendFlow* ba = net.node(1).openFlowTo(net.node(0), 1 << 16);
    ASSERT_TRUE(net.runUntil([&] { return ab->isWritable() && ba->isWritable(); }, 30000));
    EXPECT_EQ(ab->session()->farSessionId(), ba->session()->localSessionId());
    const Bytes message = pattern(5000, 3);
    ASSERT_TRUE(ab->write(message.data(), 5000, nullptr));
    ASSERT_TRUE(ba->write(message.data(), 5000, nullptr));
    ASSERT_TRUE(net.runUntil([&] { return net.node(0).messages == 1 && net.node(1).messages == 1; }, 30000));
    Session* session = ab->session();
    session->retain();
    session->close(0);
    ASSERT_TRUE(net.runUntil([&] { return session->state() == Session::S_CLOSED; }, 30000));
    EXPECT_EQ(net.node(0).instance->sessionCount(), 0);
    EXPECT_GE(net.node(1).closedFlows, 1);
    session->release();
    ab->release();
    ba->release();
}
