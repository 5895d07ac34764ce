#pragma once

#include "codecs/aac/SbrFrequencyTables.h"

// Builds the high band of one channel and frame in the QMF domain: each patched band is a copy
// of its low source band whitened by second-order prediction, with a chirp factor per noise band.
// Complex mode only.
struct SbrHfGenerator {
    const SbrPatch* patch = nullptr;
    float prevBw[5] = {};
    // Rows 30 and 31 of the previous frame's low bands: rows -2 and -1 of this one.
    float prevRe[2][32] = {};
    float prevIm[2][32] = {};
};

// The chirp factor of one noise band from its inverse-filtering modes and the previous factor.
float sbrChirpFactor(int mode, int prevMode, float prevBw);

// Rows 0..37 of `re`/`im` hold the previous frame's last six slots and this frame's 32. Generates
// rows 2·tStart .. 2·tEndOver + 31 (tEndOver is t_E[L_E] minus the slot count) above kx.
void generateSbrHighBand(SbrHfGenerator& gen, float (*re)[64], float (*im)[64], int tStart, int tEndOver, int nQ,
                         const int32_t* invf, const int32_t* prevInvf, int kx);
