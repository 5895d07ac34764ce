// The legacy engine's number recognisers and radix parser, as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/sdoactions/NumericStrings.h"

namespace {

TEST(NumericStrings, RecognisersLookAtTheSignAndThePrefix) {
    struct Case {
        const char* text;
        bool hex, octal;
    };
    const Case cases[] = {
        {"0x1F", true, false}, {"-0x", true, false},   {"+0Xzz", true, false}, {"0", false, true},
        {"+017", false, true}, {"018", false, false},  {"17", false, false},   {"", false, false},
        {"-", false, false},   {" 0x1", false, false}, {"-007", false, true},  {"0x", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsHexNumberString(c.text), c.hex) << c.text;
        EXPECT_EQ(IsOctalNumberString(c.text), c.octal) << c.text;
    }
}

TEST(NumericStrings, RadixParser) {
    struct Case {
        const char* text;
        int radix;
        double value;  // NaN: none
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"  ff", 16, 255},      {"FF", 16, 255},  {"12z", 36, 1403}, {"12z", 10, 12},
        {"\t\r\n 42x", 10, 42}, {"-12", 10, -12}, {"+7", 8, 7},      {"8", 8, nan},
        {"-", 10, nan},         {"", 10, nan},    {"z", 10, nan},    {"10", 1, nan},
        {"10", 37, nan},        {"101", 2, 5},    {"- 1", 10, nan},  {"Zz", 36, 35 * 36 + 35},
    };
    for (const Case& c : cases) {
        const double got = ParseIntegerInRadix(c.text, c.radix);
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(got)) << c.text << " radix " << c.radix;
        } else {
            EXPECT_EQ(got, c.value) << c.text << " radix " << c.radix;
        }
    }
    const double negativeZero = ParseIntegerInRadix("-0", 10);
    EXPECT_EQ(negativeZero, 0);
    EXPECT_TRUE(std::signbit(negativeZero));
    // A long run of digits overflows to infinity rather than wrapping.
    EXPECT_TRUE(std::isinf(ParseIntegerInRadix(std::string(400, '9').c_str(), 10)));
}

}  // namespace
