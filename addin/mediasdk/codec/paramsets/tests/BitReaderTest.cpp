#include <gtest/gtest.h>

#include <vector>

#include "BitWriter.h"
#include "mediasdk/codec/paramsets/RBSPBitReader.h"

using namespace mediasdk;

TEST(RBSPBitReader, DropsEmulationPreventionBytes) {
    // 00 00 03 01 is 00 00 01 in the payload; the 03 after a single zero is data.
    const std::vector<uint8_t> data = {0x00, 0x00, 0x03, 0x01, 0x00, 0x03, 0xFF};
    RBSPBitReader bits(data.data(), int32_t(data.size()));
    EXPECT_EQ(bits.readBits(24), 0x000001u);
    EXPECT_EQ(bits.readBits(24), 0x0003FFu);
    EXPECT_FALSE(bits.overrun());
    EXPECT_EQ(bits.readBits(8), 0u);
    EXPECT_TRUE(bits.overrun());
}

TEST(RBSPBitReader, ReadsExpGolombCodesAcrossBytes) {
    BitWriter w;
    const uint32_t unsignedValues[] = {0, 1, 2, 7, 254, 65535, 0xFFFFFFFEu};
    const int32_t signedValues[] = {0, 1, -1, 2, -2, 1000, -1000};
    for (uint32_t v : unsignedValues) w.ue(v);
    for (int32_t v : signedValues) w.se(v);
    w.bits(0x5A5A5A5A, 32).bits(5, 3);
    const std::vector<uint8_t> nal = w.nal({});
    RBSPBitReader bits(nal.data(), int32_t(nal.size()));
    for (uint32_t v : unsignedValues) EXPECT_EQ(bits.readUE(), v);
    for (int32_t v : signedValues) EXPECT_EQ(bits.readSE(), v);
    EXPECT_EQ(bits.readBits(32), 0x5A5A5A5Au);
    EXPECT_EQ(bits.readBits(3), 5u);
    EXPECT_FALSE(bits.overrun());
}

TEST(RBSPBitReader, ReadsZerosPastTheEnd) {
    const uint8_t data[] = {0x80};
    RBSPBitReader bits(data, 1);
    EXPECT_EQ(bits.readUE(), 0u);
    // Only zero bits remain: the code runs to its longest and reads nothing more.
    EXPECT_EQ(bits.readUE(), 0xFFFFFFFFu);
    EXPECT_EQ(bits.readBits(32), 0u);
    EXPECT_TRUE(bits.overrun());
}
