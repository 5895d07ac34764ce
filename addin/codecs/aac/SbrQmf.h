#pragma once

#include <cstdint>

// The SBR QMF banks: a 32-band complex analysis of the core signal and a 64-band (or, for
// downsampled output, 32-band) complex synthesis. The analysis outputs are half the textbook
// subband values; the synthesis scales so that analysis then synthesis has unity gain. Both
// modulations run as a DCT-IV and a DST-IV of the bank's size (SbrTransforms).

struct QmfAnalysisBank {
    float history[320] = {};  // oldest sample first
    int kx = 32;              // bands at and above kx are left at zero
};

struct QmfSynthesisBank {
    int bands = 64;      // 64, or 32 downsampled
    int usedBands = 64;  // bands at and above this are taken as zero
    float v[1280] = {};  // the filter state, newest values first
};

void initQmfAnalysisBank(QmfAnalysisBank& bank, int kx);
void initQmfSynthesisBank(QmfSynthesisBank& bank, bool downsampled, int usedBands);

// `slots` slots of 32 input samples each into rows re[s], im[s] (64 floats a row; bands 32..63
// are cleared).
void qmfAnalysis(const float* input, float (*re)[64], float (*im)[64], QmfAnalysisBank& bank, int slots);
// `slots` rows of subband samples into slots × bands output samples.
void qmfSynthesis(const float (*re)[64], const float (*im)[64], float* output, QmfSynthesisBank& bank, int slots);
