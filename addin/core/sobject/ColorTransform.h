#pragma once

#include <cstdint>

#include "core/sobject/ColorTransformRecord.h"

// The colour transform of display objects, render states and fills: a kind word, then for
// alpha, red, green and blue a signed 8.8 multiplier (256 = 1.0) and a signed addend. In memory
// each pair is one 32-bit word with the multiplier in its low half, which is the word form fills
// take.
struct ColorTransform {
    static constexpr int32_t kIdentity = 0;
    static constexpr int32_t kHasMultiply = 0x1;
    static constexpr int32_t kHasAdd = 0x2;
    static constexpr int16_t kUnitMultiplier = 256;

    enum Channel : int32_t { kAlpha = 0, kRed = 1, kGreen = 2, kBlue = 3, kChannels = 4 };
    // The wide pixel's lane order.
    enum Lane : int32_t { kLaneBlue = 0, kLaneGreen = 1, kLaneRed = 2, kLaneAlpha = 3 };

    struct Pair {
        int16_t mul = kUnitMultiplier;
        int16_t add = 0;
        friend bool operator==(const Pair&, const Pair&) = default;
    };

    int32_t kind = kIdentity;
    Pair channel[kChannels];

    bool IsIdentity() const { return kind == kIdentity; }
    // The kind its values call for: bit 0 for a multiplier other than 256, bit 1 for an addend.
    int32_t ComputeKind() const;
    void UpdateKind() { kind = ComputeKind(); }

    // The parser's and the script bindings' record (same order, separate fields).
    static ColorTransform FromRecord(const ColorTransformRecord& record);
    ColorTransformRecord ToRecord() const;

    // The channel as a fill's word: multiplier in the low 16 bits, addend in the high 16.
    uint32_t Word(int32_t c) const;
    static ColorTransform FromWords(int32_t kind, const uint32_t words[kChannels]);

    // Multipliers and addends in lane order (blue, green, red, alpha), as the lookup table of a
    // fill keeps them.
    void ToLanes(int16_t mul[kChannels], int16_t add[kChannels]) const;

    // Transforms count plain (not premultiplied) colours of four lanes blue, green, red, alpha in
    // place, each lane clamped to 0-255; nothing for the identity.
    void ApplyToLanes(uint16_t* lanes, int32_t count) const;

    // out = outer applied after inner; out may be either operand.
    static void Concat(ColorTransform* out, const ColorTransform& outer, const ColorTransform& inner);

    friend bool operator==(const ColorTransform&, const ColorTransform&) = default;
};

static_assert(sizeof(ColorTransform) == 20, "kind and four 32-bit channel words");
