#pragma once

#include <cstdint>

// The wall clock: milliseconds since 1970-01-01 00:00 UTC, with a fraction.
double GetCurrentTimeMillis();
// Sets the tick base to now when it is not set yet (once, at platform start).
void InitTickBase();
// Whole milliseconds since the tick base, from the monotonic clock; wraps to 0 at 2^31 and is
// never negative.
int32_t GetTickMillis();

// Tests only: the monotonic microseconds the tick count reads (null: the clock's), and the base.
using MonotonicSource = uint64_t (*)();
void SetMonotonicSourceForTesting(MonotonicSource source);
void SetTickBaseForTesting(uint64_t microseconds);
