#include <gtest/gtest.h>

#include <cmath>

#include "core/CoreMath.h"
#include "core/FixedTrig.h"
#include "core/RandomState.h"
#include "platform/testing/TraceRecorder.h"

namespace {

constexpr int kF = 16;
constexpr int32_t kOne = 1 << kF;
constexpr int32_t Deg(double d) { return static_cast<int32_t>(d * kOne); }

struct TrigCase {
    const char* name;
    int32_t (*fn)(int32_t, int, int);
    int32_t angle;
    int32_t expected;
};

TEST(FixedTrigTest, KnownAnglesGiveTheirValues) {
    const TrigCase cases[] = {
        {"sin 90", FixedSin, Deg(90), 0x10000},    {"sin 30", FixedSin, Deg(30), 0x8000},
        {"sin -90", FixedSin, Deg(-90), -0x10000}, {"sin 450", FixedSin, Deg(450), 0x10000},
        {"sin 0.125", FixedSin, 0x2000, 36},       {"sin 0", FixedSin, 0, 0},
        {"sin 180", FixedSin, Deg(180), 0},        {"sin 270", FixedSin, Deg(270), -0x10000},
        {"cos 0", FixedCos, 0, 0x10000},           {"cos 180", FixedCos, Deg(180), -0x10000},
        {"cos 60", FixedCos, Deg(60), 0x8000},     {"cos -360", FixedCos, Deg(-360), 0x10000},
    };
    for (const auto& c : cases) EXPECT_EQ(c.fn(c.angle, kF, kF), c.expected) << c.name;
}

TEST(FixedTrigTest, SineTableMatchesItsDefinition) {
    EXPECT_EQ(FixedSinTableEntry(0), 0u);
    EXPECT_EQ(FixedSinTableEntry(360), 0x80000000u);
    EXPECT_EQ(FixedSinTableEntry(120), static_cast<uint32_t>(std::floor(0.5 * 2147483648.0)) - 0u);
}

TEST(FixedTrigTest, SineAndCosineStayCloseToTheLibraryOverAFullTurn) {
    for (int32_t a = -Deg(720); a <= Deg(720); a += 4099) {
        const double radians = a / static_cast<double>(kOne) * M_PI / 180.0;
        // Inside a quarter-degree step the value moves only a quarter of the way to the next entry.
        EXPECT_NEAR(FixedSin(a, kF, kF) / static_cast<double>(kOne), std::sin(radians), 4e-3) << a;
        EXPECT_NEAR(FixedCos(a, kF, kF) / static_cast<double>(kOne), std::cos(radians), 4e-3) << a;
    }
}

TEST(FixedTrigTest, Atan2CoversTheQuadrants) {
    struct {
        int32_t y, x, expected;
    } cases[] = {
        {kOne, kOne, 0x2D0000},   {0, -kOne, Deg(180)}, {-kOne, -kOne, -Deg(135)},
        {-5 * kOne, 0, -Deg(90)}, {0, 0, Deg(90)},      {0, kOne, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(FixedAtan2(c.y, c.x, kF, kF), c.expected) << c.y << "," << c.x;
    EXPECT_EQ(FixedAtanPoly(kOne / 2, kF, kF), 1740967);
}

TEST(FixedTrigTest, Atan2IsCloseToTheLibraryAndOddInY) {
    for (int32_t y = -3 * kOne; y <= 3 * kOne; y += 12345) {
        for (int32_t x = -3 * kOne; x <= 3 * kOne; x += 23456) {
            if (x == 0) continue;
            const double expected = std::atan2(y, x) * 180.0 / M_PI;
            EXPECT_NEAR(FixedAtan2(y, x, kF, kF) / static_cast<double>(kOne), expected, 2e-3) << y << "," << x;
            if (y != 0) EXPECT_EQ(FixedAtan2(-y, x, kF, kF), -FixedAtan2(y, x, kF, kF)) << y << "," << x;
        }
    }
}

TEST(FixedTrigTest, UnsupportedFractionBitsAreReported) {
    TraceRecorder trace;
    FixedSinQuarter(0, 32, 16);
    FixedSinQuarter(0, 16, 31);
    EXPECT_EQ(trace.assertFailures(), 2);
}

TEST(CoreMathTest, DoubleRules) {
    const double inf = CoreMath::Infinity();
    EXPECT_TRUE(DoubleEquals(inf, inf));
    EXPECT_FALSE(DoubleEquals(inf, -inf));
    EXPECT_FALSE(DoubleEquals(GetNaN(), GetNaN()));
    EXPECT_TRUE(DoubleEquals(0.0, -0.0));
    EXPECT_FALSE(DoubleEquals(inf, 1.0));
    EXPECT_TRUE(IsNaN(GetNaN()));
    EXPECT_TRUE(IsNaN(std::nan("")));
    EXPECT_FALSE(IsNaN(inf));
    EXPECT_EQ(InfinitySign(-inf), -1);
    EXPECT_EQ(InfinitySign(inf), 1);
    EXPECT_EQ(InfinitySign(3.0), 0);
    EXPECT_TRUE(IsNaN(SafeFmod(5, 0)));
    EXPECT_EQ(SafeFmod(5, 3), 2);
    EXPECT_EQ(TruncToInteger(-2.7), -2);
    EXPECT_EQ(TruncToInteger(2.7), 2);
    EXPECT_EQ(RoundHalfUp(-2.5), -2);
    EXPECT_EQ(RoundHalfUp(2.5), 3);
    const int32_t powers[][2] = {{0, 2}, {1, 2}, {2, 2}, {3, 4}, {17, 32}, {1024, 1024}, {1 << 30, 1 << 30}};
    for (const auto& p : powers) EXPECT_EQ(NextPowerOfTwo(p[0]), p[1]) << p[0];
}

TEST(RandomTest, SeededStreamIsDeterministicAndInRange) {
    RandomState a{12345, 0x48000000u, 0x7FFFFFFF}, b = a;
    for (int i = 0; i < 1000; ++i) {
        const int32_t v = RandomNext(&a);
        EXPECT_GE(v, 0);
        EXPECT_EQ(v, RandomNext(&b));
        const int32_t below = RandomBelow(10, &a);
        RandomBelow(10, &b);
        EXPECT_GE(below, 0);
        EXPECT_LT(below, 10);
    }
    RandomState fresh;
    RandomNext(&fresh);
    EXPECT_EQ(fresh.feedbackMask, 0x48000000u);
    EXPECT_EQ(fresh.upperBound, 0x7FFFFFFF);
}

TEST(RandomTest, EmptyRangeGivesZeroWithoutAdvancing) {
    RandomState s{777, 0x48000000u, 0x7FFFFFFF};
    EXPECT_EQ(RandomBelow(0, &s), 0);
    EXPECT_EQ(RandomBelow(-4, &s), 0);
    EXPECT_EQ(s.seed, 777u);
    // One register step: 777 is odd, so the shifted seed takes the feedback mask.
    RandomNext(&s);
    EXPECT_EQ(s.seed, (777u >> 1) ^ 0x48000000u);
}

}  // namespace
