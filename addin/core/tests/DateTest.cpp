#include <gtest/gtest.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/DateFormat.h"
#include "core/DateMath.h"
#include "core/LegacyDateDispatch.h"
#include "core/ZorvelString.h"
#include "platform/testing/TraceRecorder.h"

namespace {

constexpr double kDay = 86400000.0;

// Runs a test in a time zone of its choice and restores the process's one afterwards.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) m_old = old, m_had = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_old;
    bool m_had = false;
};

std::string Format(int form, double t) {
    ZorvelString s;
    DateFormat(s, form, t);
    return s.c_str();
}

std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(DateFormatTest, FixedFormsOfKnownTimes) {
    ZoneScope zone("UTC-1");  // one hour east, no daylight saving
    EXPECT_EQ(Format(kDateFormatDateTimeDashed, 0), "1970-01-01-00-00-00");
    EXPECT_EQ(Format(kDateFormatDate, 0), "1970-01-01");
    EXPECT_EQ(Format(kDateFormatTime, 0), "00:00:00");
    EXPECT_EQ(Format(kDateFormatLocalLong, 0), "Thu Jan 1 01:00:00 GMT+0100 1970");
    EXPECT_EQ(Format(kDateFormatTime, -1), "23:59:59");
    EXPECT_EQ(Format(kDateFormatDate, -kDay), "1969-12-31");
    EXPECT_EQ(Format(kDateFormatDate, NAN), "Invalid Date");
    EXPECT_EQ(Format(kDateFormatLocalLong, INFINITY), "Invalid Date");
    EXPECT_EQ(Format(kDateFormatDate, 1e300), "Invalid Date");
}

TEST(DateFormatTest, ZoneBehindUTCAndDaylightSaving) {
    {
        ZoneScope zone("UTC+5");
        EXPECT_EQ(Format(kDateFormatLocalLong, 0), "Wed Dec 31 19:00:00 GMT-0500 1969");
    }
    ZoneScope zone("Europe/Berlin");
    // 2021-07-01 12:00 UTC is 14:00 summer time; 2021-01-01 12:00 UTC is 13:00 standard time.
    EXPECT_EQ(Format(kDateFormatLocalLong, 1625140800000.0), "Thu Jul 1 14:00:00 GMT+0200 2021");
    EXPECT_EQ(Format(kDateFormatLocalLong, 1609502400000.0), "Fri Jan 1 13:00:00 GMT+0100 2021");
}

TEST(DateFormatTest, UnknownFormIsReportedAndLeavesTheString) {
    TraceRecorder trace;
    ZorvelString s("kept");
    DateFormat(s, 4, 0);
    EXPECT_EQ(std::string(s.c_str()), "kept");
    EXPECT_EQ(trace.assertFailures(), 1);
}

TEST(DateFormatTest, AgreesWithDateOfTheSystem) {
    const double times[] = {0, 951782400000.0, 4102444799000.0, -2208988800000.0, 1234567890123.0, 253402300799000.0};
    for (double t : times) {
        const long long seconds = static_cast<long long>(std::floor(t / 1000));
        EXPECT_EQ(Format(kDateFormatDateTimeDashed, t),
                  Shell("date -u -d @" + std::to_string(seconds) + " +%Y-%m-%d-%H-%M-%S"))
            << t;
    }
}

TEST(DateMathTest, MakeDayAgreesWithTimegm) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> year(1600, 2400), month(0, 11), day(1, 28), second(0, 86399);
    for (int i = 0; i < 2000; ++i) {
        tm fields{};
        fields.tm_year = year(random) - 1900;
        fields.tm_mon = month(random);
        fields.tm_mday = day(random);
        const int s = second(random);
        fields.tm_hour = s / 3600;
        fields.tm_min = s / 60 % 60;
        fields.tm_sec = s % 60;
        const double expected = static_cast<double>(timegm(&fields)) * 1000;
        const double t = DateMath::MakeDay(fields.tm_year + 1900, fields.tm_mon, fields.tm_mday) * kDay +
                         DateMath::MakeTime(fields.tm_hour, fields.tm_min, fields.tm_sec, 0);
        ASSERT_EQ(t, expected);
        ASSERT_EQ(DateMath::YearFromTime(t), fields.tm_year + 1900);
        ASSERT_EQ(DateMath::MonthFromTime(t), fields.tm_mon);
        ASSERT_EQ(DateMath::DateFromTime(t), fields.tm_mday);
    }
    EXPECT_EQ(DateMath::WeekDay(-1), 3);
}

// A Date object and a way to call its natives.
class LegacyDate {
public:
    explicit LegacyDate(int version = 8) : m_version(version) { m_target.freshPlainObject = true; }

    LegacyDateResult Call(int method, const std::vector<double>& args, bool constructing = false,
                          double (*clock)() = nullptr) {
        std::vector<LegacyDateArgument> list;
        for (double a : args) list.push_back({false, a});
        LegacyDateCall call;
        call.version = m_version;
        call.thisObject = &m_target;
        call.method = method;
        call.arguments = list.data();
        call.argumentCount = static_cast<int>(list.size());
        call.constructing = constructing;
        call.clock = clock;
        LegacyDateResult result;
        LegacyDateDispatch(call, &result);
        return result;
    }
    double Number(int method, const std::vector<double>& args = {}) { return Call(method, args).number; }
    LegacyDateTarget& target() { return m_target; }

private:
    int m_version;
    LegacyDateTarget m_target;
};

double FractionalClock() { return 1000000.25; }

TEST(LegacyDateTest, ConstructorForms) {
    ZoneScope zone("UTC-1");
    LegacyDate d99;
    d99.Call(kDateConstructor, {99, 0}, true);
    EXPECT_EQ(d99.target().kind, kLegacyObjectKindDate);
    EXPECT_EQ(d99.target().time, 915148800000.0 - 3600000.0);  // 1999-01-01 00:00 local
    LegacyDate d1895;
    d1895.Call(kDateConstructor, {-5, 0}, true);
    EXPECT_EQ(d1895.Number(kDateGetFullYear), 1895);
    EXPECT_EQ(d1895.Number(kDateGetDate), 1);

    LegacyDate one;
    one.Call(kDateConstructor, {12345.5}, true);
    EXPECT_EQ(one.target().time, 12345.5);

    LegacyDate v7(7), v8(8);
    v7.Call(kDateConstructor, {}, true, FractionalClock);
    v8.Call(kDateConstructor, {}, true, FractionalClock);
    EXPECT_EQ(v7.target().time, 1000000.25);
    EXPECT_EQ(v8.target().time, 1000000.0);

    LegacyDate plain;
    const LegacyDateResult text = plain.Call(kDateConstructor, {5}, false, [] { return 0.0; });
    EXPECT_EQ(text.kind, LegacyDateResult::kString);
    EXPECT_EQ(std::string(text.text.c_str()), "Thu Jan 1 01:00:00 GMT+0100 1970");
    EXPECT_EQ(plain.target().kind, 0);

    LegacyDate other;
    other.target().freshPlainObject = false;
    other.target().kind = 3;
    other.Call(kDateConstructor, {5}, true);
    EXPECT_EQ(other.target().kind, 3);
}

TEST(LegacyDateTest, DateUTCNeedsTwoArguments) {
    LegacyDate d;
    EXPECT_EQ(d.Call(kDateUTC, {2000}).kind, LegacyDateResult::kNone);
    EXPECT_EQ(d.Number(kDateUTC, {2000, 1, 29, 12}), 951825600000.0);
    // The list of arguments ends at the first undefined one.
    LegacyDateArgument args[] = {{false, 2000}, {false, 0}, {true, 0}, {false, 12}};
    LegacyDateCall call;
    call.method = kDateUTC;
    call.arguments = args;
    call.argumentCount = 4;
    LegacyDateResult result;
    LegacyDateDispatch(call, &result);
    EXPECT_EQ(result.number, 946684800000.0);
}

TEST(LegacyDateTest, GettersLocalAndUTC) {
    ZoneScope zone("UTC-1");
    LegacyDate d;
    d.Call(kDateConstructor, {-1}, true);
    EXPECT_EQ(d.Number(kDateUTCOffset + kDateGetDay), 3);
    EXPECT_EQ(d.Number(kDateUTCOffset + kDateGetFullYear), 1969);
    EXPECT_EQ(d.Number(kDateGetFullYear), 1970);
    EXPECT_EQ(d.Number(kDateGetYear), 70);
    EXPECT_EQ(d.Number(kDateGetHours), 0);
    EXPECT_EQ(d.Number(kDateUTCOffset + kDateGetMilliseconds), 999);
    EXPECT_EQ(d.Number(kDateGetTimezoneOffset), -60);
    EXPECT_EQ(d.Number(kDateGetTime), -1);
    d.Number(kDateSetTime, {NAN});
    EXPECT_TRUE(std::isnan(d.Number(kDateGetMonth)));
    EXPECT_EQ(std::string(d.Call(kDateToString, {}).text.c_str()), "Invalid Date");
}

TEST(LegacyDateTest, SettersClipAndClampTheMonth) {
    ZoneScope zone("UTC");
    struct Case {
        int version;
        double start;
        int method;
        std::vector<double> args;
        double expected;
    } const cases[] = {
        {8, 0, kDateSetTime, {8.64e15}, 8.64e15},
        {8, 0, kDateSetTime, {8.64e15 + 1}, NAN},
        {8, 0, kDateSetTime, {-1.5}, -1},
        // 2021-01-31 10:00 UTC: setMonth(1) lands on 28 February from version 7, in March before.
        {7, 1612087200000.0, kDateSetMonth, {1}, 1614506400000.0},
        {6, 1612087200000.0, kDateSetMonth, {1}, 1614765600000.0},
        {7, 1612087200000.0, kDateSetMonth, {1, 31}, 1614765600000.0},
        {8, 1612087200000.0, kDateSetMonth, {NAN}, 1612087200000.0},
        {8, 0, kDateSetYear, {99}, 915148800000.0},
        {8, 0, kDateSetFullYear, {2000, 1, 29}, 951782400000.0},
        {8, 0, kDateSetDate, {2}, kDay},
        {8, 0, kDateSetHours, {1, 2, 3, 4}, 3723004},
        {8, 3723004, kDateSetMinutes, {0}, 3603004},
        {8, 3723004, kDateSetSeconds, {10, 0}, 3730000},
        {8, 3723004, kDateSetMilliseconds, {999.9}, 3723999},
        {8, 0, kDateSetHours, {NAN}, NAN},
        // The date setters keep the time of day; before version 8 a negative one stays negative.
        {8, -1, kDateSetDate, {1}, -30 * kDay - 1},
        {7, -1, kDateSetDate, {1}, -31 * kDay - 1},
    };
    for (const Case& c : cases) {
        LegacyDate d(c.version);
        d.Call(kDateConstructor, {c.start}, true);
        const LegacyDateResult result = d.Call(c.method, c.args);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(result.number)) << c.method;
            EXPECT_TRUE(std::isnan(d.target().time)) << c.method;
        } else {
            EXPECT_EQ(result.number, c.expected) << c.method << " from " << c.start;
        }
    }
}

TEST(LegacyDateTest, LocalSettersConvertBackToUTC) {
    ZoneScope zone("Europe/Berlin");
    LegacyDate d;
    d.Call(kDateConstructor, {2021, 6, 1}, true);  // 1 July 2021 00:00 summer time
    EXPECT_EQ(d.target().time, 1625090400000.0);
    d.Number(kDateSetHours, {14});
    EXPECT_EQ(d.target().time, 1625140800000.0);
    EXPECT_EQ(d.Number(kDateUTCOffset + kDateGetHours), 12);
}

}  // namespace
