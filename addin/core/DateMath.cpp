#include "core/DateMath.h"

#include <cmath>

#include "platform/TimeZone.h"

namespace DateMath {
namespace {

constexpr int kMonthStart[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};
constexpr double kEpochYear = 1970;
constexpr double kAverageDaysPerYear = 365.2425;
// Beyond this magnitude a day count loses precision and no year can be placed.
constexpr double kMaxCalendarTime = 1e18;
constexpr int kMonthsPerYear = 12;
constexpr int kDaysPerWeek = 7;
constexpr int kEpochWeekDay = 4;  // 1970-01-01 was a Thursday

double PositiveRemainder(double a, double b) {
    const double r = std::fmod(a, b);
    return r < 0 ? r + b : r;
}

int LeapIndex(double t) { return InLeapYear(t) ? 1 : 0; }

}  // namespace

double Day(double t) { return std::floor(t / kMsPerDay); }

double TimeWithinDay(double t) { return PositiveRemainder(t, kMsPerDay); }

int DaysInYear(double year) {
    if (std::fmod(year, 4) != 0) return 365;
    if (std::fmod(year, 100) != 0) return 366;
    if (std::fmod(year, 400) != 0) return 365;
    return 366;
}

double DayFromYear(double year) {
    return 365 * (year - kEpochYear) + std::floor((year - 1969) / 4) - std::floor((year - 1901) / 100) +
           std::floor((year - 1601) / 400);
}

double TimeFromYear(double year) { return kMsPerDay * DayFromYear(year); }

double YearFromTime(double t) {
    if (!std::isfinite(t) || std::fabs(t) > kMaxCalendarTime) return NAN;
    double year = std::floor(t / (kMsPerDay * kAverageDaysPerYear)) + kEpochYear;
    // The estimate is off by at most one year either way.
    while (TimeFromYear(year) > t) year -= 1;
    while (TimeFromYear(year + 1) <= t) year += 1;
    return year;
}

bool InLeapYear(double t) {
    const double year = YearFromTime(t);
    return !std::isnan(year) && DaysInYear(year) == 366;
}

int MonthFromTime(double t) {
    const double year = YearFromTime(t);
    if (std::isnan(year)) return -1;
    const double dayInYear = Day(t) - DayFromYear(year);
    const int* starts = kMonthStart[LeapIndex(t)];
    for (int month = 0; month < kMonthsPerYear; ++month)
        if (dayInYear < starts[month + 1]) return month;
    return -1;
}

int DateFromTime(double t) {
    const int month = MonthFromTime(t);
    if (month < 0) return 0;
    const double dayInYear = Day(t) - DayFromYear(YearFromTime(t));
    return static_cast<int>(dayInYear) - kMonthStart[LeapIndex(t)][month] + 1;
}

int WeekDay(double t) {
    if (!std::isfinite(t)) return -1;
    return static_cast<int>(PositiveRemainder(Day(t) + kEpochWeekDay, kDaysPerWeek));
}

// An invalid time has no fields: 0 stands in (a setter's result stays NaN through Day).
int HourFromTime(double t) {
    return std::isfinite(t) ? static_cast<int>(PositiveRemainder(std::floor((t + 0.5) / kMsPerHour), 24)) : 0;
}
int MinFromTime(double t) {
    return std::isfinite(t) ? static_cast<int>(PositiveRemainder(std::floor(t / kMsPerMinute), 60)) : 0;
}
int SecFromTime(double t) {
    return std::isfinite(t) ? static_cast<int>(PositiveRemainder(std::floor(t / kMsPerSecond), 60)) : 0;
}
int MsFromTime(double t) { return std::isfinite(t) ? static_cast<int>(PositiveRemainder(t, kMsPerSecond)) : 0; }

double MakeTime(double hour, double minute, double second, double ms) {
    if (!std::isfinite(hour) || !std::isfinite(minute) || !std::isfinite(second) || !std::isfinite(ms)) return NAN;
    return std::trunc(hour) * kMsPerHour + std::trunc(minute) * kMsPerMinute + std::trunc(second) * kMsPerSecond +
           std::trunc(ms);
}

double MakeDay(double year, double month, double date) {
    if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(date)) return NAN;
    year = std::trunc(year);
    month = std::trunc(month);
    date = std::trunc(date);
    const double wholeYear = year + std::floor(month / kMonthsPerYear);
    const int monthInYear = static_cast<int>(PositiveRemainder(month, kMonthsPerYear));
    if (std::fabs(wholeYear) > kMaxCalendarTime / (kMsPerDay * 366)) return NAN;
    const int leap = DaysInYear(wholeYear) == 366 ? 1 : 0;
    return DayFromYear(wholeYear) + kMonthStart[leap][monthInYear] + date - 1;
}

double TimeClip(double t) {
    if (!std::isfinite(t) || std::fabs(t) > kMaxTime) return NAN;
    return std::trunc(t) + 0.0;
}

int DaysInMonth(double year, int month) {
    const int leap = DaysInYear(year) == 366 ? 1 : 0;
    return kMonthStart[leap][month + 1] - kMonthStart[leap][month];
}

double LocalTime(double utc) { return utc + LocalTimeZoneAdjustment(utc) + DaylightSavingAdjustment(utc); }

double UTCFromLocal(double local) {
    const double standard = local - LocalTimeZoneAdjustment(local);
    return standard - DaylightSavingAdjustment(standard);
}

}  // namespace DateMath
