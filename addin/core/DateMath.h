#pragma once

// The calendar arithmetic of time values: doubles counting milliseconds since 1970-01-01 UTC,
// with the day, year and month rules of the script language's Date.
namespace DateMath {

constexpr double kMsPerSecond = 1000.0;
constexpr double kMsPerMinute = 60000.0;
constexpr double kMsPerHour = 3600000.0;
constexpr double kMsPerDay = 86400000.0;
// The largest magnitude a time value may have.
constexpr double kMaxTime = 8.64e15;

double Day(double t);
// The non-negative remainder of t by one day.
double TimeWithinDay(double t);
int DaysInYear(double year);
bool InLeapYear(double t);
double DayFromYear(double year);
double TimeFromYear(double year);
// NaN for a time too far from 1970 to be placed in a year.
double YearFromTime(double t);
// 0-11, or -1 when the time has no month.
int MonthFromTime(double t);
// 1-31, or 0 when the time has no date.
int DateFromTime(double t);
// 0 (Sunday) to 6, or -1 for a time that is not finite.
int WeekDay(double t);
int HourFromTime(double t);
int MinFromTime(double t);
int SecFromTime(double t);
int MsFromTime(double t);
// Each field truncated toward zero; NaN when one is not finite.
double MakeTime(double hour, double minute, double second, double ms);
double MakeDay(double year, double month, double date);
// NaN when the value is not finite or its magnitude exceeds kMaxTime; else truncated.
double TimeClip(double t);
// The length of a month (0-11) of a year.
int DaysInMonth(double year, int month);

// Local time: UTC plus the platform's standard offset and daylight-saving adjustment.
double LocalTime(double utc);
double UTCFromLocal(double local);

}  // namespace DateMath
