#include "core/LegacyDateDispatch.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/DateFormat.h"
#include "core/DateMath.h"
#include "platform/PlatformClock.h"
#include "platform/PlayerTrace.h"

const char kLegacyDateLocalMethodNames[] =
    "getFullYear,getYear,getMonth,getDate,getDay,getHours,getMinutes,getSeconds,getMilliseconds,"
    "setFullYear,setMonth,setDate,setHours,setMinutes,setSeconds,setMilliseconds,getTime,setTime,"
    "getTimezoneOffset,toString,setYear";
const char kLegacyDateUTCMethodNames[] =
    "getUTCFullYear,getUTCYear,getUTCMonth,getUTCDate,getUTCDay,getUTCHours,getUTCMinutes,getUTCSeconds,"
    "getUTCMilliseconds,setUTCFullYear,setUTCMonth,setUTCDate,setUTCHours,setUTCMinutes,setUTCSeconds,"
    "setUTCMilliseconds";

namespace {

using DateMath::kMsPerDay;

constexpr double kTwoDigitYearBase = 1900;
constexpr double kTwoDigitYearLimit = 100;
constexpr int kFirstWholeMillisVersion = 8;
constexpr int kMonthClampVersion = 7;
constexpr int kLastMonth = 11;
constexpr int kLastDayOfAnyMonth = 31;

// The converted arguments: the list ends at the first undefined one.
struct Arguments {
    std::array<double, kLegacyDateMaxArguments> value{};
    int count = 0;

    explicit Arguments(const LegacyDateCall& call) {
        const int given = std::clamp(call.argumentCount, 0, kLegacyDateMaxArguments);
        for (int i = 0; i < given && call.arguments != nullptr && !call.arguments[i].undefined; ++i)
            value[count++] = call.arguments[i].number;
    }
    double Or(int index, double fallback) const { return index < count ? value[index] : fallback; }
};

double Now(const LegacyDateCall& call) { return call.clock != nullptr ? call.clock() : GetCurrentTimeMillis(); }

void SetNumber(LegacyDateResult* result, double number) {
    result->kind = LegacyDateResult::kNumber;
    result->number = number;
}

void SetText(LegacyDateResult* result, double time) {
    result->kind = LegacyDateResult::kString;
    result->text = "";
    DateFormat(result->text, kDateFormatLocalLong, time);
}

// Year, month, day, hours, minutes, seconds, milliseconds as the constructor and Date.UTC read them.
double TimeFromFields(const Arguments& args) {
    double year = args.Or(0, NAN);
    if (year < kTwoDigitYearLimit) year += kTwoDigitYearBase;
    const double day = DateMath::MakeDay(year, args.Or(1, 0), args.Or(2, 1));
    const double time = DateMath::MakeTime(args.Or(3, 0), args.Or(4, 0), args.Or(5, 0), args.Or(6, 0));
    return day * kMsPerDay + time;
}

// The time of day for the date setters: a plain remainder before version 8.
double DateSetterTimeWithinDay(double t, int version) {
    double within = std::fmod(t, kMsPerDay);
    if (version >= kFirstWholeMillisVersion && within < 0) {
        within += kMsPerDay;
        if (within < 0) ZORVEL_ASSERT_FAILED();
    }
    return within;
}

double Getter(int method, double t, double utc) {
    if (std::isnan(t)) return NAN;
    switch (method) {
    case kDateGetFullYear: return DateMath::YearFromTime(t);
    case kDateGetYear: return DateMath::YearFromTime(t) - kTwoDigitYearBase;
    case kDateGetMonth: return DateMath::MonthFromTime(t);
    case kDateGetDate: return DateMath::DateFromTime(t);
    case kDateGetDay: return DateMath::WeekDay(t);
    case kDateGetHours: return DateMath::HourFromTime(t);
    case kDateGetMinutes: return DateMath::MinFromTime(t);
    case kDateGetSeconds: return DateMath::SecFromTime(t);
    case kDateGetMilliseconds: return DateMath::MsFromTime(t);
    case kDateGetTime: return utc;
    default: return (utc - DateMath::LocalTime(utc)) / DateMath::kMsPerMinute;  // getTimezoneOffset
    }
}

double Setter(int method, double t, const Arguments& args, int version) {
    using namespace DateMath;
    const auto field = [&](int index, double fallback) { return args.Or(index, fallback); };
    switch (method) {
    case kDateSetFullYear:
        return MakeDay(field(0, YearFromTime(t)), field(1, MonthFromTime(t)), field(2, DateFromTime(t))) * kMsPerDay +
               DateSetterTimeWithinDay(t, version);
    case kDateSetYear: {
        double year = field(0, YearFromTime(t));
        if (year >= 0 && year < kTwoDigitYearLimit) year += kTwoDigitYearBase;
        return MakeDay(year, MonthFromTime(t), DateFromTime(t)) * kMsPerDay + DateSetterTimeWithinDay(t, version);
    }
    case kDateSetMonth: {
        double month = field(0, MonthFromTime(t));
        if (std::isnan(month)) month = 0;
        double day = DateFromTime(t);
        if (args.count >= 2) {
            day = args.value[1];
        } else if (version >= kMonthClampVersion && month >= 0 && month <= kLastMonth && day >= 1 &&
                   day <= kLastDayOfAnyMonth) {
            day = std::min<double>(day, DaysInMonth(YearFromTime(t), static_cast<int>(month)));
        }
        return MakeDay(YearFromTime(t), month, day) * kMsPerDay + DateSetterTimeWithinDay(t, version);
    }
    case kDateSetDate:
        return MakeDay(YearFromTime(t), MonthFromTime(t), field(0, DateFromTime(t))) * kMsPerDay +
               DateSetterTimeWithinDay(t, version);
    default: {
        // setHours, setMinutes, setSeconds, setMilliseconds: the first argument is the field of
        // the method, the earlier fields come from t.
        std::array<double, 4> fields = {static_cast<double>(HourFromTime(t)), static_cast<double>(MinFromTime(t)),
                                        static_cast<double>(SecFromTime(t)), static_cast<double>(MsFromTime(t))};
        const int first = method - kDateSetHours;
        for (int i = first; i < 4; ++i) fields[i] = field(i - first, fields[i]);
        return Day(t) * kMsPerDay + MakeTime(fields[0], fields[1], fields[2], fields[3]);
    }
    }
}

void Construct(const LegacyDateCall& call, LegacyDateResult* result) {
    if (!call.constructing) {
        SetText(result, Now(call));
        return;
    }
    LegacyDateTarget* target = call.thisObject;
    if (target == nullptr || (!target->freshPlainObject && target->kind != kLegacyObjectKindDate)) return;
    const Arguments args(call);
    double value;
    if (args.count == 0) {
        value = Now(call);
        if (call.version >= kFirstWholeMillisVersion) value = std::floor(value + 0.5);
    } else if (args.count == 1) {
        value = args.value[0];
    } else {
        value = DateMath::UTCFromLocal(TimeFromFields(args));
    }
    target->time = value;
    target->kind = kLegacyObjectKindDate;
    target->freshPlainObject = false;
}

}  // namespace

void LegacyDateDispatch(const LegacyDateCall& call, LegacyDateResult* result) {
    *result = LegacyDateResult();
    if (call.method == kDateConstructor) {
        Construct(call, result);
        return;
    }
    if (call.method == kDateUTC) {
        const Arguments args(call);
        if (args.count >= 2) SetNumber(result, TimeFromFields(args));
        return;
    }
    LegacyDateTarget* target = call.thisObject;
    if (target == nullptr || target->kind != kLegacyObjectKindDate) return;
    const bool utc = call.method >= kDateUTCOffset;
    const int method = utc ? call.method - kDateUTCOffset : call.method;
    const double stored = target->time;
    const double t = utc ? stored : DateMath::LocalTime(stored);
    if (method == kDateToString) {
        SetText(result, stored);
        return;
    }
    if (method <= kDateGetMilliseconds || method == kDateGetTime || method == kDateGetTimezoneOffset) {
        SetNumber(result, Getter(method, t, stored));
        return;
    }
    double value;
    if (method == kDateSetTime) {
        value = Arguments(call).Or(0, NAN);
    } else if (method <= kDateSetMilliseconds || method == kDateSetYear) {
        value = Setter(method, t, Arguments(call), call.version);
        if (!utc) value = DateMath::UTCFromLocal(value);
    } else {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    value = DateMath::TimeClip(value);
    target->time = value;
    SetNumber(result, value);
}
