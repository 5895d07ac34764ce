#pragma once

#include <cstdint>

// A sound transform in percent: volume and the 2 x 2 matrix from (left, right) to (left, right).
struct SoundXform {
    int32_t volume = 100;
    int32_t ll = 100;
    int32_t lr = 0;
    int32_t rl = 0;
    int32_t rr = 100;

    bool IsIdentity() const { return volume == 100 && ll == 100 && lr == 0 && rl == 0 && rr == 100; }
    // outer x inner, each product divided by 100 (truncated toward zero).
    static SoundXform Concat(const SoundXform& outer, const SoundXform& inner);
};

// Applies the transform to 16-bit frames in `format` (an 8-bit format is left as it is).
void ApplySoundXform(void* samples, int frames, uint32_t format, const SoundXform& xform);
