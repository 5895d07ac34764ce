#pragma once

#include "codecs/aac/SbrBitstream.h"

#include <cstdint>

// The QMF band tables derived from an SBR header (master, high and low resolution, noise floor)
// and the patches that map low bands onto high bands.

struct SbrPatchRecord {
    uint8_t sourceStart, sourceEnd, targetStart, targetStart2, shift, numBands;
};

struct SbrPatch {
    uint8_t slotsPerFrame = 32;
    uint8_t numPatches = 0;
    uint8_t lowestSource = 0;
    uint8_t highestSourceEnd = 0;
    uint8_t noiseBorders[5] = {};  // fTableNoise[1..NQ]
    SbrPatchRecord patches[6] = {};
    float chirpTargets[5] = {0.0f, 0.6f, 0.75f, 0.9f, 0.98f};
};

// In-place ascending Shell sort (gaps ..., 40, 13, 4, 1).
void sortBytesAscending(uint8_t* bytes, int count);
// 0, or -1 when the header gives no usable master table for its output rate.
int buildSbrMasterTable(uint8_t* fMaster, int& nMaster, const SbrHeader& header);
// Fills *header.tables; 0 or -1.
int deriveSbrFrequencyTables(SbrHeader& header);
// 0; 1 when fMaster[0] is below 5; -1 when more than six patches would be needed or the layout
// does not advance. Mode 0 takes sources up to k0, mode 1 up to kx.
int buildSbrPatches(SbrPatch& patch, int mode, int kx, const uint8_t* fMaster, int nMaster, const uint8_t* fTableNoise,
                    int nQ, int upperBand, int outputRate);
