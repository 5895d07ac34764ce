// Number to text: Node's texts in every mode and precision, double-conversion's shortest digits,
// round trips through strtod, and the edge cases Node cannot show.
#include "NodeDifferences.h"
#include "NumberTestSupport.h"

#include "vm/core/NumberUtils.h"

#include <double-conversion/double-conversion.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <string>

namespace {

constexpr uint32_t kOldCompat = 0;

TEST(NumberFormat, MatchesNodeInEveryModeAndPrecision) {
    const auto lines = readDataLines("to-text.txt");
    ASSERT_GT(lines.size(), 20000u);
    int checked = 0;
    int failures = 0;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string bits, precisionText, text;
        int mode = 0;
        in >> bits >> mode >> precisionText >> text;
        const double x = fromBits(std::stoull(bits, nullptr, 16));
        const int precision = precisionText == "-" ? 0 : std::stoi(precisionText);
        if (!vmTextForNode(x, mode, &text)) continue;
        ++checked;
        if (formatText(x, mode, precision, kNodeLikeCompat) != text && ++failures <= 20) {
            ADD_FAILURE() << line << "\n  ours: " << formatText(x, mode, precision, kNodeLikeCompat);
        }
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(checked, 20000);
}

TEST(NumberFormat, RadixTextMatchesNodeForIntegers) {
    const auto lines = readDataLines("radix.txt");
    ASSERT_GT(lines.size(), 1000u);
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string bits, text;
        int radix = 0;
        in >> bits >> radix >> text;
        EXPECT_EQ(radixText(fromBits(std::stoull(bits, nullptr, 16)), radix), text) << line;
    }
}

// ToString's digits are the shortest that read back: double-conversion's, and strtod gives the
// same double back.
TEST(NumberFormat, ShortestDigitsAgreeWithDoubleConversionAndReadBack) {
    const auto& peer = double_conversion::DoubleToStringConverter::EcmaScriptConverter();
    std::mt19937_64 random(35);
    for (int i = 0; i < 200000; ++i) {
        double x = fromBits(random());
        if (i % 4 == 1) x = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 2098) - 1127);
        if (!std::isfinite(x)) continue;
        char buffer[64];
        double_conversion::StringBuilder builder(buffer, sizeof buffer);
        peer.ToShortest(x, &builder);
        const std::string ours = formatText(x, NumberUtils::kModeToString, 0, 0);
        ASSERT_EQ(ours, builder.Finalize()) << hexBits(x);
        ASSERT_EQ(bitsOf(std::strtod(ours.c_str(), nullptr)), bitsOf(x)) << ours;
    }
}

struct FormatCase {
    double value;
    int mode;
    int precision;
    uint32_t compat;
    const char* text;
};

TEST(NumberFormat, EdgeCases) {
    const FormatCase cases[] = {
        {0.1 + 0.2, 0, 0, 0, "0.30000000000000004"},
        {-0.0, 0, 0, 0, "0"},
        {-2147483648.0, 0, 0, 0, "-2147483648"},
        {4294967296.5, 0, 0, 0, "4294967296.5"},
        {5e-324, 0, 0, 0, "5e-324"},
        {1.7976931348623157e308, 0, 0, 0, "1.7976931348623157e+308"},
        {NAN, 1, 2, 0, "NaN"},
        {-INFINITY, 3, 2, 0, "-Infinity"},
        // Rounding on the next digit, with carries through the point and out of the first digit.
        {1.99, 3, 0, 0, "2"},
        {9.96, 3, 1, 0, "1.0e+1"},
        {1.5, 3, 1, 0, "1.5"},
        {15, 3, 1, 0, "1.5e+1"},
        {9.96, 1, 1, 0, "10.0"},
        {0.96, 1, 1, 0, "1.0"},
        {0.0999, 1, 3, 0, "0.100"},
        {0.0999, 2, 1, 0, "0.1"},
        {999.5, 2, 3, 0, "1.00e+3"},
        {123, 2, 2, 0, "1.2e+2"},
        {0.000123, 2, 2, 0, "0.00012"},
        {1.5e-7, 2, 2, 0, "0.00000015"},
        // Fixed form of 1e21 and above: every digit.
        {1e21, 1, 2, 0, "1000000000000000000000.00"},
        // Fixed form below 1 when the zeros fill the precision, both compatibility settings.
        {0.0009, 1, 2, kOldCompat, "0.01"},
        {0.0004, 1, 2, kOldCompat, "0.00"},
        {0.7, 1, 0, kOldCompat, "1."},
        {0.3, 1, 0, kOldCompat, "0."},
        // With the bit the first dropped digit decides, and precision 0 has no point.
        {0.009, 1, 2, NumberUtils::kCompatFixedNoPoint, "0.01"},
        {0.004, 1, 2, NumberUtils::kCompatFixedNoPoint, "0.00"},
        {0.0009, 1, 2, NumberUtils::kCompatFixedNoPoint, "0.00"},
        {0.7, 1, 0, NumberUtils::kCompatFixedNoPoint, "1"},
        {0.5, 1, 0, NumberUtils::kCompatFixedNoPoint, "1"},
        {0.3, 1, 0, NumberUtils::kCompatFixedNoPoint, "0"},
        {0.05, 1, 1, NumberUtils::kCompatFixedNoPoint, "0.1"},
        {0.96, 1, 0, NumberUtils::kCompatFixedNoPoint, "1"},
        {-0.7, 1, 0, NumberUtils::kCompatFixedNoPoint, "-1"},
        {0.05, 1, 2, kOldCompat, "0.05"},
        {-0.0001, 1, 2, NumberUtils::kCompatFixedNoPoint, "-0.00"},
        {1.005, 1, 2, 0, "1.00"},
        {1.255, 1, 2, 0, "1.25"},
        {1.256, 1, 2, 0, "1.26"},
        {-0.0, 1, 2, 0, "0.00"},
        {0, 3, 2, 0, "0.00"},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(formatText(c.value, c.mode, c.precision, c.compat), c.text)
            << c.value << " mode " << c.mode << " precision " << c.precision << " compat " << c.compat;
    }
}

// The longest texts fit their buffers: a 347-character precision text, a 331-character fixed
// one, and 1,024 binary digits with a sign.
TEST(NumberFormat, LongestTextsFit) {
    EXPECT_EQ(formatText(5e-324, 2, 21, 0), "0." + std::string(323, '0') + "494065645841246544177");
    const std::string fixed = formatText(-1.7976931348623157e308, 1, 20, 0);
    EXPECT_EQ(fixed.size(), 1u + 309 + 1 + 20);
    EXPECT_EQ(fixed.substr(0, 18), "-17976931348623157");
    EXPECT_EQ(fixed.substr(fixed.size() - 21), "." + std::string(20, '0'));

    const std::string binary = radixText(-1.7976931348623157e308, 2);
    EXPECT_EQ(binary, "-" + std::string(53, '1') + std::string(971, '0'));
    EXPECT_EQ(radixText(-std::ldexp(1.0, 1023), 2), "-1" + std::string(1023, '0'));
    EXPECT_EQ(radixText(255.5, 16), "ff");
    EXPECT_EQ(radixText(-255.9, 16), "-ff");
    EXPECT_EQ(radixText(-0.5, 2), "0");
    EXPECT_EQ(radixText(1e20, 10), "100000000000000000000");
    EXPECT_EQ(radixText(1, 37), "(bad radix)");
}

TEST(NumberFormat, IntegerTextIntoTheCallersBuffer) {
    struct Case {
        int64_t value;
        int radix;
        bool isUnsigned;
        const char* text;
    };
    const Case cases[] = {
        {0, 10, false, "0"},
        {INT64_MIN, 10, false, "-9223372036854775808"},
        {-1, 16, true, "ffffffffffffffff"},
        {-1, 2, false, "-1"},
        {35, 36, false, "z"},
        {INT64_MAX, 2, false, nullptr},
    };
    for (const Case& c : cases) {
        char buffer[NumberUtils::kIntegerTextCapacity];
        int32_t length = sizeof buffer;
        const char* text = NumberUtils::formatInteger(c.value, buffer, &length, c.radix, c.isUnsigned);
        ASSERT_NE(text, nullptr);
        if (c.text != nullptr) EXPECT_EQ(std::string(text, static_cast<size_t>(length)), c.text);
    }
    // Digits and the sign must fit the size given; a bad radix answers null.
    char small[3];
    int32_t length = 3;
    EXPECT_NE(NumberUtils::formatInteger(999, small, &length, 10, false), nullptr);
    length = 3;
    EXPECT_EQ(NumberUtils::formatInteger(-999, small, &length, 10, false), nullptr);
    length = 3;
    EXPECT_EQ(NumberUtils::formatInteger(9999, small, &length, 10, false), nullptr);
    length = 3;
    EXPECT_EQ(NumberUtils::formatInteger(1, small, &length, 1, false), nullptr);
}

// The String-making forms over a core that makes std::strings.
struct FakeCore {
    uint32_t compat = 0;
    uint32_t currentBugCompatibility() const { return compat; }
    std::string* newStringLatin1(const char* chars, int32_t length) {
        made = std::string(chars, static_cast<size_t>(length));
        return &made;
    }
    std::string made;
};

TEST(NumberFormat, StringFormsReadTheCoresCompatibility) {
    FakeCore core;
    EXPECT_EQ(*NumberUtils::convertDoubleToString(&core, 0.3, 1, 0), "0.");
    core.compat = NumberUtils::kCompatFixedNoPoint;
    EXPECT_EQ(*NumberUtils::convertDoubleToString(&core, 0.3, 1, 0), "0");
    EXPECT_EQ(*NumberUtils::convertIntegerToString(&core, -255, 16, false), "-ff");
    EXPECT_EQ(*NumberUtils::convertIntegerToString(&core, 255, 37, false), "");
    EXPECT_EQ(*NumberUtils::convertInt32ToString(&core, -1, true), "4294967295");
    EXPECT_EQ(*NumberUtils::convertInt32ToString(&core, INT32_MIN, false), "-2147483648");
    EXPECT_EQ(*NumberUtils::convertDoubleToStringRadix(&core, 255, 16), "ff");
    EXPECT_EQ(NumberUtils::convertDoubleToStringRadix(&core, 255, 1), nullptr);
}

}  // namespace
