#include "vm/core/builtins/DateNatives.h"

#include <cmath>
#include <limits>

#include "vm/core/ZvmCore.h"

namespace {

constexpr int32_t kComponentSlots = 7;  // year, month, day, hours, minutes, seconds, milliseconds
constexpr int32_t kFirstTimeSlot = 3;

}  // namespace

String* DateNatives::_toString(ZvmCore* core, const DateValue& date, int32_t kind) {
    char16_t units[DateValue::kTextCapacity];
    int32_t length = 0;
    date.format(kind, units, &length);
    return core->newStringUTF16(units, length);
}

double DateNatives::_set(ZvmCore* core, DateValue& date, int32_t selector, const Atom* values, int32_t count) {
    double parts[kComponentSlots];
    for (double& part : parts) part = std::numeric_limits<double>::quiet_NaN();
    const int64_t magnitude = selector < 0 ? -static_cast<int64_t>(selector) : selector;
    if (magnitude < 1 || magnitude > kComponentSlots) return date.time();
    const auto first = static_cast<int32_t>(magnitude - 1);
    const bool utc = selector < 0;
    const bool timeOfDay = first >= kFirstTimeSlot;
    // Every setter reads its arguments up to milliseconds: a date setter converts those after the
    // day too, and a NaN among them makes the date invalid, though only year to day are set.
    for (int32_t i = 0; i < count && first + i < kComponentSlots; ++i) {
        const double value = core->number(values[i]);
        if (std::isnan(value)) return date.setTime(value);
        parts[first + i] = value;
    }
    if (timeOfDay) return date.setTimeOfDay(utc, parts[3], parts[4], parts[5], parts[6]);
    // Script sees the stored value: an invalid date that no year revives stays NaN.
    date.setDate(utc, parts[0], parts[1], parts[2]);
    return date.time();
}
