// Predicates, ToInteger, the remainder, the power rules, powers of two and the random numbers.
#include "NumberTestSupport.h"

#include "vm/core/NumberUtils.h"
#include "vm/core/RandomState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(NumberUtils, PredicatesAndToInteger) {
    const double otherNaN = fromBits(0xfff8000000000123ull);
    EXPECT_TRUE(NumberUtils::isNaN(otherNaN));
    EXPECT_EQ(NumberUtils::isInfinite(-INFINITY), -1);
    EXPECT_EQ(NumberUtils::isInfinite(INFINITY), 1);
    EXPECT_EQ(NumberUtils::isInfinite(NAN), 0);
    EXPECT_TRUE(NumberUtils::isNegZero(-0.0));
    EXPECT_FALSE(NumberUtils::isNegZero(0.0));
    EXPECT_FALSE(NumberUtils::isNegZero(-5e-324));

    const double cases[][2] = {{NAN, 0}, {-0.0, -0.0}, {INFINITY, INFINITY}, {-2.7, -2}, {2.7, 2}, {-0.5, -0.0}};
    for (const auto& c : cases) EXPECT_TRUE(sameNumber(NumberUtils::toInteger(c[0]), c[1])) << c[0];
}

// The remainder is fmod's to the bit: signs of zero, NaN, infinities, fractions, both sides of
// 2^53, and a generator's sums that leave the int range.
TEST(NumberUtils, ModuloGivesFmodsBits) {
    const double edge = NumberUtils::kExactIntegers;
    const double values[] = {0.0,  -0.0,  1.0,      -1.0,   2.0,   -4.0,        7.0,         -7.0,      3.5,
                             -3.5, 0.1,   1e-300,   5e-324, NAN,   INFINITY,    -INFINITY,   edge - 1,  -(edge - 1),
                             edge, -edge, edge + 2, 1e20,   -1e20, 2147483648., 4294967296., 1048576.0, 72422240705.};
    for (double a : values) {
        for (double b : values) {
            EXPECT_EQ(bitsOf(NumberUtils::modulo(a, b)), bitsOf(std::fmod(a, b))) << a << " % " << b;
        }
    }
    int64_t x = 7;
    for (int i = 0; i < 10000; ++i) {
        const double sum = double(x) * 69069 + 1;
        EXPECT_EQ(bitsOf(NumberUtils::modulo(sum, 1048576.0)), bitsOf(std::fmod(sum, 1048576.0))) << sum;
        EXPECT_EQ(bitsOf(NumberUtils::modulo(-sum, 977.0)), bitsOf(std::fmod(-sum, 977.0))) << sum;
        x = int64_t(std::fmod(sum, 1048576.0));
    }
}

TEST(NumberUtils, PowerRules) {
    const double cases[][3] = {
        {NAN, 0, 1},
        {1, NAN, NAN},
        {NAN, 1, NAN},
        {1, INFINITY, NAN},
        {-1, -INFINITY, NAN},
        {2, INFINITY, INFINITY},
        {0.5, -INFINITY, INFINITY},
        {0.5, INFINITY, 0},
        {2, -INFINITY, 0},
        {INFINITY, 2, INFINITY},
        {INFINITY, -2, 0},
        {-INFINITY, 3, -INFINITY},
        {-INFINITY, 2, INFINITY},
        {-INFINITY, -3, -0.0},
        {-INFINITY, -2, 0},
        {-INFINITY, 0.5, INFINITY},
        {2, 10, 1024},
        {2, -2, 0.25},
        {-2, 3, -8},
        {-0.0, -3, -INFINITY},
        {-8, 1.0 / 3, NAN},
        {-1, 8589934593.0, -1},
        {-1, 8589934594.0, 1},
        {0, -0.5, INFINITY},
        {0, 0.5, 0},
        {4, 0.5, 2},
        // Underflow in repeated division although the result is a subnormal.
        {10, -320, std::pow(10, -320)},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(sameNumber(NumberUtils::powInternal(c[0], c[1]), c[2])) << c[0] << " ** " << c[1];
    }
}

TEST(NumberUtils, NextPowerOfTwo) {
    const int32_t cases[][2] = {{-5, 2}, {0, 2}, {1, 2}, {2, 2}, {3, 4}, {1024, 1024}, {1025, 2048}};
    for (const auto& c : cases) EXPECT_EQ(NumberUtils::nextPowerOfTwo(c[0]), static_cast<uint32_t>(c[1])) << c[0];
    EXPECT_EQ(NumberUtils::nextPowerOfTwo((1 << 30) + 1), 1u << 31);
    EXPECT_EQ(NumberUtils::nextPowerOfTwo(std::numeric_limits<int32_t>::max()), 1u << 31);
}

TEST(RandomState, SeededSequencesRepeatAndStayInRange) {
    RandomState first;
    RandomState second;
    first.seed(12345);
    second.seed(12345);
    int buckets[10] = {};
    for (int i = 0; i < 20000; ++i) {
        const int32_t value = first.nextInt();
        ASSERT_EQ(value, second.nextInt());
        ASSERT_GE(value, 0);
        ++buckets[value % 10];
    }
    for (const int count : buckets) {
        EXPECT_GT(count, 1700);
        EXPECT_LT(count, 2300);
    }
    for (int i = 0; i < 1000; ++i) {
        const double value = first.nextDouble();
        ASSERT_GE(value, 0.0);
        ASSERT_LT(value, 1.0);
        ASSERT_LT(first.nextIntBelow(7), 7);
    }
}

TEST(RandomState, BelowZeroDoesNotStepAndUnseededSeedsItself) {
    RandomState a;
    RandomState b;
    a.seed(99);
    b.seed(99);
    EXPECT_EQ(a.nextIntBelow(0), 0);
    EXPECT_EQ(a.nextIntBelow(-3), 0);
    EXPECT_EQ(a.nextInt(), b.nextInt());

    RandomState unseeded;
    EXPECT_FALSE(unseeded.isSeeded());
    unseeded.nextInt();
    EXPECT_TRUE(unseeded.isSeeded());
}

}  // namespace
