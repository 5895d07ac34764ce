#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtmfp/PacketAssembly.h"
#include "rtmfp/PacketFormat.h"

namespace {
using Bytes = std::vector<uint8_t>;

Bytes vlu(uint64_t value) {
    uint8_t out[kVluMaxBytes];
    return Bytes(out, out + encodeVlu(value, out));
}
}  // namespace

TEST(VluTest, EveryLengthBoundaryRoundTrips) {
    // k bytes hold up to 2^(7k) - 1; one more needs k + 1 bytes; 2^64 - 1 needs 10.
    for (uint32_t k = 1; k <= 9; ++k) {
        const uint64_t top = (uint64_t{1} << (7 * k)) - 1;
        for (auto [value, bytes] : {std::pair{top, k}, std::pair{top + 1, k + 1}}) {
            const Bytes encoded = vlu(value);
            ASSERT_EQ(encoded.size(), bytes) << value;
            for (size_t i = 0; i + 1 < encoded.size(); ++i) EXPECT_NE(encoded[i] & 0x80, 0);
            EXPECT_EQ(encoded.back() & 0x80, 0);
            uint64_t back = 0;
            EXPECT_EQ(decodeVlu(encoded.data(), &back, encoded.data() + encoded.size()), bytes);
            EXPECT_EQ(back, value);
            // One byte short of its end, it does not decode.
            EXPECT_EQ(decodeVlu(encoded.data(), &back, encoded.data() + encoded.size() - 1), 0u);
        }
    }
    EXPECT_EQ(vlu(0), (Bytes{0x00}));
    EXPECT_EQ(vlu(128), (Bytes{0x81, 0x00}));
    const Bytes max = vlu(UINT64_MAX);
    ASSERT_EQ(max.size(), 10u);
    EXPECT_EQ(max[0], 0x81);
    uint64_t back = 0;
    EXPECT_EQ(decodeVlu(max.data(), &back, max.data() + max.size()), 10u);
    EXPECT_EQ(back, UINT64_MAX);
}

TEST(VluTest, MalformedAndOversizedInput) {
    uint64_t value = 7;
    // Ten bytes carrying more than 64 bits read as all ones.
    Bytes wide(9, 0xff);
    wide.push_back(0x7f);
    EXPECT_EQ(decodeVlu(wide.data(), &value, wide.data() + wide.size()), 10u);
    EXPECT_EQ(value, UINT64_MAX);
    // A longer one is still read to its end, as all ones, so what follows it stays in step.
    Bytes eleven(10, 0xff);
    eleven.push_back(0x7f);
    eleven.push_back(0x05);
    value = 7;
    EXPECT_EQ(decodeVlu(eleven.data(), &value, eleven.data() + eleven.size()), 11u);
    EXPECT_EQ(value, UINT64_MAX);
    const uint8_t open[] = {0x81, 0x82};
    EXPECT_EQ(decodeVlu(open, &value, open + 2), 0u);
    EXPECT_EQ(decodeVlu(open, &value, nullptr), 0u);
    EXPECT_EQ(decodeVlu(open, &value, open), 0u);

    // A length must fit in what follows it.
    const uint8_t field[] = {0x03, 'a', 'b', 'c', 'd'};
    uint32_t length = 0;
    EXPECT_EQ(decodeVluLength(field, &length, field + 4), 1u);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(decodeVluLength(field, &length, field + 3), 0u);
    const Bytes huge = vlu(uint64_t{1} << 40);
    EXPECT_EQ(decodeVluLength(huge.data(), &length, huge.data() + huge.size()), 0u);
}

TEST(OptionListTest, WrittenOptionsParseBackAndMalformedListsFail) {
    RtmfpBuffer list;
    ASSERT_TRUE(appendOption(0x00, "TC\x04", 3, &list));
    ASSERT_TRUE(appendOption(0x0a, "\x05", 1, &list));
    ASSERT_TRUE(appendOption(9000, nullptr, 0, &list));
    ASSERT_TRUE(appendVlu(0, &list));  // the marker
    ASSERT_TRUE(list.append("data", 4));
    EXPECT_FALSE(appendOption(1, nullptr, 2, &list));
    struct Seen {
        std::vector<std::pair<uint64_t, std::string>> options;
    } seen;
    auto visit = [](uint64_t type, const uint8_t* value, uint32_t length, void* context) {
        static_cast<Seen*>(context)->options.emplace_back(type, std::string(value, value + length));
        return true;
    };
    uint32_t used = 0;
    ASSERT_TRUE(parseOptionList(list.data(), list.data() + list.length(), visit, &seen, &used));
    EXPECT_EQ(used, list.length() - 4);
    ASSERT_EQ(seen.options.size(), 3u);
    EXPECT_EQ(seen.options[0], (std::pair<uint64_t, std::string>{0, "TC\x04"}));
    EXPECT_EQ(seen.options[1], (std::pair<uint64_t, std::string>{0x0a, "\x05"}));
    EXPECT_EQ(seen.options[2], (std::pair<uint64_t, std::string>{9000, ""}));

    const Bytes bad[] = {
        {0x05, 0x01, 0x02},  // length past the field
        {0x02, 0x81, 0x81},  // type runs past its option
        {0x81},              // unfinished length
    };
    for (const Bytes& b : bad) {
        EXPECT_FALSE(parseOptionList(b.data(), b.data() + b.size(), visit, &seen, nullptr));
    }
    // A list that ends with its field needs no marker.
    const Bytes unmarked = {0x02, 0x0a, 0x07};
    EXPECT_TRUE(parseOptionList(unmarked.data(), unmarked.data() + unmarked.size(), nullptr, nullptr, &used));
    EXPECT_EQ(used, 3u);
}

TEST(PacketFormatTest, SessionIdScrambleUsesZerosPastShortDatagrams) {
    for (uint32_t length = 4; length <= 20; ++length) {
        Bytes datagram(length);
        for (uint32_t i = 4; i < length; ++i) datagram[i] = static_cast<uint8_t>(i * 37 + 1);
        scrambleSessionId(datagram.data(), length, 0x04030201);
        EXPECT_EQ(datagramSessionId(datagram.data(), length), 0x04030201u) << length;
    }
    const uint8_t plain[] = {0x01, 0x02, 0x03, 0x04, 0x10, 0x20};
    EXPECT_EQ(datagramSessionId(plain, 6), 0x04032211u);
}

TEST(PacketFormatTest, ChunkIterationEndsCleanlyAtPaddingAndOverruns) {
    struct Case {
        Bytes body;
        std::vector<uint8_t> types;  // chunks delivered
        uint8_t endType;
    };
    const Case cases[] = {
        {{0x0b, 0x12, 0x34, 0x01, 0x00, 0x01, 0xaa}, {0x01}, 0},
        {{0x0b, 0x12, 0x34, 0x01, 0x00, 0x00, 0xff, 0xff, 0xff}, {0x01}, 0xff},
        {{0x0b, 0x12, 0x34, 0x01, 0x00, 0x00, 0xff, 0xff}, {0x01}, 0},
        {{0x0b, 0x12, 0x34, 0x30, 0x00, 0x05, 0x01, 0x02, 0x03}, {}, 0x30},
        {{0x03, 0x0c, 0x00, 0x00, 0x4c, 0x00, 0x00}, {0x0c, 0x4c}, 0},
        {{0x0f, 0x00, 0x01, 0x00, 0x02, 0x41, 0x00, 0x00}, {0x41}, 0},
    };
    for (const Case& c : cases) {
        ReceivedPacket packet;
        ASSERT_TRUE(packet.parse(c.body.data(), static_cast<uint32_t>(c.body.size())));
        std::vector<uint8_t> types;
        uint8_t type = 0;
        uint32_t length = 0;
        while (packet.nextChunk(&type, &length) != nullptr) types.push_back(type);
        EXPECT_EQ(types, c.types);
        EXPECT_EQ(type, c.endType);
        EXPECT_EQ(packet.nextChunk(&type, &length), nullptr);
        EXPECT_EQ(type, 0);
    }
    ReceivedPacket packet;
    const uint8_t onlyFlags[] = {0x0b};
    EXPECT_FALSE(packet.parse(onlyFlags, 1));
    const uint8_t noEcho[] = {0x0f, 0x00, 0x01, 0x00};
    EXPECT_FALSE(packet.parse(noEcho, 4));
    EXPECT_FALSE(packet.parse(onlyFlags, 0));
    const uint8_t echo[] = {0x0e, 0x12, 0x34, 0xab, 0xcd};
    ASSERT_TRUE(packet.parse(echo, 5));
    EXPECT_EQ(packet.timestamp(), 0x1234);
    EXPECT_EQ(packet.echo(), 0xabcd);
}

TEST(PacketAssemblyTest, BuildsChunksAndPutsTheHeaderInFront) {
    PacketAssembly assembly;
    EXPECT_FALSE(assembly.beginChunk(0x01));
    assembly.beginPacket(1200, true);
    EXPECT_EQ(assembly.flags(), 0x0b);
    ASSERT_TRUE(assembly.beginChunk(kChunkPing));
    ASSERT_TRUE(assembly.appendChunkBytes("ab", 2));
    ASSERT_TRUE(assembly.appendChunkVlu(300));
    EXPECT_EQ(assembly.chunkPayloadLength(), 4u);
    EXPECT_FALSE(assembly.beginChunk(256));
    ASSERT_TRUE(assembly.beginChunk(kChunkUserData));
    ASSERT_TRUE(assembly.appendChunkBytes("zz", 2));
    assembly.abortChunk();
    assembly.setFlags(static_cast<uint8_t>(assembly.flags() | kPacketTimestampEcho));
    assembly.setEcho(0xbeef);
    const uint8_t* plaintext = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(assembly.closePacket(0x12345678, &plaintext, &length));
    const Bytes expected = {0x0f, 0x15, 0x9e, 0xbe, 0xef, 0x01, 0x00, 0x04, 'a', 'b', 0x82, 0x2c};
    EXPECT_EQ(Bytes(plaintext, plaintext + length), expected);
    EXPECT_FALSE(assembly.closePacket(0, &plaintext, &length));
    EXPECT_FALSE(assembly.appendPacketBytes("x", 1));

    // The parser reads what the writer wrote.
    ReceivedPacket packet;
    ASSERT_TRUE(packet.parse(plaintext, length));
    uint8_t type = 0;
    uint32_t chunkLength = 0;
    const uint8_t* payload = packet.nextChunk(&type, &chunkLength);
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(type, kChunkPing);
    EXPECT_EQ(chunkLength, 4u);
    EXPECT_EQ(packet.nextChunk(&type, &chunkLength), nullptr);
    EXPECT_EQ(type, 0);
}

TEST(PacketAssemblyTest, CapacityBoundsEveryWrite) {
    PacketAssembly assembly;
    assembly.beginPacket(10, false);
    ASSERT_TRUE(assembly.beginChunk(kChunkPing));
    EXPECT_TRUE(assembly.appendChunkBytes("1234567", 7));
    EXPECT_FALSE(assembly.appendChunkBytes("8", 1));
    EXPECT_FALSE(assembly.beginChunk(kChunkPing));
    EXPECT_FALSE(assembly.appendPacketBytes(nullptr, 1));
    EXPECT_EQ(assembly.chunkAreaLength(), 10u);
    // Startup packets hold 5000 bytes whatever the caller asks; a chunk's payload 65535.
    assembly.beginPacket(10, true);
    std::vector<uint8_t> big(PacketAssembly::kPlaintextBytes, 0x55);
    ASSERT_TRUE(assembly.beginChunk(kChunkPing));
    EXPECT_TRUE(assembly.appendChunkBytes(big.data(), 4997));
    EXPECT_FALSE(assembly.appendChunkBytes(big.data(), 1));
    assembly.beginPacket(UINT32_MAX, false);
    ASSERT_TRUE(assembly.beginChunk(kChunkPing));
    EXPECT_FALSE(assembly.appendChunkBytes(big.data(), PacketAssembly::kPlaintextBytes));
    EXPECT_TRUE(assembly.appendChunkBytes(big.data(), PacketAssembly::kPlaintextBytes - PacketAssembly::kHeadroom - 3));
}
