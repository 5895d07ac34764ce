#pragma once

#include <cstdint>
#include <memory>

#include "core/raster/RPixel.h"
#include "core/sobject/ColorTransform.h"

// Fills 256 entries with clamp(addend + i * multiplier / 256), the division truncated on the
// running sum.
void MakeChannelLookup(int16_t multiplier, int16_t addend, uint8_t out[256]);

// A colour transform prepared for spans of premultiplied wide pixels.
struct ColorTransformTable {
    // The transform cannot lower alpha: lanes are transformed as they stand.
    static constexpr uint8_t kModeOpaque = 0;
    // The general form: unpremultiplied, transformed, premultiplied again.
    static constexpr uint8_t kModeGeneral = 1;
    // Only an alpha multiplier of at most 1.0: every lane scaled.
    static constexpr uint8_t kModeAlphaOnly = 3;
    // Spans this long or longer take the four-pixel float path for their first multiple of 4.
    static constexpr int32_t kFloatSpan = 16;

    uint8_t red[256];
    uint8_t green[256];
    uint8_t blue[256];
    uint8_t alpha[256];
    uint8_t mode = kModeGeneral;
    int16_t mul[4] = {256, 256, 256, 256};  // lane order blue, green, red, alpha
    int16_t add[4] = {0, 0, 0, 0};

    // The layer form: alpha-only when it can be, else general with its lookups (alpha entry 0
    // is 0).
    void BuildForLayer(const ColorTransform& transform);
    void ApplyToSpan(RPixel* span, int32_t count) const;
    // A fill's form; transparent: the fill's pixels may be transparent already.
    void BuildForFill(const ColorTransform& transform, int32_t contentVersion, bool transparent);
};

// The table a fill paints its transform with, or null when it needs none (no transform, or from
// content version 7 on the identity).
std::unique_ptr<ColorTransformTable> BuildColorTransformTable(int32_t contentVersion, const ColorTransform& transform,
                                                              bool transparent);
