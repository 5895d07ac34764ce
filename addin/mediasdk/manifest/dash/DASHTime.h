#pragma once

#include <cstdint>

namespace mediasdk {

// Timescale units to nanoseconds (value × 1e9 / timescale), saturated instead of overflowing; a
// timescale of 0 leaves the value as it is.
inline int64_t dashToNanos(__int128 value, uint32_t timescale) {
    const __int128 v = timescale == 0 ? value : value * 1000000000 / timescale;
    if (v > INT64_MAX) return INT64_MAX;
    if (v < INT64_MIN) return INT64_MIN;
    return int64_t(v);
}

inline int64_t dashSaturate(__int128 v) {
    if (v > INT64_MAX) return INT64_MAX;
    if (v < INT64_MIN) return INT64_MIN;
    return int64_t(v);
}

}  // namespace mediasdk
