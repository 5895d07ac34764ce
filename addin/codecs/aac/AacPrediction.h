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
// Inline: the predictor makes eight of them for every spectral line of every long frame. Adding
// half a unit of the 16th bit to the pattern rounds the magnitude, a carry moving into the
// exponent as it should; without a branch, whose direction follows a data bit.
inline float aacRound16(float x) { return std::bit_cast<float>((std::bit_cast<uint32_t>(x) + 0x8000u) & 0xFFFF0000u); }

inline float aacTrunc16(float x) { return std::bit_cast<float>(std::bit_cast<uint32_t>(x) & 0xFFFF0000u); }
