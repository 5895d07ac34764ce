#pragma once

// The time zone of the process (TZ, else the system's) at an instant given in milliseconds since
// 1970 UTC. Local time is UTC + GetLocalTimeZoneOffsetMs + GetDaylightSavingAdjustmentMs.

// The offset from UTC without daylight saving, in milliseconds. Daylight saving always counts as
// one hour here, so a zone whose summer shift is another amount keeps the right sum, not the
// right parts.
double GetLocalTimeZoneOffsetMs(double timeMs);
// 3,600,000 while daylight-saving time is in effect, else 0.
double GetDaylightSavingAdjustmentMs(double timeMs);

// The names the VM platform layer calls.
inline double LocalTimeZoneAdjustment(double timeMs) { return GetLocalTimeZoneOffsetMs(timeMs); }
inline double DaylightSavingAdjustment(double timeMs) { return GetDaylightSavingAdjustmentMs(timeMs); }
