#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rtmfp/RtmfpBuffer.h"

namespace {
std::string text(const RtmfpBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.length());
}
}  // namespace

TEST(RtmfpBufferTest, InternetChecksum) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint16_t checksum;
    };
    const Case cases[] = {
        // The worked example of RFC 1071, section 3: the sum ddf2.
        {{0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7}, 0x220d},
        // Odd lengths: the last byte counts as a word's low byte.
        {{0x01, 0x02, 0x03}, 0xfefa},
        {{0xff}, 0xff00},
        {{0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7, 0x10}, 0x21fd},
        {{}, 0xffff},
        // Carries fold back in: ffff + ffff + 0002 = 0x20000 -> 0x0002.
        {{0xff, 0xff, 0xff, 0xff, 0x00, 0x02}, 0xfffd},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RtmfpBuffer::internetChecksum(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.checksum);
    }
    // A long run needs more than one fold of a 32-bit sum.
    std::vector<uint8_t> ones(1 << 20, 0xff);
    EXPECT_EQ(RtmfpBuffer::internetChecksum(ones.data(), static_cast<uint32_t>(ones.size())), 0x0000);
}

TEST(RtmfpBufferTest, HashTakesBytesAsSigned) {
    const uint8_t high = 0x80;
    EXPECT_EQ(RtmfpBuffer::hashBytes(&high, 1), 0xffffff80u);
    EXPECT_EQ(RtmfpBuffer::hashBytes("ab", 2), 0x006113b5u);
    EXPECT_EQ(RtmfpBuffer::hashBytes(nullptr, 4), 0u);
    EXPECT_EQ(RtmfpBuffer::hashBytes("x", 0), 0u);
    RtmfpBuffer buffer("ab", 2);
    EXPECT_EQ(buffer.hash(), 0x006113b5u);
}

TEST(RtmfpBufferTest, HexInAndOut) {
    RtmfpBuffer buffer;
    EXPECT_TRUE(buffer.appendHex(""));
    EXPECT_EQ(buffer.length(), 0u);
    EXPECT_TRUE(buffer.appendHex("00fFa1"));
    EXPECT_TRUE(buffer.equalsBytes("\x00\xff\xa1", 3));
    for (const char* bad : {"0g", "abc", "zz00"}) {
        EXPECT_FALSE(buffer.appendHex(bad)) << bad;
        EXPECT_EQ(buffer.length(), 3u) << bad;
    }
    RtmfpBuffer out;
    EXPECT_TRUE(out.appendHexTextOf(&buffer));
    EXPECT_TRUE(out.appendHexText(nullptr, 2));
    EXPECT_EQ(text(out), "00ffa10000");
    EXPECT_TRUE(out.appendHexTextOf(&out));
    EXPECT_EQ(text(out).substr(10), "30306666613130303030");
    EXPECT_FALSE(out.appendHexTextOf(nullptr));
}

TEST(RtmfpBufferTest, ModesBoundGrowth) {
    uint8_t storage[4] = {1, 2, 3, 4};
    {
        RtmfpBuffer borrowed(storage, 4, RtmfpBuffer::kBorrow);
        EXPECT_EQ(borrowed.data(), storage);
        EXPECT_FALSE(borrowed.grow(1));
        EXPECT_TRUE(borrowed.setLength(2));
        EXPECT_TRUE(borrowed.setLength(4));  // within the capacity it may come back
        EXPECT_FALSE(borrowed.setLength(5));
    }
    {
        // Borrowed but growable: growing moves the bytes into storage of its own.
        RtmfpBuffer borrowed(storage, 4, RtmfpBuffer::kBorrow | RtmfpBuffer::kGrowable);
        EXPECT_TRUE(borrowed.append("\x05", 1));
        EXPECT_NE(borrowed.data(), storage);
        EXPECT_TRUE(borrowed.equalsBytes("\x01\x02\x03\x04\x05", 5));
    }
    EXPECT_EQ(storage[0], 1);
    RtmfpBuffer copied(storage, 4);
    EXPECT_NE(copied.data(), storage);
    EXPECT_TRUE(copied.grow(1000));
    EXPECT_EQ(copied.data()[1003], 0);
    EXPECT_FALSE(copied.grow(UINT32_MAX));
    RtmfpBuffer bounded(storage, 4, RtmfpBuffer::kBounded);
    EXPECT_TRUE(bounded.setLength(1));
    EXPECT_TRUE(bounded.append("\x09\x09\x09", 3));
    EXPECT_FALSE(bounded.append("\x09", 1));
    EXPECT_TRUE(bounded.equalsBytes("\x01\x09\x09\x09", 4));
    EXPECT_TRUE(bounded.appendBuffer(nullptr) == false);

    RtmfpBuffer empty;
    EXPECT_FALSE(empty.allocate(nullptr, 4, RtmfpBuffer::kBorrow));
    EXPECT_TRUE(empty.allocate(nullptr, 4, 0));
    EXPECT_FALSE(empty.allocate(nullptr, 4, 0));
    EXPECT_TRUE(empty.appendBuffer(&empty));
    EXPECT_EQ(empty.length(), 8u);
}

TEST(RtmfpBufferTest, EqualityAndOrder) {
    RtmfpBuffer abc("abc", 3), abd("abd", 3), ab("ab", 2), empty;
    EXPECT_TRUE(abc.equals(&abc));
    EXPECT_FALSE(abc.equals(nullptr));
    EXPECT_FALSE(abc.equals(&ab));
    EXPECT_EQ(abc.compare(&abd), -1);
    EXPECT_EQ(abd.compare(&abc), 1);
    EXPECT_EQ(ab.compare(&abc), -1);
    EXPECT_EQ(abc.compare(&ab), 1);
    EXPECT_EQ(abc.compare(nullptr), -1);
    EXPECT_EQ(empty.compare(&abc), 1);
    EXPECT_FALSE(empty.equals(&abc));
    EXPECT_TRUE(empty.equalsBytes(nullptr, 0));
}
