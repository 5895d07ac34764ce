// The process clock: milliseconds since the first call in this process (which returns 0), on a
// steady clock.
#pragma once

long long GetProcessTime();
