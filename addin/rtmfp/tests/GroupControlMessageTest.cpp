#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "rtmfp/FragmentsMap.h"
#include "rtmfp/GroupControlMessage.h"
#include "rtmfp/MulticastStreamMessage.h"
#include "rtmfp/PacketFormat.h"
#include "rtmfp/PostingMessage.h"
#include "rtmfp/ReplicationMessage.h"
#include "rtmfp/ReplicationRangeList.h"

namespace {
using namespace groupcontrol;

Address v4(const char* text, uint16_t port, uint8_t origin = 1) {
    Address out;
    auto& in = reinterpret_cast<sockaddr_in&>(out.address);
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    inet_pton(AF_INET, text, &in.sin_addr);
    out.origin = origin;
    return out;
}

Address v6(const char* text, uint16_t port) {
    Address out;
    auto& in = reinterpret_cast<sockaddr_in6&>(out.address);
    in.sin6_family = AF_INET6;
    in.sin6_port = htons(port);
    inet_pton(AF_INET6, text, &in.sin6_addr);
    return out;
}

uint16_t portOf(const Address& a) {
    return ntohs(a.address.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(a.address).sin_port
                                                : reinterpret_cast<const sockaddr_in6&>(a.address).sin6_port);
}
}  // namespace

TEST(GroupControlMessageTest, HelloBothWaysAndRefusals) {
    Hello hello;
    hello.groupId = Bytes(64, 'a');
    hello.proof = Bytes(32, 7);
    hello.addressedPeerId = Bytes(32, 9);
    const Bytes bytes = encodeHello(hello);
    const auto back = parseHello(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->groupId, hello.groupId);
    EXPECT_EQ(back->proof, hello.proof);
    EXPECT_EQ(back->addressedPeerId, hello.addressedPeerId);

    Hello bare;
    bare.groupId = {1, 2};
    const Bytes minimal = encodeHello(bare);
    const auto plain = parseHello(minimal.data(), static_cast<uint32_t>(minimal.size()));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->proof || plain->addressedPeerId);

    const Bytes refused[] = {
        {0x01},                    // no options
        {0x02, 0x03, 0x00, 1, 2},  // not a hello
        {0x01, 0x03, 0x01, 1, 2},  // no group ID
        {0x01, 0x09, 0x00, 1, 2},  // option past the end
    };
    for (const Bytes& b : refused) EXPECT_FALSE(parseHello(b.data(), static_cast<uint32_t>(b.size())));
}

TEST(GroupControlMessageTest, MembershipBothWaysWithItsLimits) {
    Membership sent;
    sent.replyWanted = true;
    sent.overloaded = true;
    sent.observed = v4("198.51.100.2", 1935, 2);
    for (uint16_t i = 0; i < 12; ++i) sent.addresses.push_back(v4("192.0.2.1", static_cast<uint16_t>(2000 + i)));
    sent.addresses.resize(8);  // the encoder takes at most 8
    Member fresh;
    fresh.peerId = Bytes(32, 1);
    fresh.age = 0;
    fresh.addresses = {v6("fe80::1", 1000), v6("fec0::1", 1001), v4("203.0.113.9", 1002)};
    Member old;
    old.peerId = Bytes(32, 2);
    old.age = 5000;
    sent.members = {fresh, old};
    const auto bytes = encodeMembership(sent);
    ASSERT_TRUE(bytes);
    ASSERT_EQ((*bytes)[0], kMembership);

    // One address the caller already holds (where the session sees the sender): 7 more at most.
    const auto got = parseMembership(bytes->data() + 1, static_cast<uint32_t>(bytes->size() - 1), 1);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->replyWanted && got->overloaded && got->listedAddresses);
    EXPECT_EQ(got->addresses.size(), 7u);
    ASSERT_TRUE(got->observed);
    EXPECT_EQ(got->observed->origin, 2);
    EXPECT_EQ(portOf(*got->observed), 1935);
    ASSERT_EQ(got->members.size(), 2u);
    EXPECT_EQ(got->members[0].peerId, fresh.peerId);
    EXPECT_EQ(got->members[0].age, 0u);
    // The link-local address is never written; the site-local one is.
    ASSERT_EQ(got->members[0].addresses.size(), 2u);
    EXPECT_EQ(portOf(got->members[0].addresses[0]), 1001);
    EXPECT_EQ(got->members[1].age, 5000u);
    EXPECT_FALSE(got->members[1].listedAddresses && !got->members[1].addresses.empty());

    // A malformed entry ends the entries; an option past the end refuses the message.
    Bytes cut(bytes->begin() + 1, bytes->end() - 3);
    const auto partial = parseMembership(cut.data(), static_cast<uint32_t>(cut.size()), 1);
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->members.size(), 1u);
    const Bytes overrun = {0x05, 0x0a, 0x01};
    EXPECT_FALSE(parseMembership(overrun.data(), static_cast<uint32_t>(overrun.size()), 0));
}

TEST(GroupControlMessageTest, AMemberListingTwelveAddressesKeepsEight) {
    // Twelve addresses written by hand (the encoder would not): the reader keeps eight.
    Bytes message = {0x00};  // no sender options
    message.push_back(1);
    message.push_back(0x42);  // peer id "B"
    message.push_back(3);     // age
    Bytes option = {0x0a};
    for (int i = 0; i < 12; ++i) {
        const uint8_t address[7] = {0x01, 192, 0, 2, static_cast<uint8_t>(i), 0x10, 0x00};
        option.insert(option.end(), address, address + 7);
    }
    message.push_back(static_cast<uint8_t>(0x80 | (option.size() >> 7)));
    message.push_back(static_cast<uint8_t>(option.size() & 0x7f));
    message.insert(message.end(), option.begin(), option.end());
    message.push_back(0x00);
    const auto got = parseMembership(message.data(), static_cast<uint32_t>(message.size()), 0);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->members.size(), 1u);
    EXPECT_EQ(got->members[0].age, 3u);
    EXPECT_EQ(got->members[0].addresses.size(), kMaxAddresses);
}

namespace {
Bytes rangeBytes(const std::vector<std::pair<uint64_t, uint64_t>>& ranges) {
    RangeSet set;
    for (const auto& [b, e] : ranges) set.addRange(b, e);
    RtmfpBuffer out;
    EXPECT_TRUE(ReplicationRangeList::append(set, &out));
    return Bytes(out.data(), out.data() + out.length());
}

std::vector<std::pair<uint64_t, uint64_t>> rangesOf(const RangeSet& set) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    set.forEachRange(
        [](uint64_t b, uint64_t e, void* raw) {
            static_cast<std::vector<std::pair<uint64_t, uint64_t>>*>(raw)->emplace_back(b, e);
            return true;
        },
        &out);
    return out;
}
}  // namespace

TEST(ReplicationRangeListTest, HaveSetsBothWays) {
    struct Case {
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
        Bytes bytes;
    };
    const Case cases[] = {
        {{}, {}},
        {{{5, 5}}, {5}},
        {{{0, 9}, {20, 20}}, {0, 9, 9, 0}},
        {{{3, 4}, {7, 7}, {200, 300}}, {3, 1, 1, 0, 0x81, 0x3f, 100}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rangeBytes(c.ranges), c.bytes);
        RangeSet set;
        EXPECT_TRUE(ReplicationRangeList::apply(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), true, &set));
        EXPECT_EQ(rangesOf(set), c.ranges);
    }
    // Removal, and a malformed tail stops where it starts.
    RangeSet set;
    set.addRange(0, 100);
    const Bytes remove = {10, 9, 0x80};  // [10, 19], then a cut VLU
    EXPECT_TRUE(ReplicationRangeList::apply(remove.data(), 3, false, &set));
    EXPECT_EQ(rangesOf(set), (std::vector<std::pair<uint64_t, uint64_t>>{{0, 9}, {20, 100}}));
    // A range past the top of the numbers is not applied.
    const Bytes overflow = {0x81, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f, 5};
    RangeSet top;
    EXPECT_TRUE(ReplicationRangeList::apply(overflow.data(), static_cast<uint32_t>(overflow.size()), true, &top));
    EXPECT_TRUE(top.isEmpty());
}

TEST(ReplicationRangeListTest, ANeighbourAnnouncingTooManyRangesIsRefused) {
    RtmfpBuffer out;
    appendVlu(0, &out);
    appendVlu(0, &out);
    for (int i = 0; i < ReplicationRangeList::kMaxRanges; ++i) {
        appendVlu(0, &out);
        appendVlu(0, &out);
    }
    RangeSet set;
    EXPECT_FALSE(ReplicationRangeList::apply(out.data(), out.length(), true, &set));
    EXPECT_EQ(set.rangeCount(), ReplicationRangeList::kMaxRanges + 1);
}

TEST(FragmentsMapTest, MapsBothWaysWithTheWindowAndLowerBound) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<std::pair<uint64_t, uint64_t>> held;
    };
    const Case cases[] = {
        {"10, 9 and 7", {0x0a, 0x05}, {{7, 7}, {9, 10}}},
        {"only H - 1 bits count", {0x03, 0xff}, {{1, 3}}},
        {"H alone", {0x05}, {{5, 5}}},
        {"bits in the second byte", {0x14, 0x00, 0x81}, {{4, 4}, {11, 11}, {20, 20}}},
    };
    for (const Case& c : cases) {
        RangeSet held;
        EXPECT_EQ(FragmentsMap::read(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &held), FragmentsMap::kRead)
            << c.what;
        EXPECT_EQ(rangesOf(held), c.held) << c.what;
        if (c.bytes.size() == 2 && c.bytes[1] == 0xff) continue;  // the writer never sets unused bits
        RtmfpBuffer out;
        ASSERT_TRUE(FragmentsMap::append(held, 0, &out));
        EXPECT_EQ(Bytes(out.data(), out.data() + out.length()), c.bytes) << c.what;
    }
    // A holder of 1 to 20000 names 20000 and the 8192 numbers below it in 1024 bytes.
    RangeSet all;
    all.addRange(1, 20000);
    RtmfpBuffer map;
    ASSERT_TRUE(FragmentsMap::append(all, 0, &map));
    EXPECT_EQ(map.length(), 3u + 1024u);
    RangeSet back;
    EXPECT_EQ(FragmentsMap::read(map.data(), map.length(), &back), FragmentsMap::kRead);
    EXPECT_EQ(rangesOf(back), (std::vector<std::pair<uint64_t, uint64_t>>{{20000 - 8192, 20000}}));
    // After a map request with lower bound 100, nothing up to 100 is named.
    RangeSet some;
    some.addRange(90, 110);
    RtmfpBuffer bounded;
    ASSERT_TRUE(FragmentsMap::append(some, 100, &bounded));
    EXPECT_EQ(FragmentsMap::read(bounded.data(), bounded.length(), &back), FragmentsMap::kRead);
    EXPECT_EQ(rangesOf(back), (std::vector<std::pair<uint64_t, uint64_t>>{{101, 110}}));
    RtmfpBuffer none;
    EXPECT_FALSE(FragmentsMap::append(some, 200, &none));
}

TEST(FragmentsMapTest, UnreadableAndOversizedMaps) {
    RangeSet held;
    held.add(1);
    const Bytes zero = {0x00, 0xff};
    EXPECT_EQ(FragmentsMap::read(zero.data(), 2, &held), FragmentsMap::kUnreadable);
    EXPECT_TRUE(held.isEmpty());
    const Bytes cut = {0x81};
    EXPECT_EQ(FragmentsMap::read(cut.data(), 1, &held), FragmentsMap::kUnreadable);
    // Alternate bits make a range per held number: past 4096 ranges the neighbour is refused.
    Bytes alternate = {0x81, 0x80, 0x80, 0x01};  // H = 2^21 + 1
    alternate.resize(4 + 2048, 0x55);
    EXPECT_EQ(FragmentsMap::read(alternate.data(), static_cast<uint32_t>(alternate.size()), &held),
              FragmentsMap::kTooLarge);
    EXPECT_LE(held.rangeCount(), FragmentsMap::kMaxRanges + 1);
}

TEST(GroupControlMessageTest, JoinProofsUnderTheGroupKey) {
    const Bytes key = {'k', 'e', 'y'};
    const Bytes nonce(73, 0x3c);
    uint8_t proof[kJoinProofBytes];
    ASSERT_TRUE(computeJoinProof(key, nonce.data(), static_cast<uint32_t>(nonce.size()), proof));
    // The HMAC itself is checked in rtmfp_crypto_tests; here the roles: same key and nonce pass.
    EXPECT_TRUE(verifyJoinProof(&key, nonce.data(), 73, proof, kJoinProofBytes));
    EXPECT_TRUE(verifyJoinProof(nullptr, nonce.data(), 73, nullptr, 0));  // no key: any proof
    const Bytes otherKey = {'K', 'e', 'y'};
    EXPECT_FALSE(verifyJoinProof(&otherKey, nonce.data(), 73, proof, kJoinProofBytes));
    EXPECT_FALSE(verifyJoinProof(&key, nonce.data(), 72, proof, kJoinProofBytes));
    EXPECT_FALSE(verifyJoinProof(&key, nonce.data(), 73, proof, kJoinProofBytes - 1));
    EXPECT_FALSE(verifyJoinProof(&key, nonce.data(), 73, nullptr, kJoinProofBytes));
}

TEST(ReplicationMessageTest, TypesAndIndices) {
    struct Case {
        Bytes bytes;
        bool parses;
        uint64_t index;
        uint32_t bodyLength;
    };
    const Case cases[] = {
        {{0x10, 0, 9}, true, 0, 2}, {{0x17}, true, 0, 0},        {{0x18, 0x81, 0x00, 'a', 'b'}, true, 128, 2},
        {{0x19, 0x05}, true, 5, 0}, {{0x1a, 0x85}, false, 0, 0},  // index cut short
        {{0x12, 1}, false, 0, 0},   {{}, false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto m = ReplicationMessage::parse(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        ASSERT_EQ(m.has_value(), c.parses);
        if (!m) continue;
        EXPECT_EQ(m->index, c.index);
        EXPECT_EQ(m->bodyLength, c.bodyLength);
    }
}

TEST(PostingMessageTest, IdsAndControlMessages) {
    const std::string text = "hello group";
    PostingMessage::Id id;
    ASSERT_TRUE(PostingMessage::messageId(reinterpret_cast<const uint8_t*>(text.data()),
                                          static_cast<uint32_t>(text.size()), &id));
    // SHA-256 ("hello group") begins with these bytes (sha256sum).
    EXPECT_EQ(id, (Bytes{0xdb, 0x5f, 0x1c, 0xa2, 0x04, 0xdc, 0x97, 0x39}));

    // 20 bytes of announcement: two ids, the last 3 bytes ignored.
    Bytes announce = PostingMessage::encode(PostingMessage::kAnnounce, {Bytes(8, 1), Bytes(8, 2)});
    announce.insert(announce.end(), {9, 9, 9});
    const auto parsed = PostingMessage::parse(announce.data(), static_cast<uint32_t>(announce.size()));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->ids, (std::vector<Bytes>{Bytes(8, 1), Bytes(8, 2)}));
    const Bytes request = PostingMessage::encode(PostingMessage::kRequest, {id});
    const auto asked = PostingMessage::parse(request.data(), static_cast<uint32_t>(request.size()));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->ids, std::vector<Bytes>{id});
    const Bytes unknown = {0x31, 1};
    EXPECT_FALSE(PostingMessage::parse(unknown.data(), 2));
    EXPECT_FALSE(PostingMessage::parse(nullptr, 0));
}

TEST(MulticastStreamMessageTest, AvailabilityAndFragmentMessages) {
    struct Case {
        Bytes bytes;
        bool parses;
        uint64_t number;
        uint32_t bodyLength;
    };
    const Case cases[] = {
        {{0x22, 0x0a, 0x05}, true, 0, 2},   {{0x23, 0x20}, true, 0, 1}, {{0x2a, 0x64}, true, 100, 1},
        {{0x2b, 0x81, 0x00}, true, 128, 2}, {{0x2b}, false, 0, 0},      {{0x2a, 0xff}, false, 0, 0},
        {{0x24, 1}, false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto m = MulticastStreamMessage::parse(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        ASSERT_EQ(m.has_value(), c.parses);
        if (!m) continue;
        EXPECT_EQ(m->number, c.number);
        EXPECT_EQ(m->bodyLength, c.bodyLength);
    }

    const Bytes payload = {'v', 'i', 'd'};
    Bytes first;
    ASSERT_TRUE(MulticastFragmentMessage::append(0x20 | 0x10 | 0x02, 300, 2, payload.data(), 3, &first));
    EXPECT_EQ(first, (Bytes{0x32, 0x82, 0x2c, 0x02, 'v', 'i', 'd'}));
    const auto read = MulticastFragmentMessage::parse(first.data(), static_cast<uint32_t>(first.size()));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->number, 300u);
    EXPECT_EQ(read->following, 2u);
    EXPECT_EQ(Bytes(read->payload, read->payload + read->payloadLength), payload);
    // Without 0x10 no count is read; a number cut short is refused.
    const Bytes last = {0x02, 0x05, 0x10};
    const auto lastRead = MulticastFragmentMessage::parse(last.data(), 3);
    ASSERT_TRUE(lastRead);
    EXPECT_EQ(lastRead->following, 0u);
    EXPECT_EQ(lastRead->payloadLength, 1u);
    const Bytes cut = {0x10, 0x05};
    EXPECT_FALSE(MulticastFragmentMessage::parse(cut.data(), 2));
}

TEST(MulticastStreamMessageTest, StreamMetadataBothWays) {
    MulticastStreamMetadata metadata;
    metadata.name = {'c', 'a', 'm'};
    metadata.hasPushLimit = true;
    metadata.windowDuration = 8000;
    metadata.fetchPeriod = 2500;
    Bytes bytes;
    ASSERT_TRUE(metadata.append(&bytes));
    // Name, push limit, window 8000 (VLU 0xbe 0x40), fetch period 2500 (VLU 0x93 0x44).
    EXPECT_EQ(bytes, (Bytes{4, 1, 'c', 'a', 'm', 1, 2, 3, 3, 0xbe, 0x40, 3, 7, 0x93, 0x44}));
    const auto back = MulticastStreamMetadata::parse(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, metadata.name);
    EXPECT_TRUE(back->hasPushLimit);
    EXPECT_FALSE(back->availableToAll);
    EXPECT_EQ(back->windowDuration, 8000u);
    EXPECT_FALSE(back->livenessTimeout);
    EXPECT_EQ(back->fetchPeriod, 2500u);
    const Bytes badNumber = {2, 3, 0x80};
    EXPECT_FALSE(MulticastStreamMetadata::parse(badNumber.data(), 3));
    const Bytes overrun = {9, 1, 'x'};
    EXPECT_FALSE(MulticastStreamMetadata::parse(overrun.data(), 3));
}
