#pragma once

#include "codecs/aac/SbrBitstream.h"
#include "codecs/aac/SbrFrequencyTables.h"

#include <cstdint>

// Limiter bands: absolute QMF subband borders, 1 to 12 bands.
struct SbrLimiterTable {
    int numBands = 0;
    uint8_t borders[13] = {};
};

// 0, or -1 when the bands would number 0 or more than 12 (the table is then left as it was).
int SbrLimiterBands(SbrLimiterTable& table, const SbrFrequencyTables& tables, const SbrPatch& patch, int limiterBands);

// The per-channel state of the HF adjuster kept from frame to frame.
struct SbrHfAdjuster {
    float prevGain[64] = {};   // last envelope's gains, relative to kx
    float prevNoise[64] = {};  // and its noise levels
    uint8_t prevSine[64] = {};
    bool fresh = true;            // no earlier envelope to smooth from
    bool transientAtEnd = false;  // the previous frame's transient envelope began at its end
    int noiseIndex = 0;
    int sineIndex = 0;
};

void resetSbrHfAdjuster(SbrHfAdjuster& adjuster);

// Scales the generated high band of rows 2·t_E(0) .. 2·t_E(L_E) - 1 to the channel's decoded
// envelopes and adds noise floors and sinusoids (64 bands a row). In low-power mode the rows are
// real (`im` is not touched) and the gains of neighbouring bands that alias (`degree`, per QMF
// band, from the HF generator) are drawn towards their common energy-preserving gain.
void SbrEnvelopeAdjuster(SbrHfAdjuster& adjuster, float (*re)[64], float (*im)[64], const SbrChannel& channel,
                         const SbrHeader& header, const SbrLimiterTable& limiter, bool lowPower = false,
                         const float* degree = nullptr);

// The aliasing reduction of low-power mode on one envelope's energy gains `gain` of bands kx ..
// kx + bands - 1 (relative indexes): runs of bands whose upper neighbour aliases and that carry no
// sinusoid are given a common gain, blended by the degree of aliasing, and rescaled so that the
// run keeps the energy it had.
void reduceSbrAliasing(float* gain, const float* currentEnergy, const uint8_t* sineMapped, const float* degree, int kx,
                       int bands);
