// Text to number: Node's Number, parseFloat and parseInt, glibc's strtod on long random texts,
// and the VM's own rules where it differs from Node.
#include "NodeDifferences.h"
#include "NumberTestSupport.h"

#include "vm/core/NumberUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace {

struct ParseCase {
    char kind;  // 'N' Number, 'F' parseFloat, 'I' parseInt ('X' its exact rows), 'S' strict parseIntegral
    int radix;
    uint32_t compat;
    std::u16string text;
    double vm;
};

// The rows of NodeDifferences.h that the cases below show, with Node's answer beside.
const ParseCase kDifferences[] = {
    {'N', 0, kNodeLikeCompat, u"1e", 1},                // 6; Node NaN
    {'N', 0, kNodeLikeCompat, u"1e+", 1},               // 6; Node NaN
    {'F', 0, kNodeLikeCompat, u"1e-", NAN},             // 6; Node 1
    {'N', 0, kNodeLikeCompat, u"\u00a012", NAN},        // 7; Node 12
    {'N', 0, kNodeLikeCompat, u"12\ufeff", NAN},        // 7; Node 12
    {'N', 0, kNodeLikeCompat, u"\u1680\u202f12", NAN},  // 7; Node 12
    {'N', 0, kNodeLikeCompat, u"\u200b12\u200b", 12},   // 7; Node NaN
    {'F', 0, kNodeLikeCompat, u"\u3000\u205f\u2028-1.5", -1.5},
    {'N', 0, kNodeLikeCompat, std::u16string(u"12\0x", 4), 12},  // 8; Node NaN
    {'N', 0, kNodeLikeCompat, std::u16string(u"\0", 1), 0},      // 8; Node NaN
    {'N', 0, kNodeLikeCompat, u"-0x10", -16},                    // 9; Node NaN
    {'F', 0, kNodeLikeCompat, u"Infinityx", NAN},                // 10; Node Infinity
    {'F', 0, 0, u"1.2.3", 12.3},                                 // 11; Node 1.2
    {'F', 0, 0, u"1.23.45e1", 123.45},                           // 11 (the exponent is not part of the number)
    {'N', 0, kNodeLikeCompat, u"0b11", NAN},                     // 12; Node 3
    {'N', 0, kNodeLikeCompat, u"0o17", NAN},                     // 12; Node 15
};

double parseWith(const ParseCase& c) {
    switch (c.kind) {
    case 'N': return numberOf(c.text, c.compat);
    case 'F': return parseFloatOf(c.text, c.compat);
    case 'S': return NumberUtils::parseIntegral(c.text.data(), static_cast<int32_t>(c.text.size()), c.radix, true);
    case 'X':
    default: return parseIntOf(c.text, c.radix);
    }
}

TEST(NumberParse, MatchesNode) {
    const auto lines = readDataLines("from-text.txt");
    ASSERT_GT(lines.size(), 2000u);
    int failures = 0;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string kinds, bits;
        int radix = 0;
        in >> kinds >> radix >> bits;
        const size_t start = kinds.size() + 1 + std::to_string(radix).size() + 1 + bits.size() + 1;
        const std::u16string text = unescapeText(start < line.size() ? line.substr(start) : std::string());
        for (const char kind : kinds) {
            ParseCase c{kind, radix, kNodeLikeCompat, text, fromBits(std::stoull(bits, nullptr, 16))};
            if (kind == 'I' && parseIntApproximatedByNode(radix, c.vm)) continue;
            for (const ParseCase& difference : kDifferences) {
                if (difference.kind == kind && difference.text == text && difference.compat == c.compat) {
                    c.vm = difference.vm;
                }
            }
            if (!sameNumber(parseWith(c), c.vm) && ++failures <= 20) {
                ADD_FAILURE() << line << "\n  ours: " << hexBits(parseWith(c)) << " " << parseWith(c);
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(NumberParse, DifferencesFromNode) {
    for (const ParseCase& c : kDifferences) {
        EXPECT_TRUE(sameNumber(parseWith(c), c.vm)) << c.kind << " case " << (&c - kDifferences);
    }
}

// Long random decimal texts, correctly rounded as glibc's strtod rounds them, through both
// character widths.
TEST(NumberParse, LongMantissasAgreeWithStrtod) {
    std::mt19937_64 random(1250);
    for (int i = 0; i < 20000; ++i) {
        std::string text = (random() & 1) ? "-" : "";
        const int digits = 1 + static_cast<int>(random() % (i % 10 == 0 ? 1300 : 40));
        const int point = static_cast<int>(random() % (digits + 1));
        for (int j = 0; j < digits; ++j) {
            if (j == point) text += '.';
            text += static_cast<char>('0' + random() % 10);
        }
        text += "e" + std::to_string(static_cast<int>(random() % 760) - 380 - (digits > 40 ? digits / 2 : 0));
        const double expected = std::strtod(text.c_str(), nullptr);
        double narrow = 0;
        ASSERT_TRUE(NumberUtils::parseDecimal(text.data(), static_cast<int32_t>(text.size()), &narrow, true, 0));
        ASSERT_EQ(bitsOf(narrow), bitsOf(expected)) << text;
        const std::u16string wide(text.begin(), text.end());
        ASSERT_TRUE(sameNumber(numberOf(wide, 0), expected)) << text;
    }
}

// Exponents beyond 32 bits, mantissas beyond the big integer's words, and values past the double
// range: Infinity or 0, never NaN or a wrapped exponent.
TEST(NumberParse, HugeExponentsAndMantissas) {
    const std::string ones(1250, '1');
    const ParseCase cases[] = {
        {'N', 0, 0, u"1e4294967296", INFINITY},
        {'N', 0, 0, u"1e4294967295", INFINITY},
        {'N', 0, 0, u"-1e99999999999999999999", -INFINITY},
        {'N', 0, 0, u"1e-4294967296", 0},
        {'N', 0, 0, u"-1e-4294967297", -0.0},
        {'N', 0, 0, u"0e4294967296", 0},
        {'N', 0, 0, std::u16string(ones.begin(), ones.end()), INFINITY},
        {'N', 0, 0, std::u16string(ones.begin(), ones.end()) + u"e-1249", 1.1111111111111112},
        {'N', 0, 0, u"0." + std::u16string(1300, u'0') + u"1e1300", 0.1},
        {'N', 0, 0, u"1" + std::u16string(1300, u'0') + u"e-1300", 1},
        {'N', 0, 0, std::u16string(ones.begin(), ones.end()) + u"e-1600", 0},
        {'N', 0, 0, u"2.4703282292062327e-324", 0},
        {'N', 0, 0, u"2.4703282292062328e-324", 5e-324},
        {'N', 0, 0, u"1.7976931348623158e308", 1.7976931348623157e308},
        {'N', 0, 0, u"1.7976931348623159e308", INFINITY},
    };
    for (const ParseCase& c : cases) {
        EXPECT_TRUE(sameNumber(parseWith(c), c.vm)) << "case " << (&c - cases) << ": " << parseWith(c);
    }
}

TEST(NumberParse, ToNumberAndIntegralRules) {
    const ParseCase cases[] = {
        {'N', 0, 0, u" 12 ", 12},
        {'N', 0, 0, u"0x1F", 31},
        {'N', 0, 0, u"1e-", NAN},
        {'N', 0, 0, u"-Infinity", -INFINITY},
        {'N', 0, 0, u"Infinityx", NAN},
        {'N', 0, 0, u"12abc", NAN},
        {'N', 0, 0, u"", 0},
        {'N', 0, 0, u" \t ", 0},
        {'F', 0, 0, u" \t ", NAN},
        {'F', 0, 0, u"-.5e-3xyz", -0.0005},
        {'I', 16, 0, u"0x10", 16},
        {'I', 10, 0, u"0x10", 0},
        {'I', 36, 0, u"Zz", 36 * 35 + 35},
        {'I', 37, 0, u"1", NAN},
        {'I', 1, 0, u"1", NAN},
        {'I', 0, 0, u"-0", -0.0},
        {'S', 10, 0, u"12 ", 12},
        {'S', 10, 0, u"12x", NAN},
        // Power-of-two radices round to 53 bits, ties to even; radix 10 rounds correctly too.
        {'I', 16, 0, u"20000000000001", 9007199254740992.0},
        {'I', 16, 0, u"20000000000003", 9007199254740996.0},
        {'I', 16, 0, u"200000000000010000001", std::ldexp(9007199254740994.0, 28)},
        {'I', 2, 0, u"0000" + std::u16string(54, u'1'), 18014398509481984.0},
        {'I', 16, 0, std::u16string(300, u'f'), INFINITY},
        {'I', 10, 0, u"9007199254740993", 9007199254740992.0},
        {'I', 10, 0, u"9007199254740995", 9007199254740996.0},
        {'I', 10, 0, u"123456789012345678901234567890", 1.2345678901234568e29},
    };
    for (const ParseCase& c : cases) {
        EXPECT_TRUE(sameNumber(parseWith(c), c.vm)) << "case " << (&c - cases) << ": " << parseWith(c);
    }
}

// Latin-1 bytes above 127 are characters, not whitespace or digits.
TEST(NumberParse, LatinOneText) {
    const char text[] = "\xa0"
                        "12";
    double value = 0;
    EXPECT_FALSE(NumberUtils::parseDecimal(text, 3, &value, true, 0));
    EXPECT_TRUE(std::isnan(NumberUtils::convertStringToNumber(text, 3, 0)));
    EXPECT_EQ(NumberUtils::convertStringToNumber("  -7.25e1 ", 10, 0), -72.5);
}

}  // namespace
