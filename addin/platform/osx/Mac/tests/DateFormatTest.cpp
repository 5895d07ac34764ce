// Date formats: styles and custom patterns with their checks, formatting against ICU, years out
// of range, name lists and the first weekday.
#include <gtest/gtest.h>
#include <unicode/ucal.h>
#include <unicode/udat.h>

#include <memory>
#include <string>
#include <vector>

#include "GlobalizationTestSupport.h"
#include "platform/osx/Mac/NativeDateFormat.h"

namespace {

struct DateFormatCloser {
    void operator()(NativeDateFormat* format) const { closeDateFormat(format); }
};
using DateFormatPtr = std::unique_ptr<NativeDateFormat, DateFormatCloser>;

DateFormatPtr OpenDate(const char* name, uint32_t date = kLongStyle, uint32_t time = kLongStyle) {
    int32_t status = 0;
    return DateFormatPtr(openDateFormat(date, time, Open(name).get(), &status));
}

std::string Pattern(const NativeDateFormat* format) {
    char16_t buffer[256];
    int32_t status = 0;
    return getPattern(format, buffer, 256, &status) > 0 ? U8(buffer) : std::string();
}

std::string Format(const NativeDateFormat* format, DateTimeParts parts, int32_t* status) {
    char16_t buffer[256];
    return formatDate(format, &parts, buffer, 256, status) > 0 ? U8(buffer) : std::string();
}

constexpr DateTimeParts kMoonLanding = {1969, 7, 20, 20, 17, 40, true};

TEST(DateFormatTest, StylesAreChecked) {
    int32_t status = 0;
    EXPECT_EQ(openDateFormat(kCustomStyle, kLongStyle, Open("en-US").get(), &status), nullptr);
    EXPECT_EQ(status, kIllegalArgumentError);
    EXPECT_EQ(openDateFormat(kLongStyle, 5, Open("en-US").get(), &status), nullptr);
    DateFormatPtr format = OpenDate("en-US", kShortStyle, kNoneStyle);
    EXPECT_EQ(getStyle(format.get(), kDateStyleQuery, &status), static_cast<int32_t>(kShortStyle));
    EXPECT_EQ(getStyle(format.get(), kTimeStyleQuery, &status), static_cast<int32_t>(kNoneStyle));
    EXPECT_EQ(getStyle(format.get(), 3, &status), -1);
    EXPECT_EQ(status, kIllegalArgumentError);
    setDateStyles(format.get(), kCustomStyle, kLongStyle, &status);
    EXPECT_EQ(status, kIllegalArgumentError);
    EXPECT_EQ(getStyle(format.get(), kDateStyleQuery, &status), static_cast<int32_t>(kShortStyle));
    setDateStyles(format.get(), kNoneStyle, kNoneStyle, &status);
    EXPECT_EQ(Format(format.get(), kMoonLanding, &status), "");
    EXPECT_EQ(status, kNoError);
}

TEST(DateFormatTest, CustomPatternsAreCheckedAndCut) {
    const struct {
        const char* pattern;
        const char* stored;  // null: refused, the previous pattern stays
        int32_t status;
    } cases[] = {
        {"yyyy-MM-dd", "yyyy-MM-dd", kNoError},
        {"EEEEEE", "EEEE", kUsingFallbackWarning},
        {"EEEEE", "EEEEE", kNoError},
        {"EEEEEEMMMMMM", "EEEEMMMM", kUsingFallbackWarning},
        {"yyyy 'at", "yyyy 'at'", kUsingFallbackWarning},
        {"'bb' yyyy", "'bb' yyyy", kNoError},
        {"hh 'o''clock'", "hh 'o''clock'", kNoError},
        {"ddd", "dd", kUsingFallbackWarning},
        {"bb", nullptr, kPatternSyntaxError},
        {"yyyy-MM-dd X", nullptr, kPatternSyntaxError},
        {"\xD0\xB3 yyyy", "\xD0\xB3 yyyy", kNoError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        DateFormatPtr format = OpenDate("en-US");
        int32_t status = 0;
        const std::u16string previous = u"HH:mm";
        applyPattern(format.get(), previous.c_str(), -1, &status);
        const std::u16string pattern = U16(c.pattern);
        applyPattern(format.get(), pattern.c_str(), -1, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(Pattern(format.get()), c.stored != nullptr ? c.stored : "HH:mm");
        EXPECT_EQ(getStyle(format.get(), kDateStyleQuery, &status), static_cast<int32_t>(kCustomStyle));
        EXPECT_EQ(getStyle(format.get(), kTimeStyleQuery, &status), static_cast<int32_t>(kCustomStyle));
    }
    DateFormatPtr format = OpenDate("en-US");
    int32_t status = 0;
    const std::u16string tooLong(256, u'y');
    applyPattern(format.get(), tooLong.c_str(), -1, &status);
    EXPECT_EQ(status, kPatternSyntaxError);
    // An open quote that cannot be closed within the pattern's room clears it.
    std::u16string openQuote = u"'";
    openQuote += std::u16string(254, u'x');
    applyPattern(format.get(), openQuote.c_str(), -1, &status);
    EXPECT_EQ(status, kBufferOverflowError);
    setDateStyles(format.get(), kShortStyle, kNoneStyle, &status);
    EXPECT_EQ(getStyle(format.get(), kDateStyleQuery, &status), static_cast<int32_t>(kShortStyle));
}

TEST(DateFormatTest, FormatsAsIcuDoesForTheStyles) {
    const char* locales[] = {"en-US", "fr-FR", "ja-JP", "de-DE", "ar-EG"};
    const uint32_t styles[] = {kLongStyle, kShortStyle, kMediumStyle, kNoneStyle};
    for (const char* name : locales) {
        for (uint32_t date : styles) {
            for (uint32_t time : styles) {
                if (date == kNoneStyle && time == kNoneStyle) continue;
                DateFormatPtr format = OpenDate(name, date, time);
                int32_t status = 0;
                const std::string ours = Format(format.get(), kMoonLanding, &status);
                EXPECT_EQ(status, kNoError);
                LocalePtr actual(getDateFormatLocale(format.get(), 0, nullptr));
                const auto icuStyle = [](uint32_t s) {
                    return s == kLongStyle     ? UDAT_LONG
                           : s == kShortStyle  ? UDAT_SHORT
                           : s == kMediumStyle ? UDAT_MEDIUM
                                               : UDAT_NONE;
                };
                UErrorCode error = U_ZERO_ERROR;
                UDateFormat* peer = udat_open(icuStyle(time), icuStyle(date), platformLocaleName(actual->cfLocale),
                                              u"UTC", -1, nullptr, 0, &error);
                ASSERT_TRUE(U_SUCCESS(error));
                char16_t expected[256];
                udat_format(peer, -14182940000.0, expected, 256, nullptr, &error);
                udat_close(peer);
                EXPECT_EQ(ours, U8(expected)) << name << " " << date << " " << time;
            }
        }
    }
    DateFormatPtr custom = OpenDate("en-US");
    int32_t status = 0;
    const std::u16string pattern = u"yyyy-MM-dd HH:mm:ss";
    applyPattern(custom.get(), pattern.c_str(), -1, &status);
    EXPECT_EQ(Format(custom.get(), kMoonLanding, &status), "1969-07-20 20:17:40");
}

TEST(DateFormatTest, YearsOutsideTheRangeAreRefused) {
    DateFormatPtr format = OpenDate("en-US");
    for (int32_t year : {1600, 30828, -5}) {
        int32_t status = 0;
        DateTimeParts parts = kMoonLanding;
        parts.year = year;
        EXPECT_EQ(Format(format.get(), parts, &status), "") << year;
        EXPECT_EQ(status, kIllegalArgumentError);
    }
    for (int32_t year : {1601, 30827}) {
        int32_t status = 0;
        DateTimeParts parts = kMoonLanding;
        parts.year = year;
        EXPECT_NE(Format(format.get(), parts, &status), "") << year;
        EXPECT_EQ(status, kNoError);
    }
}

std::vector<std::string> Names(const NativeDateFormat* format, int32_t list) {
    std::vector<std::string> names;
    int32_t status = 0;
    const int32_t count = countNames(format, list, &status);
    for (int32_t i = 0; i < count; ++i) {
        char16_t buffer[64];
        EXPECT_GT(getName(format, list, i, buffer, 64, &status), 0);
        names.push_back(U8(buffer));
    }
    char16_t buffer[64];
    EXPECT_EQ(getName(format, list, count, buffer, 64, &status), 0);
    EXPECT_EQ(status, kIndexOutOfBoundsError);
    return names;
}

TEST(DateFormatTest, NameListsAndFirstWeekday) {
    DateFormatPtr english = OpenDate("en-US");
    const std::vector<std::string> months = Names(english.get(), kMonthNames);
    ASSERT_EQ(months.size(), 12u);
    EXPECT_EQ(months[0], "January");
    EXPECT_EQ(months[11], "December");
    EXPECT_EQ(Names(english.get(), kShortMonthNames)[8], "Sep");
    const std::vector<std::string> weekdays = Names(english.get(), kWeekdayNames);
    ASSERT_EQ(weekdays.size(), 7u);
    EXPECT_EQ(weekdays[0], "Sunday");
    EXPECT_EQ(weekdays[6], "Saturday");
    EXPECT_EQ(Names(english.get(), kNarrowStandaloneWeekdayNames),
              (std::vector<std::string>{"S", "M", "T", "W", "T", "F", "S"}));
    DateFormatPtr french = OpenDate("fr-FR");
    EXPECT_EQ(Names(french.get(), kStandaloneMonthNames)[0], "janvier");
    EXPECT_EQ(Names(french.get(), kShortWeekdayNames)[1], "lun.");
    int32_t status = 0;
    EXPECT_EQ(getStyle(english.get(), kFirstWeekdayQuery, &status), 0);
    EXPECT_EQ(getStyle(french.get(), kFirstWeekdayQuery, &status), 1);
    EXPECT_EQ(countNames(english.get(), 7, &status), 0);
    EXPECT_EQ(status, kIllegalArgumentError);
}

}  // namespace
