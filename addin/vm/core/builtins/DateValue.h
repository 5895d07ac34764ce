#pragma once
// The time value of a script Date: milliseconds since 1970-01-01 00:00:00 UTC as a double, NaN for
// an invalid date. Day and time arithmetic as ECMAScript defines it, in UTC or in the process's
// time zone (the VM platform layer's standard offset of the present moment plus the daylight
// saving hour at the instant).

#include <cstdint>
#include <limits>

class DateValue {
public:
    // Component kinds of getComponent: UTC 0-7, the same in local time 8-15, then the zone offset
    // in minutes and the time value. Any other kind gives 0.
    enum Component : int32_t {
        kUTCFullYear = 0,
        kUTCMonth,
        kUTCDate,
        kUTCDay,
        kUTCHours,
        kUTCMinutes,
        kUTCSeconds,
        kUTCMilliseconds,
        kFullYear,
        kMonth,
        kDate,
        kDay,
        kHours,
        kMinutes,
        kSeconds,
        kMilliseconds,
        kTimezoneOffset,
        kTime,
        kComponentCount
    };
    // Text kinds of format, in the order toString, toDateString, toTimeString, toLocaleString,
    // toLocaleDateString, toLocaleTimeString, toUTCString. Any other kind writes nothing.
    enum TextKind : int32_t {
        kTextFull = 0,
        kTextDate,
        kTextTime,
        kTextLocale,
        kTextLocaleDate,
        kTextLocaleTime,
        kTextUTC,
        kTextKindCount
    };
    // Every text fits in this many units.
    static constexpr int32_t kTextCapacity = 256;
    static constexpr double kMaxTime = 8.64e15;
    static constexpr double kMsPerDay = 86400000.0;

    DateValue() = default;
    explicit DateValue(double time) : m_time(time) {}

    double time() const { return m_time; }
    // NaN (and, from a caller's own value, an infinity) is an invalid date.
    bool isValid() const { return m_time - m_time == 0; }
    // Stores the time clip of the value and answers what was stored.
    double setTime(double value) { return m_time = timeClip(value); }
    // The platform clock's whole milliseconds.
    double setNow();

    // NaN for an invalid date.
    double getComponent(int32_t kind) const;
    // Replace the time of day or the date; a component given as NaN keeps its current value (in
    // local time unless utc). The result is converted back from local time unless utc, clipped,
    // stored and answered. An invalid date stays invalid, except that setDate starts from +0
    // when a year is given (without one it answers 0).
    double setTimeOfDay(bool utc, double hours, double minutes, double seconds, double milliseconds);
    double setDate(bool utc, double year, double month, double day);
    // Writes the text of the kind into units (at least kTextCapacity of them); "Invalid Date" for
    // an invalid date.
    void format(int32_t kind, char16_t* units, int32_t* length) const;

    // The time value of a date text (Date.parse; the Date constructor with one String): the
    // texts format writes and looser forms (month names, slashed dates, times with colons, AM and
    // PM, UTC, signed offsets). Not clipped; NaN for anything it cannot read, never a throw.
    static double parseDateString(const char16_t* units, int32_t length);

    // Composes a time value from its parts: a year below 100 counts from 1900; a part that is not
    // finite, or a result that is not, gives NaN. Without utc the parts are local time. Not
    // clipped.
    static double compose(double* out, bool utc, double year, double month, double day, double hours, double minutes,
                          double seconds, double milliseconds);

    // ECMAScript's calendar operations on time values and their parts.
    static double timeClip(double value);
    static double day(double t);
    static double dayFromYear(double year);
    static double timeFromYear(double year);
    static bool inLeapYear(double year);
    static double yearFromTime(double t);
    static int32_t monthFromTime(double t);
    static double dateFromTime(double t);
    static int32_t weekDay(double t);
    static double hourFromTime(double t);
    static double minFromTime(double t);
    static double secFromTime(double t);
    static double msFromTime(double t);
    // NaN when a part is not finite or the year leaves the 32-bit range.
    static double makeDay(double year, double month, double date);
    static double makeTime(double hours, double minutes, double seconds, double milliseconds);
    // Local time of a UTC time value and back; a local time inside the spring-forward gap moves
    // one hour later, one in the repeated autumn hour reads as standard time.
    static double localTime(double t);
    static double utcFromLocal(double local);
    // (t - localTime(t)) in minutes.
    static double timezoneOffset(double t);

private:
    double m_time = std::numeric_limits<double>::quiet_NaN();
};

// One component of a time value by the kinds of DateValue::getComponent.
inline double dateComponent(double time, int32_t which) { return DateValue(time).getComponent(which); }
