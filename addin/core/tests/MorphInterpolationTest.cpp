// The morph ratio blends against their formula evaluated directly in 64 bits, and their edges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "core/MorphInterpolation.h"

namespace {

// floor(((b - a) r + 32768) / 65536) by long double, which holds these products exactly.
int64_t Reference(int64_t a, int64_t b, int64_t r) {
    return a + static_cast<int64_t>(std::floor(static_cast<long double>((b - a) * r + 32768) / 65536.0L));
}

class Rules final : public GeomMatrixRules {
public:
    explicit Rules(bool dwz8) : m_dwz8(dwz8) {}
    bool UsesDwz8Rules() const override { return m_dwz8; }

private:
    bool m_dwz8;
};

TEST(MorphInterpolation, IntegerBlendsMatchTheFormula) {
    EXPECT_EQ(InterpolateInt(0, 3, 32768), 2);
    EXPECT_EQ(InterpolateInt(3, 0, 32768), 2);
    EXPECT_EQ(InterpolateInt(-7, 1000, 0), -7);
    EXPECT_EQ(InterpolateInt(-7, 1000, 65536), 1000);
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> value(INT32_MIN, INT32_MAX), ratio(-70000, 140000);
    for (int k = 0; k < 20000; ++k) {
        const int32_t a = value(random), b = value(random), r = ratio(random);
        const int64_t want = Reference(a, b, r);
        ASSERT_EQ(InterpolateInt(a, b, r), static_cast<int32_t>(static_cast<uint32_t>(want)))
            << a << " " << b << " " << r;
        SRECT start{a, b, r, a}, end{b, a, a, r}, out;
        InterpolateRect(start, end, r, &out);
        ASSERT_EQ(out.xmax, static_cast<int32_t>(static_cast<uint32_t>(Reference(b, a, r))));
        const uint16_t s[4] = {static_cast<uint16_t>(a), static_cast<uint16_t>(b), 0, 65535};
        const uint16_t e[4] = {static_cast<uint16_t>(b), static_cast<uint16_t>(a), 65535, 0};
        uint16_t shorts[4];
        InterpolateShorts(s, e, r, shorts);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(shorts[i], static_cast<uint16_t>(Reference(s[i], e[i], r)));
    }
}

TEST(MorphInterpolation, ColoursCopyTheirEndsOutsideTheRatio) {
    const uint8_t start[4] = {0, 3, 200, 255}, end[4] = {255, 0, 100, 0};
    uint8_t out[4];
    InterpolateColor(start, end, -5, out);
    EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{0, 3, 200, 255}));
    InterpolateColor(start, end, 70000, out);
    EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{255, 0, 100, 0}));
    InterpolateColor(start, end, 32768, out);
    EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{128, 2, 150, 128}));
}

TEST(MorphInterpolation, MatricesBlendInTheKindOfThePlayersRules) {
    GeomMatrix start, end, out;
    start.Set(1, 0, 0, 1, 100, -40);
    end.Set(3, 0.5, -0.5, 2, 300, 40);
    const Rules dwz8(true), older(false);
    EXPECT_EQ(InterpolateMatrix(&start, &end, 16384, &out, &dwz8), 16384);
    EXPECT_EQ(out.kind, GeomMatrix::kFloat);
    EXPECT_TRUE(start.IsFloat());
    EXPECT_FLOAT_EQ(out.GetA(), 1.5f);
    EXPECT_FLOAT_EQ(out.GetD(), 1.25f);
    EXPECT_EQ(out.tx, 150);
    EXPECT_EQ(out.ty, -20);
    for (const GeomMatrixRules* rules :
         {static_cast<const GeomMatrixRules*>(&older), static_cast<const GeomMatrixRules*>(nullptr)}) {
        InterpolateMatrix(&start, &end, 16384, &out, rules);
        EXPECT_EQ(out.kind, GeomMatrix::kFixed);
        EXPECT_FALSE(end.IsFloat());
        EXPECT_EQ(out.a, InterpolateInt(start.a, end.a, 16384));
        EXPECT_EQ(out.a, 98304);
        EXPECT_EQ(out.b, 8192);
    }
}

}  // namespace
