#pragma once

#include "codecs/aac/AacChannelElements.h"

#include <bit>
#include <cstdint>

// The backward-adaptive predictor of AAC Main: a second-order lattice LMS predictor for each
// spectral line of long windows, with 16-bit rounding and truncation of its values so that it runs in step
// with the encoder's.

// 1 when the channel has no predictor state, else 0.
int applyMainPrediction(AacChannelStream& cs);

// The 16-bit reductions of a float: rounded half away from zero in magnitude, and truncated.
// Inline: the predictor makes eight of them for every spectral line of every long frame.
inline float aacRound16(float x) {
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    if (bits & 0x8000u) {
        const float kept = std::bit_cast<float>(bits & 0xFFFF0000u);
        const float unit = std::bit_cast<float>((bits & 0xFF800000u) | 0x10000u);
        const float base = std::bit_cast<float>(bits & 0xFF800000u);
        return kept + unit - base;
    }
    return std::bit_cast<float>(bits & 0xFFFF0000u);
}

inline float aacTrunc16(float x) { return std::bit_cast<float>(std::bit_cast<uint32_t>(x) & 0xFFFF0000u); }
