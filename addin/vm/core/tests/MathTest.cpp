// Math's functions: the rounding and sign rules by table, round beside Node's Math.round over
// random doubles, and the min and max folds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "CoreFixture.h"
#include "Peer.h"
#include "vm/core/builtins/MathClass.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

uint64_t bitsOf(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}
double fromBits(uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// Same value, NaN equal to NaN, and the sign of a zero counts.
::testing::AssertionResult sameNumber(double expected, double actual) {
    if ((std::isnan(expected) && std::isnan(actual)) || bitsOf(expected) == bitsOf(actual)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "expected " << expected << (std::signbit(expected) ? " (-)" : "")
                                         << ", got " << actual << (std::signbit(actual) ? " (-)" : "");
}

struct UnaryRow {
    const char* name;
    double (*function)(double);
    double x;
    double expected;
};

TEST(MathTest, RoundingAndSignRulesFollowTheTable) {
    const UnaryRow rows[] = {
        {"round", &MathClass::round, 2.5, 3},
        {"round", &MathClass::round, -2.5, -2},
        {"round", &MathClass::round, -0.5, 0.0},
        {"round", &MathClass::round, -0.0, 0.0},
        {"round", &MathClass::round, -0.3, 0.0},
        {"round", &MathClass::round, 0.49999999999999994, 0},
        {"round", &MathClass::round, 4503599627370497.0, 4503599627370497.0},
        {"round", &MathClass::round, -4503599627370497.0, -4503599627370497.0},
        {"round", &MathClass::round, 1.5, 2},
        {"round", &MathClass::round, -1.5, -1},
        {"round", &MathClass::round, -0.5000000000000001, -1},
        {"round", &MathClass::round, kInf, kInf},
        {"round", &MathClass::round, -kInf, -kInf},
        {"round", &MathClass::round, kNaN, kNaN},
        {"ceil", &MathClass::ceil, -0.5, -0.0},
        {"ceil", &MathClass::ceil, -0.0, -0.0},
        {"ceil", &MathClass::ceil, 0.2, 1},
        {"ceil", &MathClass::ceil, -1.5, -1},
        {"abs", &MathClass::abs, -0.0, 0.0},
        {"abs", &MathClass::abs, -kInf, kInf},
        {"abs", &MathClass::abs, kNaN, kNaN},
        {"floor", &MathClass::floor, -0.5, -1},
        {"sqrt", &MathClass::sqrt, -1, kNaN},
    };
    for (const UnaryRow& row : rows) {
        EXPECT_TRUE(sameNumber(row.expected, row.function(row.x))) << row.name << "(" << row.x << ")";
    }
    EXPECT_TRUE(sameNumber(1024, MathClass::pow(2, 10)));
    EXPECT_TRUE(sameNumber(kNaN, MathClass::pow(1, kInf)));
    EXPECT_TRUE(sameNumber(-0.0, MathClass::atan2(-0.0, 1)));
}

// Node's Math.round is exact too; it differs only in keeping the sign of a zero result, which
// Math gives as +0.
TEST(MathTest, RoundEqualsNodeOverRandomDoubles) {
    if (!peerAvailable("/usr/bin/node")) GTEST_SKIP() << "node is not installed";
    std::mt19937_64 random(20261228);
    std::vector<double> values;
    for (int i = 0; i < 2000; ++i) {
        // Halves and near-halves at every scale, and raw bit patterns.
        const double scale = std::ldexp(1.0, int(random() % 110) - 55);
        const double half = (double(int64_t(random() % 2001) - 1000) + 0.5) * scale;
        values.push_back(half);
        values.push_back(std::nextafter(half, kInf));
        values.push_back(std::nextafter(half, -kInf));
        values.push_back(fromBits(random()));
    }
    std::vector<std::string> lines;
    for (double x : values) {
        char text[32];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bitsOf(x)));
        lines.push_back(text);
    }
    const std::string script =
        "const lines = require('fs').readFileSync(0, 'utf8').split('\\n').filter(Boolean);\n"
        "const b = Buffer.alloc(8);\n"
        "for (const l of lines) { b.writeBigUInt64BE(BigInt('0x' + l)); const r = Math.round(b.readDoubleBE());\n"
        "  b.writeDoubleBE(r); console.log(b.readBigUInt64BE().toString(16).padStart(16, '0')); }\n";
    const std::vector<std::string> expected = runPeer("/usr/bin/node", "", script, lines);
    ASSERT_EQ(expected.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        double theirs = fromBits(std::stoull(expected[i], nullptr, 16));
        if (theirs == 0) theirs = 0.0;
        EXPECT_TRUE(sameNumber(theirs, MathClass::round(values[i]))) << "round of " << lines[i];
    }
}

TEST(MathTest, TwoArgumentFormsPickTheMatchingZeroOnlyWithTheCompatibilityBit) {
    struct Row {
        double x, y;
        bool matchingZero;
        double min, max;
    } rows[] = {
        {-0.0, 0.0, false, 0.0, 0.0}, {0.0, -0.0, false, -0.0, -0.0},
        {-0.0, 0.0, true, -0.0, 0.0}, {0.0, -0.0, true, -0.0, 0.0},
        {1, 2, false, 1, 2},          {kNaN, 2, false, kNaN, kNaN},
        {2, kNaN, true, kNaN, kNaN},  {-kInf, kInf, false, -kInf, kInf},
    };
    for (const Row& r : rows) {
        EXPECT_TRUE(sameNumber(r.min, MathClass::minOfTwo(r.x, r.y, r.matchingZero))) << r.x << ", " << r.y;
        EXPECT_TRUE(sameNumber(r.max, MathClass::maxOfTwo(r.x, r.y, r.matchingZero))) << r.x << ", " << r.y;
    }
}

class MathFoldTest : public CoreFixture {};

TEST_F(MathFoldTest, MinAndMaxFoldEveryArgumentWithNegativeZeroBelowPositive) {
    ZvmCore* c = core();
    Atom rest[] = {c->doubleToAtom(-0.0), ZvmCore::intToAtom(-7), c->doubleToAtom(kNaN)};
    // The defaults: no argument at all.
    EXPECT_TRUE(sameNumber(kInf, MathClass::min(c, kInf, kInf, 0, nullptr)));
    EXPECT_TRUE(sameNumber(-kInf, MathClass::max(c, -kInf, -kInf, 0, nullptr)));
    // Either order of the zeros.
    EXPECT_TRUE(sameNumber(-0.0, MathClass::min(c, 0.0, -0.0, 0, nullptr)));
    EXPECT_TRUE(sameNumber(-0.0, MathClass::min(c, -0.0, 0.0, 0, nullptr)));
    EXPECT_TRUE(sameNumber(0.0, MathClass::max(c, -0.0, 0.0, 0, nullptr)));
    EXPECT_TRUE(sameNumber(0.0, MathClass::max(c, 0.0, -0.0, 0, nullptr)));
    // Rest arguments count, converted from atoms; a NaN among them ends the fold as NaN.
    EXPECT_TRUE(sameNumber(-0.0, MathClass::min(c, 3, 0.0, 1, rest)));
    EXPECT_TRUE(sameNumber(-7, MathClass::min(c, 3, 0.0, 2, rest)));
    EXPECT_TRUE(sameNumber(3, MathClass::max(c, 3, 0.0, 2, rest)));
    EXPECT_TRUE(sameNumber(kNaN, MathClass::min(c, 3, 0.0, 3, rest)));
    EXPECT_TRUE(sameNumber(kNaN, MathClass::max(c, kNaN, 0.0, 3, rest)));
    EXPECT_TRUE(sameNumber(kNaN, MathClass::max(c, 1, kNaN, 0, nullptr)));
}

}  // namespace
