// parseInt and parseFloat on strings of both widths; the parsers themselves are tested beside the
// number code.
#include <gtest/gtest.h>

#include <cmath>

#include "CoreFixture.h"
#include "vm/core/GlobalFunctions.h"

namespace {

using GlobalNumberFunctionsTest = CoreFixture;

}  // namespace

TEST_F(GlobalNumberFunctionsTest, ParsesBothWidths) {
    struct Case {
        const char16_t* text;
        int32_t radix;
        double integer;  // parseInt; NaN written as nan below
        double decimal;  // parseFloat
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {u"  42px", 0, 42, 42}, {u"0x1F", 0, 31, 0}, {u"-0x10", 16, -16, -0.0},
        {u"1e3", 0, 1, 1000},   {u"z", 36, 35, nan}, {u"Infinity", 0, nan, INFINITY},
        {u"\t7.5", 0, 7, 7.5},  {u"", 0, nan, nan},  {u"12", 1, nan, 12},
    };
    for (const Case& c : cases) {
        for (int32_t width : {String::kAutoWidth, String::k16}) {
            String* s = utf16(c.text, width);
            double i = GlobalFunctions::parseInt(core(), s, c.radix), d = GlobalFunctions::parseFloat(core(), s);
            SCOPED_TRACE(testing::Message() << units(s).size() << " units, width " << s->width());
            if (std::isnan(c.integer)) {
                EXPECT_TRUE(std::isnan(i));
            } else {
                EXPECT_EQ(i, c.integer);
            }
            if (std::isnan(c.decimal)) {
                EXPECT_TRUE(std::isnan(d));
            } else {
                EXPECT_EQ(d, c.decimal);
                EXPECT_EQ(std::signbit(d), std::signbit(c.decimal));
            }
        }
    }
    EXPECT_TRUE(std::isnan(GlobalFunctions::parseInt(core(), nullptr, 0)));
    EXPECT_EQ(GlobalFunctions::parseInt(core(), nullptr, 36), 1112745.0);
}
