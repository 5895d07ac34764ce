// The frame-dropping shifter.
#include "core/SoundShifter/FrameDropShifter.h"

uint32_t FrameDropShifter::ProcessSamples(int16_t* samples, uint32_t frameCount, uint32_t interval, uint32_t,
                                          const uint32_t* format) {
    if (interval == 0) return frameCount;
    const uint32_t unit = (*format & 1) != 0 ? 2 : 1;
    uint32_t kept = 0;
    // Reading runs ahead of writing, so the block compacts in place.
    for (uint32_t i = 0; i < frameCount; ++i) {
        if (i % interval == 0) continue;
        for (uint32_t s = 0; s < unit; ++s) samples[kept * unit + s] = samples[i * unit + s];
        ++kept;
    }
    return kept;
}
