#pragma once

#include <cstdint>

// The SBR QMF banks: a 32-band analysis of the core signal and a 64-band (or, for downsampled
// output, 32-band) synthesis, complex or, in low-power mode, real-valued (cosine-modulated: only
// the real rows are read and written). The analysis outputs are half the textbook subband values;
// the synthesis scales so that analysis then synthesis has unity gain. The complex modulations run
// as a DCT-IV and a DST-IV of the bank's size, the real ones as a DCT-III (analysis) and a DCT-II
// (synthesis) (SbrTransforms).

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
// are cleared). In low-power mode `im` is not touched.
void qmfAnalysis(const float* input, float (*re)[64], float (*im)[64], QmfAnalysisBank& bank, int slots,
                 bool lowPower = false);
// `slots` rows of subband samples into slots × bands output samples. In low-power mode `im` is
// not read.
void qmfSynthesis(const float (*re)[64], const float (*im)[64], float* output, QmfSynthesisBank& bank, int slots,
                  bool lowPower = false);
