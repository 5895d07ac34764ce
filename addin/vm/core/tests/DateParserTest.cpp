// Date.parse: the scan's rules by table, in UTC and in Berlin, and the texts Date writes read
// back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "ScopedTimeZone.h"
#include "vm/core/builtins/DateValue.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kHour = 3600000.0;

double parse(const std::u16string& text) { return DateValue::parseDateString(text.data(), int32_t(text.size())); }

std::u16string widen(const char* text) {
    std::u16string out;
    for (const char* p = text; *p != 0; ++p) out += char16_t(static_cast<unsigned char>(*p));
    return out;
}

double utc(double year, double month, double date, double h = 0, double m = 0, double s = 0) {
    return DateValue::makeDay(year, month, date) * DateValue::kMsPerDay + DateValue::makeTime(h, m, s, 0);
}

struct Row {
    const char* text;
    double expected;  // NaN: unreadable
};

void checkRows(const Row* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const double got = parse(widen(rows[i].text));
        if (std::isnan(rows[i].expected)) {
            EXPECT_TRUE(std::isnan(got)) << '"' << rows[i].text << "\" gave " << got;
        } else {
            EXPECT_EQ(rows[i].expected, got) << '"' << rows[i].text << '"';
        }
    }
}

TEST(DateParserTest, ReadsTheLooseFormsAndRefusesTheRest) {
    ScopedTimeZone zone("UTC");
    const Row rows[] = {
        {"Thu Jan 1 00:00:00 GMT-0800 1970", 28800000},
        {"Jan 1 1970 UTC", 0},
        {"1/2/05", utc(1905, 0, 2)},
        {"12/31/1999 23:59:59", utc(1999, 11, 31, 23, 59, 59)},
        {"Jan 1 1970 10:30 15", utc(1970, 0, 1, 10, 30, 15)},
        {"Jan 1 2000 12:00 AM", utc(2000, 0, 1)},
        {"Jan 1 2000 12:00 PM", utc(2000, 0, 1, 12)},
        {"Jan 1 2000 1:05 PM", utc(2000, 0, 1, 13, 5)},
        {"Sat, 1 Jan 2000 08:00:00 UTC+0130", utc(2000, 0, 1, 8) - 1.5 * kHour},
        {"Jan 1 2000 08:00 +2", utc(2000, 0, 1, 6)},
        {"Jan 1 2000 08:00 UTC-0001", utc(2000, 0, 1, 9)},   // up to 23: hours
        {"Jan 1 2000 08:00 +0045", utc(2000, 0, 1, 7, 15)},  // above: hhmm
        {"Feb 30 2001", utc(2001, 2, 2)},
        {"2000-01-01", kNaN},      // a year must be followed by a slash, a comma or a space
        {"jan 1 2000", kNaN},      // month names are case-sensitive
        {"January 1 2000", kNaN},  // and three letters long
        {"J 1 2000", kNaN},
        {"Jan 1 2000 X", kNaN},
        {"PM Jan 1 2000 10:00", kNaN},  // PM before any hour
        {"Jan 1 2000 13:00 PM", kNaN},
        {"Jan 1 2000 10:00 am", kNaN},
        {"Jan 1 2000 10:00 +0100 -0200", kNaN},  // two offsets
        {"Jan 1 1999 2000", kNaN},               // two years
        {"Jan 1 2000 1:2:3:4", kNaN},
        {"Jan 2000", kNaN},  // no date
        {"10:00", kNaN},
        {"Jan 1 2000 10:00.5", kNaN},
        {"", kNaN},
    };
    checkRows(rows, std::size(rows));
    // A number too long for any field saturates instead of wrapping; the date is then beyond the
    // time clip.
    EXPECT_TRUE(std::isnan(DateValue::timeClip(parse(u"Jan 1 99999999999999999999"))));
}

TEST(DateParserTest, WithoutAnOffsetTheTextIsLocalTime) {
    ScopedTimeZone zone("Europe/Berlin");
    const Row rows[] = {
        {"Jan 1 1970 GMT", -kHour},  // GMT alone sets no offset
        {"Jan 1 1970 UTC", 0},
        {"Jul 1 2020 12:00", utc(2020, 6, 1, 10)},
        {"Thu Jan 1 00:00:00 GMT-0800 1970", 28800000},
    };
    checkRows(rows, std::size(rows));
}

// Kinds 0, 3 and 6 read back to the second; the date-only kinds give local midnight; the
// time-only kinds are unreadable. Years from 100 on: a year below 70 written last reads as a
// second date, and one from 70 to 99 as 1970-1999.
TEST(DateParserTest, ReadsBackWhatDateWrites) {
    for (const char* zoneName : {"UTC", "Europe/Berlin"}) {
        ScopedTimeZone zone(zoneName);
        std::mt19937_64 random(7);
        // From year 100 to 9999.
        std::uniform_real_distribution<double> times(-59011459200000.0, 253402300799000.0);
        for (int i = 0; i < 500; ++i) {
            DateValue value(std::floor(times(random)));
            const double second = std::floor(value.time() / 1000) * 1000;
            char16_t units[DateValue::kTextCapacity];
            int32_t length = 0;
            for (int32_t kind : {DateValue::kTextFull, DateValue::kTextLocale, DateValue::kTextUTC}) {
                value.format(kind, units, &length);
                EXPECT_EQ(second, DateValue::parseDateString(units, length))
                    << zoneName << " kind " << kind << ": " << std::string(units, units + length);
            }
            const double midnight = DateValue::utcFromLocal(
                std::floor(DateValue::localTime(value.time()) / DateValue::kMsPerDay) * DateValue::kMsPerDay);
            for (int32_t kind : {DateValue::kTextDate, DateValue::kTextLocaleDate}) {
                value.format(kind, units, &length);
                EXPECT_EQ(midnight, DateValue::parseDateString(units, length))
                    << zoneName << " kind " << kind << ": " << std::string(units, units + length);
            }
            for (int32_t kind : {DateValue::kTextTime, DateValue::kTextLocaleTime}) {
                value.format(kind, units, &length);
                EXPECT_TRUE(std::isnan(DateValue::parseDateString(units, length))) << zoneName << " kind " << kind;
            }
        }
    }
}

}  // namespace
