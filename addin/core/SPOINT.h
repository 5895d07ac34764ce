#pragma once

#include <cstdint>

// The runtime's integer point, in twips; also used as a vector.
struct SPOINT {
    int32_t x = 0;
    int32_t y = 0;

    // Exact length from the length-ratio table (no square root), rounded.
    static int32_t Length(const SPOINT& v);
    static int32_t Distance(const SPOINT& p, const SPOINT& q);
    // A cheap estimate, ax + ay - min / 2, for threshold tests only.
    static int32_t OctagonalLength(const SPOINT& v);
    static int32_t OctagonalDistance(const SPOINT& p, const SPOINT& q);
    // Direction of (to - from) in 16.16 degrees.
    static int32_t Angle(const SPOINT& to, const SPOINT& from);
    // centre + radius * (cos, sin)(angle), angle in 16.16 degrees.
    static void PolarOffset(SPOINT* out, int32_t radius, int32_t angle, const SPOINT& centre);
    // Rescales v to the target length in single precision; a zero vector stays as it is.
    static void Normalize(SPOINT* v, int32_t target);

    friend bool operator==(const SPOINT&, const SPOINT&) = default;
};
