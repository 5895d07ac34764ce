#pragma once

// The platform's time-zone adjustments for a time value (milliseconds since 1970 UTC), from the
// process's default time zone (TZ, else the system's).

// The standard offset of local time at that instant, without daylight saving, in milliseconds.
double LocalTimeZoneAdjustment(double time);
// 3,600,000 when the default time zone is in daylight-saving time at that instant, else 0.
double DaylightSavingAdjustment(double time);
