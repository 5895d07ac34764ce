// Number formats: settings and their defaults, grouping patterns, digit sets, agreement with
// ICU's own formatter, and parsing.
#include <gtest/gtest.h>
#include <unicode/unum.h>

#include <cmath>
#include <string>

#include "NumberTestSupport.h"

namespace {

TEST(NumberFormatTest, OpensOnlyKnownStyles) {
    int32_t status = 0;
    EXPECT_EQ(openNumberFormat(3, Open("en-US").get(), &status), nullptr);
    EXPECT_EQ(status, kIllegalArgumentError);
    NumberFormatPtr format(openNumberFormat(kDecimalStyle, Open("en-XX").get(), &status));
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(status, kUsingFallbackWarning);
    EXPECT_EQ(NameOf(LocalePtr(getNumberFormatLocale(format.get(), 0, nullptr)).get()), "en-US");
}

TEST(NumberFormatTest, DefaultsComeFromTheLocale) {
    struct Case {
        uint32_t style;
        const char* locale;
        int32_t negativeNumber, negativeCurrency, positiveCurrency, fractionalDigits;
        const char* decimal;
        const char* grouping;
        const char* pattern;
    };
    const Case cases[] = {
        {kDecimalStyle, "en-US", 1, 1, 0, 3, ".", ",", "3;*"},
        {kCurrencyStyle, "en-US", 1, 1, 0, 2, ".", ",", "3;*"},
        {kCurrencyStyle, "de-DE", 8, 8, 3, 2, ",", ".", "3;*"},
        {kDecimalStyle, "hi-IN", 1, 1, 0, 3, ".", ",", "3;2;*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        NumberFormatPtr format = OpenNumberFormat(c.style, c.locale);
        int32_t status = 0;
        EXPECT_EQ(getNumberAttribute(format.get(), kNegativeNumberFormat, &status), c.negativeNumber);
        EXPECT_EQ(getNumberAttribute(format.get(), kNegativeCurrencyFormat, &status), c.negativeCurrency);
        EXPECT_EQ(getNumberAttribute(format.get(), kPositiveCurrencyFormat, &status), c.positiveCurrency);
        EXPECT_EQ(getNumberAttribute(format.get(), kFractionalDigits, &status), c.fractionalDigits);
        EXPECT_EQ(getNumberAttribute(format.get(), kDigitsType, &status), '0');
        EXPECT_EQ(getNumberAttribute(format.get(), kUseGrouping, &status), 1);
        EXPECT_EQ(getNumberAttribute(format.get(), kLeadingZero, &status), 1);
        const int32_t decimalIndex = c.style == kCurrencyStyle ? kCurrencyDecimalSeparatorText : kDecimalSeparatorText;
        EXPECT_EQ(TextAttribute(format.get(), decimalIndex), c.decimal);
        EXPECT_EQ(TextAttribute(format.get(), kGroupingSeparatorText), c.grouping);
        char16_t pattern[16];
        EXPECT_GT(getGroupingPattern(format.get(), pattern, 16, &status), 0);
        EXPECT_EQ(U8(pattern), c.pattern);
    }
}

TEST(NumberFormatTest, NumericSettingsAreCheckedAndStored) {
    NumberFormatPtr format = OpenNumberFormat(kDecimalStyle, "en-US");
    int32_t status = 0;
    // Kept as a signed 16-bit value; ICU is given 0 for the negative result.
    setNumberAttribute(format.get(), kFractionalDigits, 40000, &status);
    EXPECT_EQ(status, kNoError);
    EXPECT_EQ(getNumberAttribute(format.get(), kFractionalDigits, &status), -25536);
    EXPECT_EQ(FormatDouble(format.get(), 2.5), "2");
    setNumberAttribute(format.get(), kFractionalDigits, -1, &status);
    EXPECT_EQ(status, kIllegalArgumentError);
    const struct {
        int32_t index;
        int32_t value;
        int32_t status;
    } cases[] = {
        {kNegativeNumberFormat, 5, kInvalidAttrValue},
        {kNegativeNumberFormat, 4, kNoError},
        {kNegativeCurrencyFormat, 16, kInvalidAttrValue},
        {kNegativeCurrencyFormat, 15, kNoError},
        {kPositiveCurrencyFormat, 4, kInvalidAttrValue},
        {kPositiveCurrencyFormat, 3, kNoError},
        {kDigitsType, 0xD800, kInvalidAttrValue},
        {kDigitsType, 0xFFFE, kInvalidAttrValue},
        {kDigitsType, 0x10FFF7, kInvalidAttrValue},
        {kDigitsType, 0x104A0, kNoError},
        {8, 0, kIllegalArgumentError},
    };
    for (const auto& c : cases) {
        setNumberAttribute(format.get(), c.index, c.value, &status);
        EXPECT_EQ(status, c.status) << c.index << " " << c.value;
    }
    for (int32_t index : {kNegativeNumberFormat, kNegativeCurrencyFormat, kPositiveCurrencyFormat}) {
        NumberFormatPtr indian = OpenNumberFormat(kDecimalStyle, "en-IN");
        setNumberAttribute(indian.get(), index, 1, &status);
        EXPECT_EQ(status, kUnsupportedError) << index;
        EXPECT_EQ(indian->setMask, 0u);
    }
}

TEST(NumberFormatTest, TextSettingsHaveLimits) {
    NumberFormatPtr format = OpenNumberFormat(kDecimalStyle, "en-US");
    const struct {
        int32_t index;
        const char* text;
        int32_t status;
    } cases[] = {
        {kDecimalSeparatorText, "", kIllegalArgumentError},
        {kDecimalSeparatorText, "abcd", kIllegalArgumentError},
        {kDecimalSeparatorText, ",", kNoError},
        {kGroupingSeparatorText, "", kNoError},
        {kMinusSignText, "", kIllegalArgumentError},
        {kCurrencyISOCodeText, "usd", kIllegalArgumentError},
        {kCurrencyISOCodeText, "EURO", kIllegalArgumentError},
        {kCurrencyISOCodeText, "EUR", kNoError},
        {kCurrencySymbolText, "", kNoError},
        {7, "x", kIllegalArgumentError},
    };
    for (const auto& c : cases) {
        int32_t status = 99;
        SetText(format.get(), c.index, c.text, &status);
        EXPECT_EQ(status, c.status) << c.index << " '" << c.text << "'";
    }
    EXPECT_EQ(FormatDouble(format.get(), 1234567.5), "1234567,5");
    // The length stops at the first NUL unit.
    const char16_t withNul[] = {u';', 0, u';'};
    int32_t status = 0;
    setTextAttribute(format.get(), kDecimalSeparatorText, withNul, 3, &status);
    EXPECT_EQ(TextAttribute(format.get(), kDecimalSeparatorText), ";");
}

TEST(NumberFormatTest, GroupingPatterns) {
    const struct {
        const char* pattern;
        int32_t status;
        const char* formatted;
    } cases[] = {
        {"3;2;*", kNoError, "12,34,567"},         {"3", kNoError, "1234,567"},
        {"3;*", kNoError, "1,234,567"},           {"*", kNoError, "1234567"},
        {"0", kIllegalArgumentError, nullptr},    {"3;", kIllegalArgumentError, nullptr},
        {"3;;2", kIllegalArgumentError, nullptr}, {"3*", kIllegalArgumentError, nullptr},
        {"", kIllegalArgumentError, nullptr},     {"1;2;3;4;5;", kIllegalArgumentError, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        NumberFormatPtr format = OpenNumberFormat(kDecimalStyle, "en-US");
        const std::u16string pattern = U16(c.pattern);
        int32_t status = 99;
        setGroupingPattern(format.get(), pattern.c_str(), -1, &status);
        EXPECT_EQ(status, c.status);
        if (c.formatted != nullptr) EXPECT_EQ(FormatDouble(format.get(), 1234567), c.formatted);
    }
}

TEST(NumberFormatTest, FormattingEqualsIcuForTheLocale) {
    const char* locales[] = {"en-US", "de-DE", "fr-FR", "hi-IN", "ar-EG", "ja-JP", "de-CH", "bn-BD"};
    const double values[] = {0, -1234567.891, 0.5, 1e21, 123.456, -0.001};
    for (const char* name : locales) {
        for (uint32_t style : {kDecimalStyle, kCurrencyStyle}) {
            NumberFormatPtr format = OpenNumberFormat(style, name);
            LocalePtr actual(getNumberFormatLocale(format.get(), 0, nullptr));
            UErrorCode error = U_ZERO_ERROR;
            UNumberFormat* peer = unum_open(style == kDecimalStyle ? UNUM_DECIMAL : UNUM_CURRENCY, nullptr, 0,
                                            platformLocaleName(actual->cfLocale), nullptr, &error);
            ASSERT_TRUE(U_SUCCESS(error));
            for (double value : values) {
                char16_t expected[256];
                unum_formatDouble(peer, value, expected, 256, nullptr, &error);
                EXPECT_EQ(FormatDouble(format.get(), value, kShowCurrencySymbol), U8(expected))
                    << name << " " << style << " " << value;
            }
            unum_close(peer);
        }
    }
}

TEST(NumberFormatTest, ChosenDigitsReplaceTheLocaleDigits) {
    NumberFormatPtr format = OpenNumberFormat(kDecimalStyle, "en-US");
    int32_t status = 0;
    setNumberAttribute(format.get(), kDigitsType, 0x0660, &status);
    char16_t buffer[64];
    ASSERT_GT(formatDouble(format.get(), -1234.5, kShowISOCode, buffer, 64, &status), 0);
    EXPECT_EQ(std::u16string(buffer), u"-\u0661,\u0662\u0663\u0664.\u0665");
    EXPECT_EQ(formatDouble(format.get(), -1234.5, kShowISOCode, nullptr, 0, &status), 2 * 9 + 1);
    // Osmanya digits are supplementary: two units each.
    setNumberAttribute(format.get(), kDigitsType, 0x104A0, &status);
    ASSERT_GT(formatInteger(format.get(), 12, buffer, 64, &status), 0);
    EXPECT_EQ(std::u16string(buffer), u"\U000104A1\U000104A2");
    // A locale with digits of its own gets European ones when they are asked for.
    NumberFormatPtr arabic = OpenNumberFormat(kDecimalStyle, "ar-EG");
    setNumberAttribute(arabic.get(), kDigitsType, '0', &status);
    ASSERT_GT(formatInteger(arabic.get(), 120, buffer, 64, &status), 0);
    EXPECT_EQ(std::u16string(buffer), u"120");
}

struct ParseCase {
    const char* text;
    int32_t mode;
    int32_t negativeFormat;  // -1: the locale's
    int32_t status;
    double value;
    int32_t start;
    int32_t end;
};

const ParseCase kParseCases[] = {
    {"abc -1,234.5 kg", kParseSearch, -1, kNoError, -1234.5, 4, 12},
    {"1,234,", kParseSearch, -1, kNoError, 1234, 0, 5},
    {"1,,234", kParseSearch, -1, kNoError, 1, 0, 1},
    {"(12", kParseSearch, 0, kNoError, 12, 1, 3},
    {"(12)", kParseSearch, 0, kNoError, -12, 0, 4},
    {"12)", kParseSearch, 0, kNoError, 12, 0, 2},
    {"12-", kParseSearch, 3, kNoError, -12, 0, 3},
    {"12 -", kParseSearch, 4, kNoError, -12, 0, 4},
    {"- 12", kParseSearch, 2, kNoError, -12, 0, 4},
    {"\xE2\x88\x92"
     "7",
     kParseSearch, -1, kNoError, -7, 0, 2},
    {" 12 ", kParseWholeText, -1, kNoError, 12, 0, 4},
    {"12 kg", kParseWholeText, -1, kNoError, 12, 0, 3},
    {".5", kParseSearch, -1, kNoError, 0.5, 0, 2},
    {"12.", kParseSearch, -1, kNoError, 12, 0, 3},
    {"12.", kParseWholeText, -1, kNoError, 12, 0, 3},
    {"1,234. kg", kParseSearch, -1, kNoError, 1234, 0, 6},
    {".", kParseSearch, -1, kParseError, 0, 0, 1},
    {"(12.)", kParseSearch, 0, kNoError, -12, 0, 5},
    {"abc", kParseSearch, -1, kParseError, 0, 0, 3},
    {"\xEF\xBC\x91\xEF\xBC\x92", kParseSearch, -1, kNoError, 12, 0, 2},
    {"0.1", kParseSearch, -1, kNoError, 0.1, 0, 3},
    // Correctly rounded: digit accumulation would end one unit in the last place off.
    {"9007199254740993", kParseSearch, -1, kNoError, 9007199254740992.0, 0, 16},
    {"123456789012345678901234567890.5", kParseSearch, -1, kNoError, 123456789012345678901234567890.5, 0, 32},
    {"0.30000000000000004441", kParseSearch, -1, kNoError, 0.30000000000000004441, 0, 22},
};

TEST(NumberFormatTest, ParsesNumbers) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.text);
        NumberFormatPtr format = OpenNumberFormat(kDecimalStyle, "en-US");
        int32_t status = 0;
        if (c.negativeFormat >= 0) setNumberAttribute(format.get(), kNegativeNumberFormat, c.negativeFormat, &status);
        const std::u16string text = U16(c.text);
        int32_t start = 0;
        int32_t length = static_cast<int32_t>(text.size());
        const double value = parseNumberText(format.get(), text.c_str(), &start, &length, c.mode, &status);
        EXPECT_EQ(status, c.status);
        if (c.status != kNoError) continue;
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(length, c.end);
    }
}

TEST(NumberFormatTest, ParsesTheDigitsOfEveryScript) {
    const uint32_t zeros[] = {0x0660, 0x06F0, 0x0966, 0x09E6,  0x0A66, 0x0AE6, 0x0B66, 0x0C66, 0x0CE6, 0x0D66, 0x0E50,
                              0x0ED0, 0x17E0, 0x07C0, 0x0BE6,  0x1946, 0x19D0, 0x1B50, 0x1BB0, 0x1C40, 0x1C50, 0xA620,
                              0xA8D0, 0xA900, 0xAA50, 0x104A0, 0x0F20, 0x1040, 0x1090, 0x1810, 0xFF10};
    NumberFormatPtr format = OpenNumberFormat(kDecimalStyle, "en-US");
    for (uint32_t zero : zeros) {
        std::u16string text;
        for (uint32_t digit : {zero + 4, zero + 0, zero + 9}) {
            if (digit > 0xFFFF) {
                text += static_cast<char16_t>(0xD800 + ((digit - 0x10000) >> 10));
                text += static_cast<char16_t>(0xDC00 + ((digit - 0x10000) & 0x3FF));
            } else {
                text += static_cast<char16_t>(digit);
            }
        }
        int32_t start = 0;
        int32_t length = -1;
        int32_t status = 0;
        EXPECT_EQ(parseNumberText(format.get(), text.c_str(), &start, &length, kParseWholeText, &status), 409)
            << std::hex << zero;
        EXPECT_EQ(length, static_cast<int32_t>(text.size()));
    }
    // The last six of a sixteen-block are no digits.
    const char16_t tibetanHalf[] = {0x0F2A, 0};
    int32_t start = 0;
    int32_t length = -1;
    int32_t status = 0;
    parseNumberText(format.get(), tibetanHalf, &start, &length, kParseSearch, &status);
    EXPECT_EQ(status, kParseError);
}

TEST(NumberFormatTest, ParseArgumentsAreChecked) {
    NumberFormatPtr format = OpenNumberFormat(kDecimalStyle, "en-US");
    const char16_t text[] = u"12";
    const struct {
        int32_t start;
        int32_t length;
        int32_t status;
    } cases[] = {{0, 0, kIllegalArgumentError},
                 {2, 2, kIllegalArgumentError},
                 {5, -1, kIllegalArgumentError},
                 {-1, 2, kIllegalArgumentError},
                 {1, 2, kNoError}};
    for (const auto& c : cases) {
        int32_t start = c.start;
        int32_t length = c.length;
        int32_t status = 99;
        parseNumberText(format.get(), text, &start, &length, kParseSearch, &status);
        EXPECT_EQ(status, c.status) << c.start << " " << c.length;
    }
    int32_t start = 0;
    int32_t length = -1;
    int32_t status = 0;
    parseNumberText(nullptr, text, &start, &length, kParseSearch, &status);
    EXPECT_EQ(status, kIllegalArgumentError);
    // Digits in the chosen set parse too; the separators are the format's own.
    int32_t ignored = 0;
    SetText(format.get(), kDecimalSeparatorText, ",", &ignored);
    SetText(format.get(), kGroupingSeparatorText, ".", &ignored);
    const std::u16string german = U16("1.234,5");
    EXPECT_EQ(parseNumberText(format.get(), german.c_str(), &start, &length, kParseWholeText, &status), 1234.5);
}

}  // namespace
