#include <gtest/gtest.h>

#include "rtmfp/UInt256.h"

namespace {
UInt256 small(uint32_t low) {
    uint8_t bytes[32] = {};
    bytes[28] = static_cast<uint8_t>(low >> 24);
    bytes[29] = static_cast<uint8_t>(low >> 16);
    bytes[30] = static_cast<uint8_t>(low >> 8);
    bytes[31] = static_cast<uint8_t>(low);
    UInt256 value;
    value.fromBytes(bytes);
    return value;
}
UInt256 maxMinus(uint32_t n) {
    UInt256 out;
    UInt256::subtract(UInt256(), small(n + 1), &out);
    return out;
}
}  // namespace

TEST(UInt256Test, ArithmeticWrapsModulo2To256) {
    UInt256 zero, one, max, out;
    one.setOne();
    max.setMax();
    UInt256::subtract(zero, one, &out);
    EXPECT_TRUE(out.equals(max));
    UInt256::add(out, one, &out);
    EXPECT_TRUE(out.isZero());
    // Carries cross every word.
    UInt256 low;
    low.setMax();
    UInt256::halve(low, &low);  // 2^255 - 1
    UInt256::add(low, one, &out);
    UInt256 half;
    half.setHalf();
    EXPECT_TRUE(out.equals(half));
    EXPECT_TRUE(UInt256::less(low, half));
    EXPECT_FALSE(UInt256::less(half, low));
    EXPECT_FALSE(UInt256::less(half, half));

    uint8_t bytes[32];
    one.toBytes(bytes);
    for (int i = 0; i < 31; ++i) EXPECT_EQ(bytes[i], 0);
    EXPECT_EQ(bytes[31], 1);
    half.toBytes(bytes);
    EXPECT_EQ(bytes[0], 0x80);
    UInt256 copy(half);
    EXPECT_TRUE(copy.equals(half));
    EXPECT_TRUE(copy.notEquals(one));
}

TEST(UInt256Test, RingDistanceArcsAndFractions) {
    UInt256 d;
    UInt256::ringDistance(small(1), maxMinus(0), &d);
    EXPECT_TRUE(d.equals(small(2)));
    UInt256::ringDistance(maxMinus(0), small(1), &d);
    EXPECT_TRUE(d.equals(small(2)));
    UInt256 half;
    half.setHalf();
    UInt256::ringDistance(half, UInt256(), &d);
    EXPECT_TRUE(d.equals(half));

    const UInt256 x = maxMinus(9);  // 2^256 - 10
    struct Case {
        UInt256 x, a, b;
        bool in;
    };
    const Case cases[] = {
        {x, small(5), x, true},
        {x, small(5), small(5), true},
        {x, small(5), small(0), true},
        {x, small(5), small(6), false},
        {x, small(5), maxMinus(20), false},
        {small(3), small(9), small(7), true},
        {small(3), small(9), small(2), false},
    };
    for (const Case& c : cases) EXPECT_EQ(UInt256::inArc(c.x, c.a, c.b), c.in);

    UInt256 f;
    f.fromFraction(0.5);
    EXPECT_TRUE(f.equals(half));
    EXPECT_EQ(half.toFraction(), 0.5);
    f.fromFraction(-1);
    EXPECT_TRUE(f.isZero());
    f.fromFraction(1);
    UInt256 max;
    max.setMax();
    EXPECT_TRUE(f.equals(max));
    f.fromFraction(0.25 + 0.125);
    EXPECT_EQ(f.word(0), 0x60000000u);
    EXPECT_EQ(f.toFraction(), 0.375);
}
