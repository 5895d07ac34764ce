#pragma once

#include <cstdint>

// A colour transform: its kind, then per channel (alpha, red, green, blue) a signed 8.8
// multiplier and a signed offset, in that order.
struct ColorTransformRecord {
    static constexpr int32_t kIdentity = 0;
    static constexpr int32_t kHasMultiply = 0x1;  // kind 1: multipliers only
    static constexpr int32_t kHasAdd = 0x2;       // kind 2: offsets only; 3 both
    static constexpr int16_t kUnitMultiplier = 256;

    int32_t kind = kIdentity;
    int16_t aMul = kUnitMultiplier;
    int16_t aAdd = 0;
    int16_t rMul = kUnitMultiplier;
    int16_t rAdd = 0;
    int16_t gMul = kUnitMultiplier;
    int16_t gAdd = 0;
    int16_t bMul = kUnitMultiplier;
    int16_t bAdd = 0;

    friend bool operator==(const ColorTransformRecord&, const ColorTransformRecord&) = default;
};
