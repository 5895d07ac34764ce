#include "vm/core/builtins/DateValue.h"

#include <cmath>
#include <initializer_list>
#include <iterator>

#include "vm/core/NumberUtils.h"
#include "vm/memory/VMPlatform.h"

namespace {

constexpr double kMsPerHour = 3600000.0;
constexpr double kMsPerMinute = 60000.0;
constexpr double kMsPerSecond = 1000.0;
constexpr double kDaylightSavingHour = 3600000.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Days before each month, the thirteenth entry the year's length; row 1 for leap years.
constexpr int32_t kMonthStart[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};
constexpr char kMonthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr char kDayNames[] = "SunMonTueWedThuFriSat";
constexpr char16_t kInvalidDate[] = u"Invalid Date";

// x modulo m as an integer in [0, m): the C remainder, truncated, moved up when negative.
double positiveModulo(double x, double m) {
    double r = std::trunc(std::fmod(x, m));
    if (r < 0) r += m;
    return r + 0.0;
}

double integer(double value) { return NumberUtils::toInteger(value); }

// The standard offset of the present moment and the daylight-saving hour at t.
double localTZA() { return zvm::Platform::localTimeOffset(); }
double daylightSaving(double t) { return zvm::Platform::daylightSavingsAdjustment(t); }

// One argument of a text form: a number, or three letters of a name table.
struct TextArg {
    double number;
    const char* name;
};

// Writes the format's text into units: %3 three letters of a name, %2 a number 0-99 as two
// digits, %d a signed integer, %c one character, %s a NUL-terminated text; a % before anything
// else is dropped with that character. Never writes past capacity.
int32_t formatDateText(char16_t* units, int32_t capacity, const char* format, std::initializer_list<TextArg> args) {
    int32_t length = 0;
    auto put = [&](char c) {
        if (length < capacity) units[length++] = static_cast<unsigned char>(c);
    };
    const TextArg* arg = args.begin();
    auto next = [&]() -> const TextArg* { return arg == args.end() ? nullptr : arg++; };
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            put(*p);
            continue;
        }
        const char directive = *++p;
        if (directive == '\0') break;
        const TextArg* value = nullptr;
        switch (directive) {
        case '3':
            if ((value = next()) != nullptr && value->name != nullptr) {
                for (int i = 0; i < 3 && value->name[i] != '\0'; ++i) put(value->name[i]);
            }
            break;
        case '2':
            if ((value = next()) != nullptr) {
                const double n = positiveModulo(value->number, 100);
                put(static_cast<char>('0' + static_cast<int>(n / 10)));
                put(static_cast<char>('0' + static_cast<int>(n) % 10));
            }
            break;
        case 'd':
            if ((value = next()) != nullptr) {
                char digits[NumberUtils::kDoubleTextCapacity];
                const char* start = digits;
                int32_t count = 0;
                if (std::fabs(value->number) < 9.0e18) {
                    count = NumberUtils::kIntegerTextCapacity;
                    start = NumberUtils::formatInteger(static_cast<int64_t>(value->number), digits, &count, 10, false);
                } else {
                    count = NumberUtils::formatDouble(value->number, NumberUtils::kModeToString, 0, 0, digits);
                }
                for (int32_t i = 0; start != nullptr && i < count; ++i) put(start[i]);
            }
            break;
        case 'c':
            if ((value = next()) != nullptr) put(static_cast<char>(value->number));
            break;
        case 's':
            if ((value = next()) != nullptr && value->name != nullptr) {
                for (const char* s = value->name; *s != '\0'; ++s) put(*s);
            }
            break;
        default: break;
        }
    }
    return length;
}

}  // namespace

double DateValue::setNow() { return m_time = zvm::Platform::currentTimeMillis(); }

double DateValue::timeClip(double value) {
    if (!std::isfinite(value) || std::fabs(value) > kMaxTime) return kNaN;
    return integer(value) + 0.0;
}

double DateValue::day(double t) { return std::floor(t / kMsPerDay); }

double DateValue::dayFromYear(double y) {
    return 365.0 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) +
           std::floor((y - 1601) / 400);
}

double DateValue::timeFromYear(double y) { return dayFromYear(y) * kMsPerDay; }

bool DateValue::inLeapYear(double y) {
    return std::fmod(y, 4) == 0 && (std::fmod(y, 100) != 0 || std::fmod(y, 400) == 0);
}

double DateValue::yearFromTime(double t) {
    if (!std::isfinite(t)) return kNaN;
    // An estimate from the mean year, then corrected; a few steps suffice wherever doubles still
    // tell neighbouring years apart.
    double y = std::floor(day(t) / 365.2425) + 1970;
    for (int i = 0; i < 8 && timeFromYear(y) > t; ++i) y -= 1;
    for (int i = 0; i < 8 && timeFromYear(y + 1) <= t; ++i) y += 1;
    return y;
}

namespace {

// The month 0-11 of a day within its year.
int32_t monthOfYearDay(double dayInYear, bool leap) {
    const int32_t(&start)[13] = kMonthStart[leap ? 1 : 0];
    for (int32_t m = 0; m < 11; ++m) {
        if (dayInYear < start[m + 1]) return m;
    }
    return 11;
}

}  // namespace

int32_t DateValue::monthFromTime(double t) {
    const double y = yearFromTime(t);
    return monthOfYearDay(day(t) - dayFromYear(y), inLeapYear(y));
}

double DateValue::dateFromTime(double t) {
    const double y = yearFromTime(t);
    const bool leap = inLeapYear(y);
    const double d = day(t) - dayFromYear(y);
    return d - kMonthStart[leap ? 1 : 0][monthOfYearDay(d, leap)] + 1;
}

int32_t DateValue::weekDay(double t) { return static_cast<int32_t>(positiveModulo(day(t) + 4, 7)); }

// Half a millisecond up, so that a fraction just below the hour reads as the next hour. Rounded
// exactly: t + 0.5 in doubles rounds an odd t above 2^52 up, and the hour's last millisecond there
// would read as the next hour.
double DateValue::hourFromTime(double t) {
    const double whole = std::floor(t);
    const double rounded = t - whole >= 0.5 ? whole + 1 : whole;
    return positiveModulo(std::floor(rounded / kMsPerHour), 24);
}
double DateValue::minFromTime(double t) { return positiveModulo(std::floor(t / kMsPerMinute), 60); }
double DateValue::secFromTime(double t) { return positiveModulo(std::floor(t / kMsPerSecond), 60); }
double DateValue::msFromTime(double t) { return positiveModulo(t, kMsPerSecond); }

double DateValue::makeDay(double year, double month, double date) {
    if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(date)) return kNaN;
    const double m = integer(month);
    const double ym = integer(year) + std::floor(m / 12);
    // Beyond a 32-bit year no time value is in range; a wrapped year would give a valid date.
    if (ym < std::numeric_limits<int32_t>::min() || ym > std::numeric_limits<int32_t>::max()) return kNaN;
    const auto mn = static_cast<int32_t>(positiveModulo(m, 12));
    return dayFromYear(ym) + kMonthStart[inLeapYear(ym) ? 1 : 0][mn] + integer(date) - 1;
}

double DateValue::makeTime(double hours, double minutes, double seconds, double milliseconds) {
    if (!std::isfinite(hours) || !std::isfinite(minutes) || !std::isfinite(seconds) || !std::isfinite(milliseconds))
        return kNaN;
    return integer(hours) * kMsPerHour + integer(minutes) * kMsPerMinute + integer(seconds) * kMsPerSecond +
           integer(milliseconds);
}

double DateValue::localTime(double t) { return t + localTZA() + daylightSaving(t); }

double DateValue::utcFromLocal(double local) {
    const double tza = localTZA();
    const double dst = daylightSaving(local - tza);
    // Inside the spring-forward gap the hour before reads as standard time: move an hour later.
    if (dst != 0 && daylightSaving(local - tza - kDaylightSavingHour) == 0) local += kDaylightSavingHour;
    return local - tza - dst;
}

double DateValue::timezoneOffset(double t) { return (t - localTime(t)) / kMsPerMinute; }

double DateValue::compose(double* out, bool utc, double year, double month, double day, double hours, double minutes,
                          double seconds, double milliseconds) {
    if (year < 100) year += 1900;
    const double days = makeDay(year, month, day);
    const double time = makeTime(hours, minutes, seconds, milliseconds);
    double t = kNaN;
    if (std::isfinite(days) && std::isfinite(time)) {
        t = integer(days) * kMsPerDay + integer(time);
        if (!utc) t = utcFromLocal(t);
        if (!std::isfinite(t)) t = kNaN;
    }
    *out = t;
    return t;
}

double DateValue::getComponent(int32_t kind) const {
    const double t = m_time;
    if (!isValid()) return kNaN;
    const double u = kind >= kFullYear && kind <= kMilliseconds ? localTime(t) : t;
    switch (kind) {
    case kUTCFullYear:
    case kFullYear: return yearFromTime(u);
    case kUTCMonth:
    case kMonth: return monthFromTime(u);
    case kUTCDate:
    case kDate: return dateFromTime(u);
    case kUTCDay:
    case kDay: return weekDay(u);
    case kUTCHours:
    case kHours: return hourFromTime(u);
    case kUTCMinutes:
    case kMinutes: return minFromTime(u);
    case kUTCSeconds:
    case kSeconds: return secFromTime(u);
    case kUTCMilliseconds:
    case kMilliseconds: return msFromTime(u);
    case kTimezoneOffset: return timezoneOffset(t);
    case kTime: return t;
    default: return 0;
    }
}

double DateValue::setTimeOfDay(bool utc, double hours, double minutes, double seconds, double milliseconds) {
    if (!isValid()) return m_time;
    const double u = utc ? m_time : localTime(m_time);
    if (std::isnan(hours)) hours = hourFromTime(u);
    if (std::isnan(minutes)) minutes = minFromTime(u);
    if (std::isnan(seconds)) seconds = secFromTime(u);
    if (std::isnan(milliseconds)) milliseconds = msFromTime(u);
    // An infinite part leaves no time of day: the date becomes invalid.
    const double time = makeTime(hours, minutes, seconds, milliseconds);
    double t = integer(day(u)) * kMsPerDay + time;
    if (!utc) t = utcFromLocal(t);
    return setTime(t);
}

double DateValue::setDate(bool utc, double year, double month, double date) {
    double u = 0;
    if (!isValid()) {
        // Nothing to start from: the date stays invalid and the call answers 0.
        if (std::isnan(year)) return 0;
        u = 0;
    } else {
        u = utc ? m_time : localTime(m_time);
    }
    if (std::isnan(year)) year = yearFromTime(u);
    if (std::isnan(month)) month = monthFromTime(u);
    if (std::isnan(date)) date = dateFromTime(u);
    double t = makeDay(year, month, date) * kMsPerDay + positiveModulo(u, kMsPerDay);
    if (!utc) t = utcFromLocal(t);
    return setTime(t);
}

void DateValue::format(int32_t kind, char16_t* units, int32_t* length) const {
    *length = 0;
    if (kind < 0 || kind >= kTextKindCount) return;
    if (!isValid()) {
        constexpr int32_t n = static_cast<int32_t>(std::size(kInvalidDate)) - 1;
        for (int32_t i = 0; i < n; ++i) units[i] = kInvalidDate[i];
        *length = n;
        return;
    }
    const double t = m_time;
    const double u = kind == kTextUTC ? t : localTime(t);
    const TextArg weekday{0, kDayNames + 3 * weekDay(u)};
    const TextArg month{0, kMonthNames + 3 * monthFromTime(u)};
    const TextArg date{dateFromTime(u), nullptr};
    const TextArg year{yearFromTime(u), nullptr};
    const double h = hourFromTime(u);
    const TextArg hours{h, nullptr};
    const TextArg minutes{minFromTime(u), nullptr};
    const TextArg seconds{secFromTime(u), nullptr};
    const double w = std::trunc((u - t) / kMsPerMinute);
    const TextArg sign{static_cast<double>(w < 0 ? '-' : '+'), nullptr};
    const TextArg offsetHours{std::trunc(std::fabs(w) / 60), nullptr};
    const TextArg offsetMinutes{std::fmod(std::fabs(w), 60), nullptr};
    const double h12 = std::fmod(h, 12);
    const TextArg clockHours{h12 == 0 ? 12 : h12, nullptr};
    const TextArg meridiem{static_cast<double>(h > 11 ? 'P' : 'A'), nullptr};
    const int32_t n = kTextCapacity;
    switch (kind) {
    case kTextFull:
        *length =
            formatDateText(units, n, "%3 %3 %d %2:%2:%2 GMT%c%2%2 %d",
                           {weekday, month, date, hours, minutes, seconds, sign, offsetHours, offsetMinutes, year});
        break;
    case kTextDate:
    case kTextLocaleDate: *length = formatDateText(units, n, "%3 %3 %d %d", {weekday, month, date, year}); break;
    case kTextTime:
        *length =
            formatDateText(units, n, "%2:%2:%2 GMT%c%2%2", {hours, minutes, seconds, sign, offsetHours, offsetMinutes});
        break;
    case kTextLocale:
        *length = formatDateText(units, n, "%3 %3 %d %d %2:%2:%2 %cM",
                                 {weekday, month, date, year, clockHours, minutes, seconds, meridiem});
        break;
    case kTextLocaleTime:
        *length = formatDateText(units, n, "%2:%2:%2 %cM", {clockHours, minutes, seconds, meridiem});
        break;
    case kTextUTC:
        *length =
            formatDateText(units, n, "%3 %3 %d %2:%2:%2 %d UTC", {weekday, month, date, hours, minutes, seconds, year});
        break;
    default: break;
    }
}
