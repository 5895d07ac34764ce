#pragma once

#include <cstdint>

// Milliseconds since the time base (process start until FixTickBase is called), from the
// monotonic clock, folded below 2^31.
int32_t GetTickMillis();
// Sets the time base to now; later calls do nothing.
void FixTickBase();
// The current time in milliseconds since 1970, with a fraction.
double GetCurrentTimeMillis();
