// Number's text natives: the radix rule and the digit-count checks, by table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ObjectFixture.h"
#include "vm/core/builtins/NumberNatives.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class NumberNativesTest : public ObjectFixture {};

// expected is the text, or the error as "RangeError 1003".
struct RadixRow {
    double n;
    int32_t radix;
    const char* expected;
};

TEST_F(NumberNativesTest, RadixTextsAreTheIntegralPartAndOtherRadixesAreRangeErrors) {
    const RadixRow rows[] = {
        {255, 16, "ff"},
        {-255.9, 16, "-ff"},
        {255.5, 16, "ff"},
        {0.5, 2, "0"},
        {-0.5, 2, "0"},
        {5, 2, "101"},
        {35, 36, "z"},
        {3.5, 10, "3.5"},
        {-0.0, 10, "0"},
        {kNaN, 99, "NaN"},
        {kInf, 1, "Infinity"},
        {-kInf, 0, "-Infinity"},
        {1e300, 36, nullptr},  // long, checked below
        {1, 99, "RangeError 1003"},
        {1, 1, "RangeError 1003"},
        {0.25, 37, "RangeError 1003"},
    };
    for (const RadixRow& row : rows) {
        std::string got;
        std::string err = error([&] { got = text(NumberNatives::_numberToString(toplevel, row.n, row.radix)); });
        if (row.expected == nullptr) {
            EXPECT_EQ("", err);
            EXPECT_GT(got.size(), 190u);  // about 193 base-36 digits
            continue;
        }
        EXPECT_EQ(row.expected, err.empty() ? got : err) << row.n << " in radix " << row.radix;
    }
}

struct ConvertRow {
    double n;
    int32_t precision;
    int32_t mode;
    const char* expected;
};

TEST_F(NumberNativesTest, DigitCountsAreCheckedForTheirModeBeforeAnyValue) {
    const int32_t fixed = NumberNatives::kFixed, precision = NumberNatives::kPrecision,
                  exponential = NumberNatives::kExponential;
    const ConvertRow rows[] = {
        {3.14159, 2, fixed, "3.14"},
        {3.14159, 20, fixed, "3.14158999999999988262"},
        {3.14159, 21, fixed, "RangeError 1002"},
        {3.14159, -1, fixed, "RangeError 1002"},
        {123.456, 4, precision, "123.5"},
        {1, 21, precision, "1.00000000000000000000"},
        {1, 0, precision, "RangeError 1002"},
        {1, 22, precision, "RangeError 1002"},
        {123456, 2, exponential, "1.23e+5"},
        {123456, 0, exponential, "1e+5"},
        {123456, 21, exponential, "RangeError 1002"},
        {kNaN, 5, fixed, "NaN"},
        {-kInf, 3, exponential, "-Infinity"},
        {kInf, 1, precision, "Infinity"},
        {kNaN, 99, fixed, "RangeError 1002"},  // the range check comes first
    };
    for (const ConvertRow& row : rows) {
        std::string got;
        std::string err = error([&] { got = text(NumberNatives::_convert(toplevel, row.n, row.precision, row.mode)); });
        EXPECT_EQ(row.expected, err.empty() ? got : err)
            << row.n << " with " << row.precision << " digits in mode " << row.mode;
    }
}

TEST(NumberMinValueTest, IsTheSmallestSubnormal) {
    EXPECT_EQ(std::numeric_limits<double>::denorm_min(), NumberNatives::_minValue());
}

}  // namespace
