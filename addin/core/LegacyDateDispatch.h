#pragma once

#include "core/ZorvelString.h"

// The legacy script engine's object kind of a Date: one native double, the time value.
constexpr int kLegacyObjectKindDate = 8;
// The engine converts at most this many arguments of a Date native.
constexpr int kLegacyDateMaxArguments = 7;

// The method numbers of the Date natives; the UTC twin of a local method is its number plus 128.
enum LegacyDateMethod : int {
    kDateGetFullYear = 0,
    kDateGetYear = 1,
    kDateGetMonth = 2,
    kDateGetDate = 3,
    kDateGetDay = 4,
    kDateGetHours = 5,
    kDateGetMinutes = 6,
    kDateGetSeconds = 7,
    kDateGetMilliseconds = 8,
    kDateSetFullYear = 9,
    kDateSetMonth = 10,
    kDateSetDate = 11,
    kDateSetHours = 12,
    kDateSetMinutes = 13,
    kDateSetSeconds = 14,
    kDateSetMilliseconds = 15,
    kDateGetTime = 16,
    kDateSetTime = 17,
    kDateGetTimezoneOffset = 18,
    kDateToString = 19,
    kDateSetYear = 20,
    kDateUTCOffset = 128,
    kDateConstructor = 256,
    kDateUTC = 257,
};

// The names the engine registers under those numbers, local methods from 0, UTC ones from 128.
extern const char kLegacyDateLocalMethodNames[];
extern const char kLegacyDateUTCMethodNames[];

// The this object of a Date native, as far as the natives read and write it.
struct LegacyDateTarget {
    int kind = 0;
    // A plain object that the constructor may turn into a Date.
    bool freshPlainObject = false;
    double time = 0;
};

// One argument as the engine hands it over: undefined, or its number.
struct LegacyDateArgument {
    bool undefined = true;
    double number = 0;
};

struct LegacyDateCall {
    int version = 0;  // the content version governing the running script
    LegacyDateTarget* thisObject = nullptr;
    int method = 0;
    const LegacyDateArgument* arguments = nullptr;
    int argumentCount = 0;
    bool constructing = false;
    // The platform clock in milliseconds since 1970 (null: the platform's own).
    double (*clock)() = nullptr;
};

struct LegacyDateResult {
    enum Kind { kNone, kNumber, kString } kind = kNone;
    double number = 0;
    ZorvelString text;
};

// The native behind every method of the legacy Date class.
void LegacyDateDispatch(const LegacyDateCall& call, LegacyDateResult* result);
