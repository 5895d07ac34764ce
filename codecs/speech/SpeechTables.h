#pragma once

// Constant tables of the speech codec's frame format.
constexpr int kSpeechBands = 23;
constexpr int kSpeechCoded = 124;
constexpr int kSpeechSubframe = 128;
constexpr int kSpeechMaxBits = 6;

extern const int kSpeechBandEdges[kSpeechBands + 1];
extern const float kSpeechEnergyTable[64];
extern const float kSpeechDifferenceTable[32];
// Levels of b bits start at kSpeechLevels[(1 << b) - 2].
extern const float kSpeechLevels[126];
