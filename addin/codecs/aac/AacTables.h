#pragma once

#include <cstdint>

// The standard's numeric tables, generated from its data files (AacTablesData.cpp), and the tables
// the decoder derives by formula (AacTables.cpp).

// One Huffman codebook: codeword length and codeword (right-aligned, first bit most significant)
// per index.
struct HuffmanCodebookData {
    const uint8_t* lengths;
    const uint32_t* codes;
    int count;
};

// Index 0 is the scale-factor codebook, 1..11 the spectral codebooks.
extern const HuffmanCodebookData kHuffmanCodebooks[12];

// Scale-factor band offsets by sampling frequency index: bandCount + 1 offsets, the last one the
// window length.
struct SwbTable {
    const uint16_t* offsets;
    int bandCount;
};
extern const SwbTable kSwbOffsetsLong[12];
extern const SwbTable kSwbOffsetsShort[12];
extern const uint8_t kTnsMaxBandsLong[12];
extern const uint8_t kTnsMaxBandsShort[12];

constexpr int kSamplingRates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};

// Sampling rate of an index, 0 for the indices without one.
int aacSamplingRate(int index);
// The index whose rate is nearest to an explicit rate, by the standard's ranges.
int aacSamplingIndexForRate(int rate);

// Tables built once per process by formula; safe to call from any thread.
struct AacQuantTables {
    float pow43[8192];        // i^(4/3)
    float gain[256];          // 2^((i - 100) / 4)
    float pnsWidth[257];      // sqrt(12 / w) by width w / 4 ... stored by w / 4
    float pow2q[256];         // 2^(i / 4)
    float intensity[201];     // 0.5^((p) / 4), p = -100..100
    float tnsCoef[2][2][16];  // [coef_res 3/4][compress] by transmitted value
};
const AacQuantTables& aacQuantTables();

// |q|^(4/3) beyond the table.
float aacPow43(int magnitude);
