#pragma once

#include <cstdint>

// The SBR QMF banks: a 32-band analysis of the core signal and a 64-band (or, for downsampled
// output, 32-band) synthesis, complex or, in low-power mode, real-valued (cosine-modulated: only
// the real rows are read and written). The analysis outputs are half the textbook subband values;
// the synthesis scales so that analysis then synthesis has unity gain. The complex modulations run
// as a DCT-IV and a DST-IV of the bank's size, the real ones as a DCT-III (analysis) and a DCT-II
// (synthesis) (SbrTransforms).

// One bank, analysis or synthesis. The window, rotation and transform tables are shared by every
// bank of the process; the record keeps the bank's sizes and its filter history.
struct QmfBank {
    static constexpr int kAnalysisHistory = 288;    // input samples the next slot's window still needs
    static constexpr int kSynthesisHistory = 1280;  // ten slot vectors of 128 (64 bands)
    static constexpr int kMaxSlots = 32;

    int32_t bandCount = 32;   // 32 for analysis; 64 for synthesis, 32 when downsampled
    int32_t slots = 32;       // QMF slots per frame
    int32_t lowBand = 32;     // analysis: bands from here on are left at zero (kx)
    int32_t highBand = 32;    // synthesis: bands from here on are taken as zero
    int32_t delayLength = 0;  // floats of filter history
    // Analysis: the history followed by a frame's input, so that every slot's window is one run.
    // Synthesis: the slot vectors, newest first from `delayPos`; they slide down a frame's worth of
    // room before being moved back, instead of moving every slot.
    int32_t delayPos = 0;
    float delay[kSynthesisHistory + kMaxSlots * 128] = {};
};

// `slots` slots (at most 32); the upper band limit is clamped to the bank's bands.
void initQmfAnalysisBank(QmfBank& bank, int slots, int lowBand);
void initQmfSynthesisBank(QmfBank& bank, int slots, int highBand, bool downsampled);

// The bank's slots of 32 input samples each into rows re[s], im[s] (64 floats a row; bands 32..63
// are cleared). In low-power mode `im` is not touched.
void qmfAnalysis(const float* input, float (*re)[64], float (*im)[64], QmfBank& bank, bool lowPower = false);
class PsDecoder;

// The bank's slots of subband samples into slots × bands output samples. In low-power mode `im` is
// not read. With parametric stereo on its first pass (`ps` given, `firstPsPass` set), each slot
// first goes through the stereo stage: the left channel's samples are synthesised and the right
// channel's replace the slot's rows, so that a second pass without it, on the second channel's
// bank, gives the right channel. The rows then run to 38 (the stereo stage reads 6 ahead).
void qmfSynthesis(float (*re)[64], float (*im)[64], float* output, QmfBank& bank, bool lowPower = false,
                  PsDecoder* ps = nullptr, bool firstPsPass = false);
