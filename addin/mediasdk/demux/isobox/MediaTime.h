#pragma once

#include <cstdint>
#include <limits>

namespace mediasdk {

namespace isobox {

// Media ticks to nanoseconds in double precision, truncated toward zero; out-of-range results
// saturate and a zero timescale gives 0.
inline int64_t ticksToNs(double ticks, uint32_t timescale) {
    if (timescale == 0) return 0;
    const double ns = ticks * 1e9 / double(timescale);
    if (ns >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (ns <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return int64_t(ns);
}

}  // namespace isobox

namespace isobox {

// Offsets and times read from a file may sit anywhere in the 64-bit range; sums of them wrap
// (the result is then meaningless but defined) instead of overflowing.
inline int64_t addWrapping(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }

}  // namespace isobox

}  // namespace mediasdk
