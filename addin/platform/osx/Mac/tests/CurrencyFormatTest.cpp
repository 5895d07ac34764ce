// Currency formats: symbol mode, currency settings and the currency parse with its shapes.
#include <gtest/gtest.h>
#include <unicode/unum.h>

#include <string>

#include "NumberTestSupport.h"

namespace {

TEST(CurrencyFormatTest, IsoCodeUnlessTheSymbolIsAskedFor) {
    NumberFormatPtr format = OpenNumberFormat(kCurrencyStyle, "en-US");
    EXPECT_EQ(TextAttribute(format.get(), kCurrencyISOCodeText), "USD");
    EXPECT_EQ(TextAttribute(format.get(), kCurrencySymbolText), "$");
    EXPECT_EQ(FormatDouble(format.get(), 1234.5, kShowCurrencySymbol), "$1,234.50");
    EXPECT_EQ(FormatDouble(format.get(), 1234.5, kShowISOCode), "USD\u00A01,234.50");
    EXPECT_EQ(FormatDouble(format.get(), 1, kShowCurrencySymbol), "$1.00");
    EXPECT_EQ(FormatDouble(format.get(), 1, kShowISOCode), "USD\u00A01.00");
    EXPECT_EQ(TextAttribute(OpenNumberFormat(kCurrencyStyle, "fr-FR").get(), kCurrencyISOCodeText), "EUR");
}

TEST(CurrencyFormatTest, SettingTheCurrencyChangesWhatIsShown) {
    NumberFormatPtr format = OpenNumberFormat(kCurrencyStyle, "en-US");
    int32_t status = 0;
    SetText(format.get(), kCurrencyISOCodeText, "usd", &status);
    EXPECT_EQ(status, kIllegalArgumentError);
    EXPECT_EQ(TextAttribute(format.get(), kCurrencyISOCodeText), "USD");
    SetText(format.get(), kCurrencyISOCodeText, "EUR", &status);
    EXPECT_EQ(status, kNoError);
    SetText(format.get(), kCurrencySymbolText, "", &status);
    EXPECT_EQ(status, kNoError);
    EXPECT_EQ(TextAttribute(format.get(), kCurrencySymbolText), "");
    EXPECT_EQ(FormatDouble(format.get(), 2, kShowISOCode), "EUR\u00A02.00");
    EXPECT_EQ(FormatDouble(format.get(), 2, kShowCurrencySymbol), "2.00");
    // The locale's currency still decides the fraction digits.
    EXPECT_EQ(getNumberAttribute(format.get(), kFractionalDigits, &status), 2);
}

TEST(CurrencyFormatTest, ShapesSetTheAffixes) {
    NumberFormatPtr format = OpenNumberFormat(kCurrencyStyle, "en-US");
    int32_t status = 0;
    setNumberAttribute(format.get(), kNegativeCurrencyFormat, 0, &status);
    EXPECT_EQ(FormatDouble(format.get(), -5, kShowCurrencySymbol), "($5.00)");
    setNumberAttribute(format.get(), kNegativeCurrencyFormat, 8, &status);
    EXPECT_EQ(FormatDouble(format.get(), -5, kShowISOCode), "-5.00 USD");
    setNumberAttribute(format.get(), kPositiveCurrencyFormat, 3, &status);
    EXPECT_EQ(FormatDouble(format.get(), 5, kShowCurrencySymbol), "5.00 $");
}

struct CurrencyCase {
    const char* text;
    int32_t positiveFormat;  // -1: the locale's
    int32_t negativeFormat;
    int32_t status;
    double value;
    const char* currency;
};

const CurrencyCase kCurrencyCases[] = {
    {"$1,234.56", -1, -1, kNoError, 1234.56, "$"},
    {"-$5", -1, 1, kNoError, -5, "$"},
    {"USD 5", -1, -1, kNoError, 5, "USD"},
    {"  USD 5 ", -1, -1, kNoError, 5, "USD"},
    {"abc", -1, -1, kParseError, 0, ""},
    {"$12", 0, -1, kNoError, 12, "$"},
    {"$ 12", 0, -1, kNoError, 12, "$"},
    {"12", 0, -1, kNoError, 12, ""},
    {"12 $", 0, -1, kParseError, 0, ""},
    {"12 $", 3, -1, kNoError, 12, "$"},
    {"-$ 12", -1, 1, kNoError, -12, "$"},
    {"-12", -1, 1, kNoError, -12, ""},
    {"- 12", -1, 1, kNoError, -12, ""},
    {"($12)", -1, 1, kParseError, 0, ""},
    {"($12)", -1, 0, kNoError, -12, "$"},
    {"12 \xE2\x82\xAC-", -1, 10, kNoError, -12, "\xE2\x82\xAC"},
    {"US$ 7", -1, -1, kNoError, 7, "US$"},
};

TEST(CurrencyFormatTest, ParsesAmountsOfTheAcceptedShapes) {
    for (const CurrencyCase& c : kCurrencyCases) {
        SCOPED_TRACE(c.text);
        NumberFormatPtr format = OpenNumberFormat(kCurrencyStyle, "en-US");
        int32_t status = 0;
        if (c.positiveFormat >= 0) setNumberAttribute(format.get(), kPositiveCurrencyFormat, c.positiveFormat, &status);
        if (c.negativeFormat >= 0) setNumberAttribute(format.get(), kNegativeCurrencyFormat, c.negativeFormat, &status);
        const std::u16string text = U16(c.text);
        char16_t currency[32];
        const double value = parseCurrencyText(format.get(), text.c_str(), -1, currency, 32, &status);
        EXPECT_EQ(status, c.status);
        if (c.status != kNoError) continue;
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(U8(currency), c.currency);
    }
}

TEST(CurrencyFormatTest, ParsesWithTheCurrencySeparators) {
    NumberFormatPtr format = OpenNumberFormat(kCurrencyStyle, "de-DE");
    const std::u16string text = U16("-1.234,50\xC2\xA0\xE2\x82\xAC");
    char16_t currency[8];
    int32_t status = 0;
    EXPECT_EQ(parseCurrencyText(format.get(), text.c_str(), -1, currency, 8, &status), -1234.5);
    EXPECT_EQ(status, kNoError);
    EXPECT_EQ(U8(currency), "\xE2\x82\xAC");
    // The currency text must fit the caller's buffer.
    EXPECT_EQ(parseCurrencyText(format.get(), text.c_str(), -1, currency, 1, &status), 0);
    EXPECT_EQ(status, kBufferOverflowError);
    EXPECT_EQ(parseCurrencyText(format.get(), text.c_str(), 0, currency, 8, &status), 0);
    EXPECT_EQ(status, kIllegalArgumentError);
    EXPECT_EQ(parseCurrencyText(format.get(), text.c_str(), -1, currency, 0, &status), 0);
    EXPECT_EQ(status, kIllegalArgumentError);
}

}  // namespace
