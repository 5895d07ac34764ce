#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "rtmfp/TurnClient.h"
#include "rtmfp/testing/FakeNet.h"

namespace {
using Bytes = std::vector<uint8_t>;

uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

struct Attribute {
    uint16_t type;
    Bytes value;
};

// A message's attributes as written, in order, with their declared lengths.
std::vector<Attribute> attributesOf(const Bytes& message) {
    std::vector<Attribute> out;
    EXPECT_EQ(read16(message.data() + 2) + 20u, message.size());
    for (size_t at = 20; at + 4 <= message.size();) {
        const uint16_t length = read16(message.data() + at + 2);
        out.push_back(
            {read16(message.data() + at), Bytes(message.begin() + at + 4, message.begin() + at + 4 + length)});
        at += 4 + ((length + 3u) & ~3u);
    }
    return out;
}

sockaddr_storage sockaddrOf(const char* text) {
    RtmfpSocketAddress address;
    EXPECT_TRUE(address.setFromText(text));
    sockaddr_storage storage{};
    uint32_t length = sizeof(storage);
    address.getSockaddr(&storage, &length);
    return storage;
}

class RecordingDelegate : public TurnClientDelegate {
public:
    void onAllocated(TurnClient*, void*) override { ++allocated; }
    void onAllocationFailed(TurnClient*, void*) override { ++failed; }
    void onDatagram(TurnClient*, void*, const uint8_t* data, uint32_t length, const sockaddr* source, uint32_t,
                    int32_t interfaceId) override {
        RtmfpSocketAddress from;
        from.setSockaddr(source);
        char text[RtmfpSocketAddress::kTextCapacity];
        from.toText(text, false);
        handedOn.push_back({Bytes(data, data + length), text, interfaceId});
    }
    bool sendDatagram(TurnClient*, void*, const uint8_t* data, uint32_t length, const sockaddr* to, uint32_t) override {
        RtmfpSocketAddress address;
        address.setSockaddr(to);
        char text[RtmfpSocketAddress::kTextCapacity];
        address.toText(text, false);
        destinations.emplace_back(text);
        sent.emplace_back(data, data + length);
        return true;
    }

    struct HandedOn {
        Bytes bytes;
        std::string source;
        int32_t interfaceId;
    };
    int allocated = 0;
    int failed = 0;
    std::vector<Bytes> sent;
    std::vector<std::string> destinations;
    std::vector<HandedOn> handedOn;
};

constexpr const char* kServer = "192.0.2.1:3478";

// A client on the virtual clock and a server played by the test.
struct TurnFixture {
    FakeNet net{1};
    RecordingDelegate delegate;
    TurnClient* client = new TurnClient(net.node(0).instance, &delegate, nullptr);
    sockaddr_storage server = sockaddrOf(kServer);

    ~TurnFixture() { client->release(); }

    Bytes response(uint16_t type, const Bytes& request, std::optional<uint32_t> lifetime,
                   const char* relayed = "198.51.100.7:50000", std::optional<uint16_t> error = {}) {
        stun::Writer writer;
        writer.begin(type, request.data() + 8);
        RtmfpSocketAddress address;
        if (relayed != nullptr && address.setFromText(relayed))
            writer.addXorAddress(stun::kXorRelayedAddress, &address);
        if (lifetime) {
            const uint8_t value[4] = {static_cast<uint8_t>(*lifetime >> 24), static_cast<uint8_t>(*lifetime >> 16),
                                      static_cast<uint8_t>(*lifetime >> 8), static_cast<uint8_t>(*lifetime)};
            writer.addAttribute(stun::kLifetime, value, 4);
        }
        if (error) {
            const uint8_t value[4] = {0, 0, static_cast<uint8_t>(*error / 100), static_cast<uint8_t>(*error % 100)};
            writer.addAttribute(stun::kErrorCode, value, 4);
        }
        uint32_t length = 0;
        const uint8_t* bytes = writer.finish(&length);
        return Bytes(bytes, bytes + length);
    }
    void deliver(const Bytes& bytes, const sockaddr_storage& from, int32_t interfaceId = 3) {
        client->onDatagram(bytes.data(), static_cast<uint32_t>(bytes.size()), reinterpret_cast<const sockaddr*>(&from),
                           sizeof(from), interfaceId);
    }
    void deliver(const Bytes& bytes) { deliver(bytes, server); }
    // Starts and answers the first Allocate.
    void allocate(std::optional<uint32_t> lifetime) {
        ASSERT_TRUE(client->setServer(kServer, AF_INET));
        net.runFor(1);
        ASSERT_EQ(delegate.sent.size(), 1u);
        deliver(response(stun::kAllocateSuccess, delegate.sent.back(), lifetime));
        ASSERT_EQ(delegate.allocated, 1);
    }
};
}  // namespace

TEST(TurnClientTest, AllocateRequestsCarryTransportFamilyAndSoftware) {
    struct Case {
        int family;
        const char* software;
        std::vector<uint16_t> types;
    };
    const Case cases[] = {
        {AF_INET, nullptr, {stun::kRequestedTransport}},
        {AF_INET6, nullptr, {stun::kRequestedTransport, stun::kRequestedAddressFamily}},
        {AF_INET, "Quent", {stun::kRequestedTransport, stun::kSoftware}},
    };
    for (const Case& c : cases) {
        TurnFixture f;
        if (c.software != nullptr) ASSERT_TRUE(f.client->setSoftware(c.software));
        ASSERT_TRUE(f.client->setServer(kServer, c.family));
        f.net.runFor(1);
        ASSERT_EQ(f.delegate.sent.size(), 1u);
        const Bytes& request = f.delegate.sent[0];
        EXPECT_EQ(read16(request.data()), stun::kAllocateRequest);
        EXPECT_EQ(f.delegate.destinations[0], kServer);
        // The transaction ID: the counter's upper half, then the whole counter.
        EXPECT_EQ(0, std::memcmp(request.data() + 8, request.data() + 12, 4));
        const auto attributes = attributesOf(request);
        ASSERT_EQ(attributes.size(), c.types.size());
        for (size_t i = 0; i < attributes.size(); ++i) EXPECT_EQ(attributes[i].type, c.types[i]);
        EXPECT_EQ(attributes[0].value, (Bytes{17, 0, 0, 0}));
        if (c.family == AF_INET6) EXPECT_EQ(attributes[1].value, (Bytes{2, 0, 0, 0}));
        if (c.software != nullptr) {
            EXPECT_EQ(attributes[1].value, (Bytes{'Q', 'u', 'e', 'n', 't'}));
            EXPECT_EQ(request.size(), 20u + 8 + 4 + 8);  // five bytes and three of padding
        }
    }
    TurnFixture f;
    EXPECT_FALSE(f.client->setServer(kServer, AF_UNIX));
    EXPECT_FALSE(f.client->setServer("not an address", AF_INET));
    EXPECT_TRUE(f.client->setServer(nullptr, AF_INET));
    EXPECT_FALSE(f.client->setSoftware(std::string(1025, 'x').c_str()));
    f.net.runFor(20000);
    EXPECT_TRUE(f.delegate.sent.empty());
}

TEST(TurnClientTest, RefreshFollowsTheLifetimeCappedAtAnHour) {
    struct Case {
        std::optional<uint32_t> lifetime;
        uint32_t nextRefresh;
    };
    for (const Case& c : {Case{600, 526000}, Case{7200, 3151000}, Case{std::nullopt, 1000}}) {
        TurnFixture f;
        f.allocate(c.lifetime);
        ASSERT_NE(f.client->relayedAddress(), nullptr);
        char text[RtmfpSocketAddress::kTextCapacity];
        f.client->relayedAddress()->toText(text, false);
        EXPECT_STREQ(text, "198.51.100.7:50000");
        f.net.runFor(c.nextRefresh - 1);
        EXPECT_EQ(f.delegate.sent.size(), 1u);
        f.net.runFor(1);
        ASSERT_EQ(f.delegate.sent.size(), 2u);
        EXPECT_EQ(read16(f.delegate.sent[1].data()), stun::kRefreshRequest);
        EXPECT_TRUE(attributesOf(f.delegate.sent[1]).empty());
        // The answered refresh moves the next one again; no failure follows.
        f.deliver(f.response(stun::kRefreshSuccess, f.delegate.sent[1], 600, nullptr));
        f.net.runFor(60000);
        EXPECT_EQ(f.delegate.failed, 0);
        EXPECT_EQ(f.delegate.sent.size(), 2u);
    }
}

TEST(TurnClientTest, UnansweredOrRefusedRequestsRepeatAndFailAfterTheTimeout) {
    TurnFixture f;
    ASSERT_TRUE(f.client->setServer(kServer, AF_INET));
    f.net.runFor(1);
    // An error answer, and a success for a transaction never sent, change nothing.
    f.deliver(f.response(stun::kAllocateSuccess, f.delegate.sent[0], 600, "198.51.100.7:50000", 401));
    Bytes foreign = f.delegate.sent[0];
    foreign[19] ^= 0x55;
    f.deliver(f.response(stun::kAllocateSuccess, foreign, 600));
    EXPECT_EQ(f.delegate.allocated, 0);
    f.net.runFor(38998);
    EXPECT_EQ(f.delegate.failed, 0);
    EXPECT_EQ(f.delegate.sent.size(), 8u);  // at 0, 5, ... 35 s
    f.net.runFor(2);
    EXPECT_EQ(f.delegate.failed, 1);
    EXPECT_EQ(f.delegate.sent.size(), 8u);
    f.net.runFor(60000);
    EXPECT_EQ(f.delegate.sent.size(), 8u);  // idle until a server is set again
    for (const Bytes& request : f.delegate.sent) EXPECT_EQ(read16(request.data()), stun::kAllocateRequest);
}

TEST(TurnClientTest, LostAllocationFailsWithoutARelease) {
    TurnFixture f;
    f.allocate(std::nullopt);
    f.net.runFor(1000 + 39000 + 1000);
    EXPECT_EQ(f.delegate.failed, 1);
    EXPECT_EQ(f.client->relayedAddress(), nullptr);
    for (const Bytes& request : f.delegate.sent) EXPECT_TRUE(attributesOf(request).size() <= 1u);
    for (size_t i = 1; i < f.delegate.sent.size(); ++i) EXPECT_TRUE(attributesOf(f.delegate.sent[i]).empty());
}

TEST(TurnClientTest, StopReleasesOnceAndCloseIsFinal) {
    TurnFixture f;
    f.allocate(600);
    f.client->stop();
    ASSERT_EQ(f.delegate.sent.size(), 2u);
    const auto attributes = attributesOf(f.delegate.sent[1]);
    ASSERT_EQ(attributes.size(), 1u);
    EXPECT_EQ(attributes[0].type, stun::kLifetime);
    EXPECT_EQ(attributes[0].value, (Bytes{0, 0, 0, 0}));
    f.client->stop();
    f.client->close();
    f.net.runFor(60000);
    EXPECT_EQ(f.delegate.sent.size(), 2u);
    EXPECT_FALSE(f.client->setServer(kServer, AF_INET));
}

TEST(TurnClientTest, DatagramsThatAreNotTheServersStunGoOnUnchanged) {
    TurnFixture f;
    f.allocate(600);
    Bytes stunLike = f.response(stun::kDataIndication, f.delegate.sent[0], std::nullopt, nullptr);
    Bytes wrongCookie = stunLike;
    wrongCookie[4] ^= 1;
    const Bytes cases[] = {Bytes(19, 0), wrongCookie, Bytes{0x40, 0, 0, 0}};
    for (const Bytes& bytes : cases) f.deliver(bytes);
    f.deliver(stunLike, sockaddrOf("192.0.2.9:3478"));  // another sender's STUN
    ASSERT_EQ(f.delegate.handedOn.size(), 4u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(f.delegate.handedOn[i].bytes, cases[i]);
    EXPECT_EQ(f.delegate.handedOn[2].source, kServer);
    EXPECT_EQ(f.delegate.handedOn[3].bytes, stunLike);
    EXPECT_EQ(f.delegate.handedOn[3].source, "192.0.2.9:3478");
}

TEST(TurnClientTest, DataIndicationsAndSendIndicationsCarryThePeer) {
    TurnFixture f;
    const Bytes payload = {1, 2, 3, 4, 5};
    EXPECT_FALSE(f.client->sendIndication(payload.data(), 5, "203.0.113.5:1935"));  // not allocated
    f.allocate(600);
    ASSERT_TRUE(f.client->sendIndication(payload.data(), 5, "[2001:db8::5]:1935"));
    EXPECT_FALSE(f.client->sendIndication(payload.data(), 5, "2001:db8::5"));
    EXPECT_FALSE(f.client->sendIndication(nullptr, 5, "203.0.113.5:1935"));
    const Bytes big(0xfffc, 7);
    EXPECT_FALSE(f.client->sendIndication(big.data(), 0xfffd, "203.0.113.5:1935"));
    EXPECT_FALSE(f.client->sendIndication(big.data(), 0xfffc, "203.0.113.5:1935"));  // no room for the peer
    ASSERT_EQ(f.delegate.sent.size(), 2u);
    const Bytes& indication = f.delegate.sent[1];
    EXPECT_EQ(read16(indication.data()), stun::kSendIndication);

    // The server's Data indication in return: the payload from that peer, on the arrival interface.
    stun::Message sentMessage;
    ASSERT_TRUE(stun::parse(indication.data(), static_cast<uint32_t>(indication.size()), &sentMessage));
    ASSERT_TRUE(sentMessage.hasPeer && sentMessage.hasData);
    EXPECT_EQ(Bytes(sentMessage.data, sentMessage.data + sentMessage.dataLength), payload);
    Bytes data = indication;
    data[1] = static_cast<uint8_t>(stun::kDataIndication);
    f.deliver(data, f.server, 7);
    ASSERT_EQ(f.delegate.handedOn.size(), 1u);
    EXPECT_EQ(f.delegate.handedOn[0].bytes, payload);
    EXPECT_EQ(f.delegate.handedOn[0].source, "[2001:db8::5]:1935");
    EXPECT_EQ(f.delegate.handedOn[0].interfaceId, 7);
    // Without DATA it is dropped.
    f.deliver(f.response(stun::kDataIndication, indication, std::nullopt, nullptr));
    EXPECT_EQ(f.delegate.handedOn.size(), 1u);
}

TEST(TurnClientTest, MalformedMessagesAreRefused) {
    // Header: Data indication, then one attribute whose declared length the table varies.
    auto message = [](uint16_t type, Bytes value, uint16_t declared, uint16_t bodyLength) {
        Bytes out = {0, 0x17, 0, 0, 0x21, 0x12, 0xa4, 0x42};
        out.resize(20, 9);
        out.push_back(static_cast<uint8_t>(type >> 8));
        out.push_back(static_cast<uint8_t>(type));
        out.push_back(static_cast<uint8_t>(declared >> 8));
        out.push_back(static_cast<uint8_t>(declared));
        out.insert(out.end(), value.begin(), value.end());
        while ((out.size() & 3) != 0) out.push_back(0);
        out[2] = static_cast<uint8_t>(bodyLength >> 8);
        out[3] = static_cast<uint8_t>(bodyLength);
        return out;
    };
    const Bytes v4 = {0, 1, 0, 0, 1, 2, 3, 4};
    Bytes v6 = {0, 2, 0, 0};
    v6.resize(20, 1);
    struct Case {
        Bytes bytes;
        bool parses;
    };
    const Case cases[] = {
        {message(stun::kXorPeerAddress, v4, 8, 12), true},
        {message(stun::kXorPeerAddress, v6, 20, 24), true},
        {message(stun::kXorPeerAddress, v4, 12, 12), false},                            // past the message
        {message(stun::kXorPeerAddress, v6, 8, 24), false},                             // IPv6 with IPv4's length
        {message(stun::kXorRelayedAddress, Bytes{0, 1, 0, 0}, 4, 8), false},            // IPv4 too short
        {message(stun::kXorPeerAddress, Bytes{0, 3, 0, 0, 1, 2, 3, 4}, 8, 12), false},  // no such family
        {message(stun::kData, Bytes{1, 2}, 2, 200), false},                             // body past the datagram
        {message(stun::kLifetime, Bytes{0, 0}, 2, 8), false},
        {message(stun::kErrorCode, Bytes{0, 0}, 2, 8), false},
        {message(stun::kData, Bytes{1, 2, 3}, 3, 8), true},
    };
    for (const Case& c : cases) {
        stun::Message parsed;
        EXPECT_EQ(stun::parse(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &parsed), c.parses);
    }
    // A refused message from the server goes nowhere.
    TurnFixture f;
    f.allocate(600);
    for (const Case& c : cases)
        if (!c.parses) f.deliver(c.bytes);
    EXPECT_TRUE(f.delegate.handedOn.empty());
}

TEST(TurnClientTest, AddressTextsParseNumericFormsWithPorts) {
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1:3478", true},      {"[::1]:3478", true},        {"[2001:db8::1]:65535", true}, {"127.0.0.1", false},
        {"127.0.0.1:65536", false},    {"127.0.0.1:", false},       {"::1:3478", false},           {"[::1]3478", false},
        {"relay.example:3478", false}, {"[127.0.0.1]:3478", false}, {"127.0.0.1:34x8", false},     {"", false},
    };
    for (const auto& [text, parses] : cases) {
        RtmfpSocketAddress address;
        EXPECT_EQ(address.setFromText(text), parses) << text;
        if (!parses) continue;
        char back[RtmfpSocketAddress::kTextCapacity];
        address.toText(back, false);
        EXPECT_STREQ(back, text);
    }
}
