#pragma once

#include <cstdint>

#include "core/GeomMatrix.h"

class SObject;

// An object's matrix as scripts see it: scales in percent and rotation in degrees kept beside
// the matrix, so that one of them can be set without disturbing the others, also to values a
// matrix cannot carry back (a scale of 0, a rotation beyond 360 degrees).
class LegacyTransform {
public:
    // The legacy engine's property numbers.
    static constexpr int32_t kXScale = 2;
    static constexpr int32_t kYScale = 3;
    static constexpr int32_t kWidth = 8;
    static constexpr int32_t kHeight = 9;
    static constexpr int32_t kRotation = 10;
    static constexpr int32_t kFloatRulesVersion = 8;  // float matrices
    static constexpr int32_t kDecomposeVersion = 9;   // SetMatrix keeps the decomposition

    // Stores the matrix; from version 9 (or without a movie) the scales and angles follow it.
    static void SetMatrix(SObject* object, const GeomMatrix& matrix);
    // The scales and angles from the current matrix by the player's rules.
    static void UpdateLegacyTransform(SObject* object);
    // Sets _xscale, _yscale, _rotation (percent, degrees) or _width, _height (pixels) and
    // rebuilds the matrix's linear part; false for another index.
    static bool SetLegacyTransformProperty(SObject* object, int32_t index, double value);

private:
    static bool FloatRules(const SObject* object);
    static void Rebuild(SObject* object);
};
