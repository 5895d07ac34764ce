#pragma once
// The H.264 sequence and picture parameter sets as the stream's decoders need them: a bit reader
// over an RBSP that drops emulation-prevention bytes, the two parsers and the queries on their
// results. Reading past the end gives zero bits, so a truncated set leaves zeros behind.

#include <cstdint>

class AvcBitReader {
public:
    AvcBitReader(const uint8_t* data, int32_t size) : m_data(data), m_size(size < 0 ? 0 : size) {}
    uint32_t ReadBits(int32_t n);
    uint32_t ReadUe();
    int32_t ReadSe();
    void Skip(int32_t n) { ReadBits(n); }
    // A read went past the last byte: it and every later one give zeros.
    bool Exhausted() const { return m_pastEnd; }

private:
    uint8_t FetchByte();

    const uint8_t* m_data;
    int32_t m_size;
    int32_t m_zeroRun = 0;
    int32_t m_pos = 0;
    int32_t m_bitsLeft = 0;
    uint16_t m_curByte = 0;
    bool m_pastEnd = false;
};

struct AvcSps {
    int8_t profileIdc = 0;
    int32_t constraintTail = 0;
    int8_t levelIdc = 0;
    int32_t spsId = 0;
    uint8_t chromaFormatIdc = 1;
    int32_t bitDepthLumaMinus8 = 0;
    int32_t bitDepthChromaMinus8 = 0;
    bool transformBypass = false;
    bool scalingMatrixPresent = false;
    int32_t log2MaxFrameNumMinus4 = 0;
    int32_t maxNumRefFrames = 0;
    int32_t widthInMbsMinus1 = 0;
    int32_t heightInMapUnitsMinus1 = 0;
    bool frameMbsOnly = false;
    bool fullRange = false;
    int32_t colourPrimaries = 1;
    int32_t transferCharacteristics = 1;
    int32_t matrixCoefficients = 1;
    int32_t picOrderCntType = 0;
    int32_t log2MaxPocLsbMinus4 = 0;
    bool deltaPicOrderAlwaysZero = false;
    int32_t offsetTopToBottom = 0;
    int32_t offsetNonRefPic = 0;
    uint8_t numRefFramesInPocCycle = 0;
    int32_t offsetForRefFrame[255] = {};
    bool timingInfoPresent = false;
    uint32_t numUnitsInTick = 0;
    uint32_t timeScale = 0;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    int32_t cropLeft = 0;
    int32_t cropRight = 0;
    int32_t cropTop = 0;
    int32_t cropBottom = 0;
    int32_t sarWidth = 1;
    int32_t sarHeight = 1;
    uint8_t colorSpaceIndex = 1;
};

struct AvcPps {
    bool entropyCodingMode = false;
    uint8_t numSliceGroups = 1;
    int32_t ppsId = 0;
    int32_t spsId = 0;
    bool entropyCodingModeAgain = false;
    int32_t numSliceGroupsMinus1 = 0;
    bool bottomFieldPicOrderPresent = false;
    bool redundantPicCntPresent = false;
    bool weighted = false;
};

// The first SPS of a decoder configuration record; false unless the record's version is 1 and
// its first set is an SPS, or for the profiles 83 and 86.
bool ParseAvcConfigSps(const uint8_t* config, int32_t length, AvcSps* out);
// An SPS body (after its NAL header byte).
bool ParseAvcSpsBody(const uint8_t* data, int32_t length, AvcSps* out);
// A PPS NAL unit with its header byte; always true.
bool ParseAvcPps(const uint8_t* nal, int32_t length, AvcPps* out);
// The display size: cropped, the width scaled by the sample aspect.
void GetSpsFrameSize(const AvcSps& sps, int32_t* width, int32_t* height);
bool IsSpsHardwareCompatible(const AvcSps& sps);
bool PpsHasOneSliceGroup(const AvcPps& pps);
