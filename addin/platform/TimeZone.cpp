#include "platform/TimeZone.h"

#include <time.h>

#include <cmath>
#include <limits>

#include "platform/PlayerTrace.h"

namespace {

constexpr double kMillisPerSecond = 1000.0;
constexpr double kDaylightSavingMillis = 3600000.0;

// The broken-down local time at the instant, or false when the C library cannot give one (a
// time beyond what time_t or the calendar holds).
bool LocalAt(double timeMs, tm* out) {
    if (!std::isfinite(timeMs)) return false;
    const double seconds = std::floor(timeMs / kMillisPerSecond);
    if (seconds < static_cast<double>(std::numeric_limits<time_t>::min()) ||
        seconds > static_cast<double>(std::numeric_limits<time_t>::max()))
        return false;
    const auto when = static_cast<time_t>(seconds);
    tzset();
    return localtime_r(&when, out) != nullptr;
}

}  // namespace

double GetDaylightSavingAdjustmentMs(double timeMs) {
    tm local{};
    if (!LocalAt(timeMs, &local)) return 0;
    return local.tm_isdst > 0 ? kDaylightSavingMillis : 0;
}

double GetLocalTimeZoneOffsetMs(double timeMs) {
    tm local{};
    if (!LocalAt(timeMs, &local)) {
        // Beyond what the C library covers: the offset at 1970 stands in.
        if (!LocalAt(0, &local)) {
            ZORVEL_ASSERT_FAILED();
            return 0;
        }
    }
    const double dst = local.tm_isdst > 0 ? kDaylightSavingMillis : 0;
    return static_cast<double>(local.tm_gmtoff) * kMillisPerSecond - dst;
}
