#pragma once

#include <cstdint>

// A colour transform as movies store it: per channel a signed 8.8 multiplier and a signed addend.
struct ColorTransformRecord {
    static constexpr int32_t kHasMultiply = 0x1;
    static constexpr int32_t kHasAdd = 0x2;
    static constexpr int16_t kUnitMultiplier = 256;

    int32_t flags = 0;
    int16_t aMul = kUnitMultiplier;
    int16_t rMul = kUnitMultiplier;
    int16_t gMul = kUnitMultiplier;
    int16_t bMul = kUnitMultiplier;
    int16_t aAdd = 0;
    int16_t rAdd = 0;
    int16_t gAdd = 0;
    int16_t bAdd = 0;

    friend bool operator==(const ColorTransformRecord&, const ColorTransformRecord&) = default;
};
