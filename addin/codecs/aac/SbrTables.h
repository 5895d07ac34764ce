#pragma once

#include <cstdint>

// The standard's SBR tables, generated from its data files (SbrTablesData.cpp).

// One SBR Huffman table: codeword length and codeword per index; the index is the delta plus
// `offset`.
struct SbrHuffmanData {
    const uint8_t* lengths;
    const uint32_t* codes;
    int count;
    int offset;
};

enum SbrHuffmanBook {
    kSbrTEnv15 = 0,
    kSbrFEnv15,
    kSbrTEnvBal15,
    kSbrFEnvBal15,
    kSbrTEnv30,
    kSbrFEnv30,
    kSbrTEnvBal30,
    kSbrFEnvBal30,
    kSbrTNoise30,
    kSbrTNoiseBal30,
    kPsIidDf,
    kPsIidDt,
    kPsIidDfFine,
    kPsIidDtFine,
    kPsIccDf,
    kPsIccDt,
    kSbrHuffmanBookCount
};

extern const SbrHuffmanData kSbrHuffmanBooks[kSbrHuffmanBookCount];
// Offsets added to the lowest start band by bs_start_freq, per output-rate class (16000, 22050,
// 24000, 32000, 44100-64000, above).
extern const int8_t kSbrStartFreqOffsets[6][16];
// The QMF bank window c[0..639].
extern const float kSbrQmfWindow[640];
// The complex noise table V[0..511] of the HF adjuster (real, imaginary).
extern const float kSbrNoiseTable[512][2];
// Parametric stereo: IID amplitude ratios 10^(IID/20) for indexes -7..7 and -15..15, ICC angles
// acos(rho) for 0..7, the parameter band of each of the 71 hybrid and QMF subbands (20 bands),
// the centre frequencies of the 10 hybrid subbands in eighths of a QMF band, and the hybrid
// prototypes' first seven taps (symmetric about tap 6).
extern const float kPsIidScaleDefault[15];
extern const float kPsIidScaleFine[31];
extern const float kPsIccAngle[8];
extern const uint8_t kPsBandOfSubband20[71];
extern const int8_t kPsCentreEighths20[10];
extern const float kPsHybrid8[7];
extern const float kPsHybrid2[7];
