#include "core/DateFormat.h"

#include <cmath>
#include <cstdlib>

#include "core/DateMath.h"
#include "core/ZorvelString.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr char kWeekDayNames[] = "SunMonTueWedThuFriSat";
constexpr char kMonthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr int kNameLength = 3;
constexpr int kMinutesPerHour = 60;

struct Fields {
    int year, month, day, hours, minutes, seconds, weekDay;
};

bool Split(double t, Fields* fields) {
    if (std::isnan(t)) return false;
    const double year = DateMath::YearFromTime(t);
    const int month = DateMath::MonthFromTime(t);
    const int weekDay = DateMath::WeekDay(t);
    if (std::isnan(year) || month < 0 || weekDay < 0) return false;
    *fields = {static_cast<int>(year),
               month,
               DateMath::DateFromTime(t),
               DateMath::HourFromTime(t),
               DateMath::MinFromTime(t),
               DateMath::SecFromTime(t),
               weekDay};
    return true;
}

}  // namespace

void DateFormat(ZorvelString& out, int form, double time) {
    if (form < kDateFormatDateTimeDashed || form > kDateFormatLocalLong) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    const bool local = form == kDateFormatLocalLong;
    const double shown = local ? DateMath::LocalTime(time) : time;
    Fields f{};
    if (!Split(shown, &f)) {
        out.Append("Invalid Date");
        return;
    }
    switch (form) {
    case kDateFormatDateTimeDashed:
        out.Format("%d-%2-%2-%2-%2-%2", f.year, f.month + 1, f.day, f.hours, f.minutes, f.seconds);
        break;
    case kDateFormatDate: out.Format("%d-%2-%2", f.year, f.month + 1, f.day); break;
    case kDateFormatTime: out.Format("%2:%2:%2", f.hours, f.minutes, f.seconds); break;
    default: {
        const auto offsetMinutes = static_cast<int>(std::lround((shown - time) / DateMath::kMsPerMinute));
        const int magnitude = std::abs(offsetMinutes);
        out.Format("%3 %3 %d %2:%2:%2 GMT%c%2%2 %d", kWeekDayNames + kNameLength * f.weekDay,
                   kMonthNames + kNameLength * f.month, f.day, f.hours, f.minutes, f.seconds,
                   offsetMinutes < 0 ? '-' : '+', magnitude / kMinutesPerHour, magnitude % kMinutesPerHour, f.year);
        break;
    }
    }
}
