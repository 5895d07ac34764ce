#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "core/FixedPoint.h"
#include "core/SPOINT.h"
#include "core/SRECT.h"

namespace {

constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();

TEST(FixedPointTest, MulAndDivRoundAsTheGeometryExpects) {
    struct Case {
        const char* name;
        int32_t (*fn)(int32_t, int32_t);
        int32_t a, b, expected;
    } const cases[] = {
        {"1.5 * 3 rounds up", FixedMul, 0x18000, 3, 5},
        {"-0.5 half rounds up", FixedMul, -1, 0x8000, 0},
        {"one times one", FixedMul, kFixedOne, kFixedOne, kFixedOne},
        {"-1.5 * 3 half rounds up", FixedMul, -0x18000, 3, -4},
        {"1 / 3", FixedDiv, 1, 3, 21845},
        {"-1 / 3", FixedDiv, -1, 3, -21845},
        {"1 / 2 half away from zero", FixedDiv, 1, 0x20000, 1},
        {"-1 / 2 half away from zero", FixedDiv, -1, 0x20000, -1},
        {"saturates high", FixedDiv, kMax32, 1, kMax32},
        {"saturates low", FixedDiv, kMin32, 1, kMin32},
        {"saturates negative divisor", FixedDiv, kMin32, -1, kMax32},
    };
    for (const auto& c : cases) EXPECT_EQ(c.fn(c.a, c.b), c.expected) << c.name;
}

// Property: both operations are the exactly rounded quotient/product of doubles.
TEST(FixedPointTest, MulAndDivMatchDoubleArithmetic) {
    std::mt19937 rng(140);
    std::uniform_int_distribution<int32_t> any(kMin32, kMax32);
    std::uniform_int_distribution<int32_t> small(-0x7FFFFF, 0x7FFFFF);
    for (int i = 0; i < 20000; ++i) {
        const int32_t a = small(rng), b = small(rng);
        const double product = std::floor(static_cast<double>(a) * b / 65536.0 + 0.5);
        EXPECT_EQ(FixedMul(a, b), static_cast<int32_t>(product)) << a << " * " << b;

        const int32_t n = any(rng), d = any(rng);
        if (d == 0) continue;
        const long double exact = static_cast<long double>(n) * 65536.0L / d;
        long double rounded = std::floor(std::fabs(exact) + 0.5L);
        if (exact < 0) rounded = -rounded;
        if (rounded > kMax32) rounded = kMax32;
        if (rounded < kMin32) rounded = kMin32;
        EXPECT_EQ(FixedDiv(n, d), static_cast<int32_t>(rounded)) << n << " / " << d;
    }
}

TEST(FixedPointTest, LengthRatioTableIsTheRoundedSquareRoot) {
    EXPECT_EQ(LengthRatioTable[0], 0x100000);
    EXPECT_EQ(LengthRatioTable[64], 1482910);
    EXPECT_EQ(LengthRatioTable[65], LengthRatioTable[64]);
    for (int i = 0; i <= kLengthRatioSteps; ++i) {
        const double ratio = i / 64.0;
        EXPECT_EQ(LengthRatioTable[static_cast<size_t>(i)],
                  static_cast<int32_t>(std::lround(std::sqrt(1.0 + ratio * ratio) * (1 << 20))))
            << i;
    }
}

TEST(FixedPointTest, FloatConversionRoundsHalvesToEvenAndSaturates) {
    const struct {
        double in;
        int32_t out;
    } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {1e12, kMax32}, {-1e12, kMin32}, {NAN, 0}};
    for (const auto& c : cases) EXPECT_EQ(RoundFloatToInt32(c.in), c.out) << c.in;
}

TEST(SPointTest, LengthsOfKnownVectors) {
    const struct {
        SPOINT v;
        int32_t length;
    } cases[] = {
        {{3, 4}, 5},           {{0, -7}, 7},      {{0, 0}, 0},        {{kMin32, 0}, kMax32},
        {{0, kMin32}, kMax32}, {{100, 100}, 141}, {{-100, 100}, 141}, {{5, 0}, 5},
    };
    for (const auto& c : cases) EXPECT_EQ(SPOINT::Length(c.v), c.length) << c.v.x << "," << c.v.y;
    EXPECT_EQ(SPOINT::Distance({10, 10}, {7, 6}), 5);
    EXPECT_EQ(SPOINT::OctagonalLength({10, 4}), 12);
    EXPECT_EQ(SPOINT::OctagonalLength({-10, -4}), 12);
    EXPECT_EQ(SPOINT::OctagonalDistance({12, 5}, {2, 1}), 12);
}

// Property: the table length stays within a small relative error of the true length.
TEST(SPointTest, LengthAgreesWithHypot) {
    std::mt19937 rng(9140);
    std::uniform_int_distribution<int32_t> coord(-0x3FFFFFFF, 0x3FFFFFFF);
    for (int i = 0; i < 20000; ++i) {
        const SPOINT v{coord(rng) >> (i % 24), coord(rng) >> (i % 13)};
        const double exact = std::hypot(static_cast<double>(v.x), static_cast<double>(v.y));
        // Linear interpolation of sqrt(1 + r^2) in steps of 1/64 errs by at most (1/64)^2 / 8 relative.
        EXPECT_NEAR(SPOINT::Length(v), exact, 1.0 + exact * 3.3e-5) << v.x << "," << v.y;
        EXPECT_GE(SPOINT::OctagonalLength(v), SPOINT::Length(v) - 1);
    }
}

TEST(SPointTest, AngleAndPolarOffsetUseFixedDegrees) {
    EXPECT_EQ(SPOINT::Angle({10, 10}, {0, 0}), 45 * kFixedOne);
    EXPECT_EQ(SPOINT::Angle({5, 0}, {5, -3}), 90 * kFixedOne);
    EXPECT_EQ(SPOINT::Angle({-1, 0}, {0, 0}), 180 * kFixedOne);

    SPOINT out;
    SPOINT::PolarOffset(&out, 100, 90 * kFixedOne, {10, 20});
    EXPECT_EQ(out, (SPOINT{10, 120}));
    SPOINT::PolarOffset(&out, 100, 0, {10, 20});
    EXPECT_EQ(out, (SPOINT{110, 20}));
    SPOINT::PolarOffset(&out, 200, 60 * kFixedOne, {0, 0});
    EXPECT_EQ(out.x, 100);
    EXPECT_NEAR(out.y, 173, 1);
}

TEST(SPointTest, NormalizeRescalesAndLeavesZeroAlone) {
    SPOINT v{3, 4};
    SPOINT::Normalize(&v, 10);
    EXPECT_EQ(v, (SPOINT{6, 8}));
    v = {0, -50};
    SPOINT::Normalize(&v, 20);
    EXPECT_EQ(v, (SPOINT{0, -20}));
    v = {0, 0};
    SPOINT::Normalize(&v, 100);
    EXPECT_EQ(v, (SPOINT{0, 0}));
    v = {1, 1};  // 0.7071 * 5 = 3.54 rounds to 4
    SPOINT::Normalize(&v, 5);
    EXPECT_EQ(v, (SPOINT{4, 4}));
}

TEST(SRectTest, EmptyMarkerUnboundedAndAddPoint) {
    SRECT r;
    EXPECT_TRUE(SRECT::IsEmpty(r));
    EXPECT_EQ(r, (SRECT{0x7FFFFFF, 0x7FFFFFF, 0x7FFFFFF, 0x7FFFFFF}));
    EXPECT_TRUE(SRECT::IsEmpty(SRECT{0x7FFFFFF, -5, 3, 9}));
    EXPECT_FALSE(SRECT::IsEmpty(SRECT{kMax32, kMax32, kMax32, kMax32}));

    SRECT::AddPoint(&r, {5, -3});
    EXPECT_EQ(r, (SRECT{5, 5, -3, -3}));
    SRECT::AddPoint(&r, {-2, 7});
    EXPECT_EQ(r, (SRECT{-2, 5, -3, 7}));
    SRECT::AddPoint(&r, {9, 0});
    EXPECT_EQ(r, (SRECT{-2, 9, -3, 7}));

    SRECT::SetUnbounded(&r);
    EXPECT_EQ(r, (SRECT{-4194304, 4194303, -4194304, 4194303}));
    SRECT::SetEmpty(&r);
    EXPECT_TRUE(SRECT::IsEmpty(r));
    EXPECT_EQ(r.ymax, SRECT::kEmptyMarker);
}

TEST(SRectTest, AnchorPoints) {
    const SRECT r{0, 5, 0, 5};
    const SPOINT expected[] = {{0, 5}, {5, 5}, {5, 0}, {0, 0}, {2, 5}, {5, 2}, {2, 0}, {0, 2}, {2, 2}};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(SRECT::GetAnchorPoint(r, i), expected[i]) << i;
    EXPECT_EQ(SRECT::GetAnchorPoint(r, -1), (SPOINT{2, 2}));
    // Halves round down, also below zero; wide rectangles do not overflow.
    EXPECT_EQ(SRECT::GetAnchorPoint(SRECT{-5, 0, -3, 0}, 8), (SPOINT{-3, -2}));
    EXPECT_EQ(SRECT::GetAnchorPoint(SRECT{kMax32 - 2, kMax32, 0, 0}, 8), (SPOINT{kMax32 - 1, 0}));
}

TEST(SRectTest, RemapScalesEdgeMovesBySizeRatio) {
    SRECT r{0, 100, 0, 50};
    SRECT::Remap(&r, SRECT{0, 200, 0, 100}, SRECT{-20, 240, 10, 90});
    // x: +(-20)*100/200 = -10, +(40)*100/200 = 20; y: 10*50/100 = 5, -10*50/100 = -5
    EXPECT_EQ(r, (SRECT{-10, 120, 5, 45}));

    SRECT t{0, 10, 0, 10};
    SRECT::Remap(&t, SRECT{0, 3, 0, 3}, SRECT{1, 4, -1, 2});
    // Quotients truncate towards zero: 10/3 = 3, -10/3 = -3.
    EXPECT_EQ(t, (SRECT{3, 13, -3, 7}));

    SRECT z{0, 4, 0, 6};
    SRECT::Remap(&z, SRECT{7, 7, 2, 2}, SRECT{8, 9, 0, 3});
    // Zero-size reference divides by one.
    EXPECT_EQ(z, (SRECT{4, 12, -12, 12}));
}

}  // namespace
