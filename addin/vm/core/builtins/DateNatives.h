#pragma once
// The natives of the script class Date over the time value its instances hold. Each takes the
// instance's DateValue where the native takes the receiver; a Date object forwards to them.

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/core/builtins/DateValue.h"

class String;
class ZvmCore;

// clang-format off
// The eighteen getters and the component kind each reads.
#define ZVM_DATE_GETTERS(F)                                                                                      \
    F(getUTCFullYear, DateValue::kUTCFullYear)                                                                   \
    F(getUTCMonth, DateValue::kUTCMonth)                                                                         \
    F(getUTCDate, DateValue::kUTCDate)                                                                           \
    F(getUTCDay, DateValue::kUTCDay)                                                                             \
    F(getUTCHours, DateValue::kUTCHours)                                                                         \
    F(getUTCMinutes, DateValue::kUTCMinutes)                                                                     \
    F(getUTCSeconds, DateValue::kUTCSeconds)                                                                     \
    F(getUTCMilliseconds, DateValue::kUTCMilliseconds)                                                           \
    F(getFullYear, DateValue::kFullYear)                                                                         \
    F(getMonth, DateValue::kMonth)                                                                               \
    F(getDate, DateValue::kDate)                                                                                 \
    F(getDay, DateValue::kDay)                                                                                   \
    F(getHours, DateValue::kHours)                                                                               \
    F(getMinutes, DateValue::kMinutes)                                                                           \
    F(getSeconds, DateValue::kSeconds)                                                                           \
    F(getMilliseconds, DateValue::kMilliseconds)                                                                 \
    F(getTimezoneOffset, DateValue::kTimezoneOffset)                                                             \
    F(getTime, DateValue::kTime)
// clang-format on

// clang-format off
// The fourteen setters and their selectors: the first component they set (1 year to 7
// milliseconds), negative for UTC.
#define ZVM_DATE_SETTERS(F)                                                                                      \
    F(_setFullYear, 1)                                                                                           \
    F(_setMonth, 2)                                                                                              \
    F(_setDate, 3)                                                                                               \
    F(_setHours, 4)                                                                                              \
    F(_setMinutes, 5)                                                                                            \
    F(_setSeconds, 6)                                                                                            \
    F(_setMilliseconds, 7)                                                                                       \
    F(_setUTCFullYear, -1)                                                                                       \
    F(_setUTCMonth, -2)                                                                                          \
    F(_setUTCDate, -3)                                                                                           \
    F(_setUTCHours, -4)                                                                                          \
    F(_setUTCMinutes, -5)                                                                                        \
    F(_setUTCSeconds, -6)                                                                                        \
    F(_setUTCMilliseconds, -7)
// clang-format on

// clang-format off
struct DateNatives {
    // The text of the kind (DateValue::TextKind) as a new string; empty for an unknown kind.
    static String* _toString(ZvmCore* core, const DateValue& date, int32_t kind);
    // The time value as stored.
    static double valueOf(const DateValue& date) { return date.time(); }
    // Stores the time clip of the value and answers it.
    static double _setTime(DateValue& date, double value) { return date.setTime(value); }
    // The component of the kind (DateValue::Component).
    static double _get(const DateValue& date, int32_t kind) { return date.getComponent(kind); }
#define ZVM_DATE_GETTER(name, kind) \
    static double name(const DateValue& date) { return date.getComponent(kind); }
    ZVM_DATE_GETTERS(ZVM_DATE_GETTER)
#undef ZVM_DATE_GETTER

    // Sets components from the selector's on (see ZVM_DATE_SETTERS) with values[0..count): each is
    // converted with ToNumber in turn, and a NaN makes the date invalid at once, leaving the rest
    // unconverted. Arguments are read up to the milliseconds' position, also by the date setters,
    // which set year, month and day only. Answers the new time value. Conversion
    // may run script code and throw.
    static double _set(ZvmCore* core, DateValue& date, int32_t selector, const Atom* values, int32_t count);
#define ZVM_DATE_SETTER(name, selector)                                                        \
    static double name(ZvmCore* core, DateValue& date, const Atom* values, int32_t count) { \
        return _set(core, date, selector, values, count);                                    \
    }
    ZVM_DATE_SETTERS(ZVM_DATE_SETTER)
#undef ZVM_DATE_SETTER
};
// clang-format on
