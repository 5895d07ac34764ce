// The big integer against unsigned __int128 where results fit, and at its capacity.
#include "vm/core/WideInt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using u128 = unsigned __int128;

u128 valueOf(const WideInt& w) {
    u128 value = 0;
    for (int32_t i = w.count() - 1; i >= 0; --i) value = value << 32 | w.word(i);
    return value;
}

WideInt fromValue(u128 value) {
    uint32_t words[4] = {static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32),
                         static_cast<uint32_t>(value >> 64), static_cast<uint32_t>(value >> 96)};
    WideInt w;
    w.copyWords(words, 4);
    return w;
}

TEST(WideInt, ArithmeticAgreesWithWideIntegers) {
    std::mt19937_64 random(130);
    for (int i = 0; i < 20000; ++i) {
        const u128 a = random() >> (random() % 64);
        const u128 b = (random() >> (random() % 64)) | 1;
        const WideInt wa = fromValue(a);
        const WideInt wb = fromValue(b);
        WideInt result;
        ASSERT_TRUE(WideInt::multiply(wa, wb, &result));
        ASSERT_TRUE(valueOf(result) == a * b);
        ASSERT_TRUE(WideInt::add(wa, wb, &result));
        ASSERT_TRUE(valueOf(result) == a + b);
        WideInt::subtract(wa, wb, &result);
        ASSERT_TRUE(valueOf(result) == (a > b ? a - b : b - a));
        ASSERT_EQ(WideInt::compare(wa, wb), a < b ? -1 : a > b ? 1 : 0);
        const int shift = static_cast<int>(random() % 64);
        WideInt shifted = wa;
        ASSERT_TRUE(shifted.shiftLeft(shift));
        ASSERT_TRUE(valueOf(shifted) == a << shift);
        shifted.shiftRight(shift + 3);
        ASSERT_TRUE(valueOf(shifted) == a >> 3);
        // Division with a quotient below 2^32.
        const u128 divisor = b;
        const u128 dividend = divisor * (random() >> 32) + (random() % divisor);
        WideInt remainder = fromValue(dividend);
        ASSERT_EQ(remainder.divide(fromValue(divisor)), static_cast<uint32_t>(dividend / divisor));
        ASSERT_TRUE(valueOf(remainder) == dividend % divisor);
    }
}

TEST(WideInt, ToDoubleRoundsToNearestEven) {
    struct Case {
        u128 value;
        double expected;
    };
    const u128 two53 = u128{1} << 53;
    const Case cases[] = {
        {two53 + 1, 9007199254740992.0},
        {two53 + 3, 9007199254740996.0},
        {(two53 + 1) << 40, std::ldexp(9007199254740992.0, 40)},
        {((two53 + 1) << 40) + 1, std::ldexp(9007199254740994.0, 40)},
        {~u128{0}, std::ldexp(1.0, 128)},
    };
    for (const Case& c : cases) EXPECT_EQ(fromValue(c.value).toDouble(), c.expected);

    WideInt one;
    one.setUint64(1);
    WideInt three;
    three.setUint64(3);
    EXPECT_EQ(WideInt::ratioToDouble(one, three), 1.0 / 3.0);
    WideInt huge;
    huge.setUint64(1);
    ASSERT_TRUE(huge.shiftLeft(1074));
    EXPECT_EQ(WideInt::ratioToDouble(one, huge), 5e-324);
    ASSERT_TRUE(huge.shiftLeft(1));
    EXPECT_EQ(WideInt::ratioToDouble(one, huge), 0.0);  // exactly half the smallest subnormal: even
    EXPECT_EQ(WideInt::ratioToDouble(three, huge), 5e-324 * 2);

    WideInt fromDouble;
    ASSERT_TRUE(fromDouble.setFromDouble(-1.7976931348623157e308));
    EXPECT_EQ(fromDouble.bitLength(), 1024);
    EXPECT_EQ(fromDouble.toDouble(), 1.7976931348623157e308);
    ASSERT_TRUE(fromDouble.shiftLeft(1));
    EXPECT_EQ(fromDouble.toDouble(), INFINITY);
}

// At 130 words every lengthening operation answers false instead of writing past the buffer
// (AddressSanitizer would report a write past it).
TEST(WideInt, RefusesToGrowPastItsCapacity) {
    WideInt full;
    full.setUint64(1);
    ASSERT_TRUE(full.shiftLeft(WideInt::kCapacity * 32 - 1));
    EXPECT_EQ(full.count(), WideInt::kCapacity);
    WideInt copy = full;
    EXPECT_FALSE(copy.shiftLeft(1));
    copy = full;
    EXPECT_FALSE(copy.multiplyAdd(2, 0));
    copy = full;
    EXPECT_FALSE(copy.multiplyPow10(1));
    EXPECT_FALSE(WideInt::add(full, full, &copy));
    WideInt product;
    EXPECT_FALSE(WideInt::multiply(full, full, &product));
    WideInt half;
    half.setUint64(1);
    ASSERT_TRUE(half.shiftLeft(65 * 32));
    EXPECT_FALSE(WideInt::multiply(half, half, &product));
    WideInt one;
    one.setUint64(1);
    EXPECT_EQ(WideInt::ratioToDouble(full, one), INFINITY);
    EXPECT_TRUE(std::isnan(WideInt::ratioToDouble(one, full)));  // the scaled numerator would not fit
}

}  // namespace
