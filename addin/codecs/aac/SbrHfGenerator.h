#pragma once

#include "codecs/aac/SbrFrequencyTables.h"

// Builds the high band of one channel and frame in the QMF domain: each patched band is a copy
// of its low source band whitened by second-order prediction, with a chirp factor per noise band.
// In low-power mode the rows are real and the generator also estimates, per band, the degree of
// aliasing that the HF adjuster uses to even out the gains of neighbouring bands.
struct SbrHfGenerator {
    const SbrPatch* patch = nullptr;
    float prevBw[5] = {};
    // Rows 30 and 31 of the previous frame's low bands: rows -2 and -1 of this one.
    float prevRe[2][32] = {};
    float prevIm[2][32] = {};
};

// Links a channel's generator to the element's shared patches; channel 0 also sets the slots per
// frame and builds them (mode 0). `upperBand` is the synthesis bank's used band count (kx + M).
// 0, or the builder's failure.
int setupSbrPatches(SbrPatch& patch, SbrHfGenerator& generator, int kx, const uint8_t* fMaster, int nMaster,
                    int upperBand, int slotsPerFrame, const uint8_t* fTableNoise, int nQ, int outputRate, int channel);

// The chirp factor of one noise band from its inverse-filtering modes and the previous factor.
float sbrChirpFactor(int mode, int prevMode, float prevBw);

// Rows 0..37 of `re`/`im` hold the previous frame's last six slots and this frame's 32. Generates
// rows 2·tStart .. 2·tEndOver + 31 (tEndOver is t_E[L_E] minus the slot count) above kx. In
// low-power mode `im` is not touched and `degree` (64 floats, one per QMF band) receives the
// degree of aliasing of the low bands and of the bands patched from them.
void generateSbrHighBand(SbrHfGenerator& gen, float (*re)[64], float (*im)[64], int tStart, int tEndOver, int nQ,
                         const int32_t* invf, const int32_t* prevInvf, int kx, bool lowPower = false,
                         float* degree = nullptr);
