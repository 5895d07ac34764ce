#pragma once

#include "codecs/aac/AacChannelElements.h"

// The backward-adaptive predictor of AAC Main: a second-order lattice LMS predictor for each
// spectral line of long windows, with 16-bit rounding and truncation of its values so that it runs in step
// with the encoder's.

// 1 when the channel has no predictor state, else 0.
int applyMainPrediction(AacChannelStream& cs);

// The 16-bit reductions of a float: rounded half away from zero in magnitude, and truncated.
float aacRound16(float x);
float aacTrunc16(float x);
