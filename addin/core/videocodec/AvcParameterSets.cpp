#include "core/videocodec/AvcParameterSets.h"

#include <algorithm>

namespace {

constexpr int32_t kProfileBaseline = 66;
constexpr int32_t kProfileMain = 77;
constexpr int32_t kProfileExtended = 88;
constexpr int32_t kProfileHigh = 100;
constexpr int32_t kNalSps = 7;
constexpr int32_t kNalSubsetSps = 15;
constexpr int32_t kExtendedSar = 255;

// Sample aspect ratios of aspect_ratio_idc 1..16.
constexpr int32_t kSampleAspect[17][2] = {{1, 1},   {1, 1},    {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                          {24, 11}, {20, 11},  {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                          {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1}};

int32_t ClampToInt(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

void SkipScalingList(AvcBitReader& bits, int32_t size) {
    int32_t last = 8, next = 8;
    for (int32_t j = 0; j < size && next != 0; ++j) {
        next = static_cast<int32_t>(((last + static_cast<int64_t>(bits.ReadSe()) + 256) % 256 + 256) % 256);
        if (next != 0) last = next;
    }
}

void SkipHrd(AvcBitReader& bits) {
    const uint32_t count = bits.ReadUe() + 1;
    bits.Skip(4), bits.Skip(4);
    for (uint32_t i = 0; i < count && !bits.Exhausted(); ++i) bits.ReadUe(), bits.ReadUe(), bits.Skip(1);
    bits.Skip(5), bits.Skip(5), bits.Skip(5), bits.Skip(5);
}

void ReadVui(AvcBitReader& bits, AvcSps* sps) {
    if (bits.ReadBits(1) != 0) {
        const uint32_t idc = bits.ReadBits(8);
        if (idc == kExtendedSar) {
            sps->sarWidth = static_cast<int32_t>(bits.ReadBits(16));
            sps->sarHeight = static_cast<int32_t>(bits.ReadBits(16));
        } else if (idc <= 16) {
            sps->sarWidth = kSampleAspect[idc][0];
            sps->sarHeight = kSampleAspect[idc][1];
        }
    }
    if (bits.ReadBits(1) != 0) bits.Skip(1);
    if (bits.ReadBits(1) != 0) {
        bits.Skip(3);
        sps->fullRange = bits.ReadBits(1) != 0;
        if (bits.ReadBits(1) != 0) {
            sps->colourPrimaries = static_cast<int32_t>(bits.ReadBits(8));
            sps->transferCharacteristics = static_cast<int32_t>(bits.ReadBits(8));
            sps->matrixCoefficients = static_cast<int32_t>(bits.ReadBits(8));
            const int32_t m = sps->matrixCoefficients;
            sps->colorSpaceIndex = (m == 5 || m == 6) ? 0 : m == 4 ? 3 : m == 7 ? 2 : 1;
        }
    }
    if (bits.ReadBits(1) != 0) bits.ReadUe(), bits.ReadUe();
    sps->timingInfoPresent = bits.ReadBits(1) != 0;
    if (sps->timingInfoPresent) {
        sps->numUnitsInTick = bits.ReadBits(32);
        sps->timeScale = bits.ReadBits(32);
        bits.Skip(1);
    }
    const bool nalHrd = bits.ReadBits(1) != 0;
    if (nalHrd) SkipHrd(bits);
    const bool vclHrd = bits.ReadBits(1) != 0;
    if (vclHrd) SkipHrd(bits);
    if (nalHrd || vclHrd) bits.Skip(1);
    bits.Skip(1);
    if (bits.ReadBits(1) != 0) {
        bits.Skip(1);
        for (int32_t i = 0; i < 6; ++i) bits.ReadUe();
    }
}

}  // namespace

uint8_t AvcBitReader::FetchByte() {
    if (m_pos >= m_size) {
        m_pastEnd = true;
        return 0;
    }
    const uint8_t b = m_data[m_pos++];
    if (b != 0) {
        m_zeroRun = 0;
    } else if (++m_zeroRun == 2 && m_pos < m_size && m_data[m_pos] == 0x03) {
        ++m_pos;
        m_zeroRun = 0;
    }
    return b;
}

uint32_t AvcBitReader::ReadBits(int32_t n) {
    uint32_t v = 0;
    for (int32_t i = 0; i < n && i < 32; ++i) {
        if (m_bitsLeft == 0) {
            m_curByte = FetchByte();
            m_bitsLeft = 8;
        }
        --m_bitsLeft;
        v = (v << 1) | ((m_curByte >> m_bitsLeft) & 1);
    }
    return v;
}

uint32_t AvcBitReader::ReadUe() {
    int32_t zeros = 0;
    while (zeros < 32 && ReadBits(1) == 0) ++zeros;
    const uint64_t value = static_cast<uint64_t>(ReadBits(zeros)) + ((uint64_t{1} << zeros) - 1);
    return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
}

int32_t AvcBitReader::ReadSe() {
    const uint32_t k = ReadUe();
    const int64_t magnitude = (static_cast<int64_t>(k) + 1) / 2;
    return ClampToInt((k & 1) != 0 ? magnitude : -magnitude);
}

bool ParseAvcSpsBody(const uint8_t* data, int32_t length, AvcSps* sps) {
    *sps = AvcSps{};
    AvcBitReader bits(data, length);
    sps->profileIdc = static_cast<int8_t>(bits.ReadBits(8));
    const int32_t profile = static_cast<uint8_t>(sps->profileIdc);
    bits.Skip(3);
    sps->constraintTail = static_cast<int32_t>(bits.ReadBits(5));
    sps->levelIdc = static_cast<int8_t>(bits.ReadBits(8));
    sps->spsId = ClampToInt(bits.ReadUe());
    if (profile != kProfileBaseline && profile != kProfileMain && profile != kProfileExtended) {
        sps->chromaFormatIdc = static_cast<uint8_t>(std::min<uint32_t>(bits.ReadUe(), 255));
        if (sps->chromaFormatIdc == 3) bits.Skip(1);
        sps->bitDepthLumaMinus8 = ClampToInt(bits.ReadUe());
        sps->bitDepthChromaMinus8 = ClampToInt(bits.ReadUe());
        sps->transformBypass = bits.ReadBits(1) != 0;
        sps->scalingMatrixPresent = bits.ReadBits(1) != 0;
        if (sps->scalingMatrixPresent)
            for (int32_t i = 0; i < 8; ++i)
                if (bits.ReadBits(1) != 0) SkipScalingList(bits, i < 6 ? 16 : 64);
    }
    if (profile == 83 || profile == 86) return false;
    sps->log2MaxFrameNumMinus4 = ClampToInt(bits.ReadUe());
    sps->picOrderCntType = ClampToInt(bits.ReadUe());
    if (sps->picOrderCntType == 0) {
        sps->log2MaxPocLsbMinus4 = ClampToInt(bits.ReadUe());
    } else if (sps->picOrderCntType == 1) {
        sps->deltaPicOrderAlwaysZero = bits.ReadBits(1) != 0;
        sps->offsetNonRefPic = bits.ReadSe();
        sps->offsetTopToBottom = bits.ReadSe();
        sps->numRefFramesInPocCycle = static_cast<uint8_t>(std::min<uint32_t>(bits.ReadUe(), 255));
        for (int32_t i = 0; i < sps->numRefFramesInPocCycle; ++i) sps->offsetForRefFrame[i] = bits.ReadSe();
    }
    sps->maxNumRefFrames = ClampToInt(bits.ReadUe());
    bits.Skip(1);
    sps->widthInMbsMinus1 = ClampToInt(bits.ReadUe());
    sps->heightInMapUnitsMinus1 = ClampToInt(bits.ReadUe());
    sps->frameMbsOnly = bits.ReadBits(1) != 0;
    if (!sps->frameMbsOnly) bits.Skip(1);
    bits.Skip(1);
    const int64_t width = (static_cast<int64_t>(sps->widthInMbsMinus1) + 1) * 16;
    const int64_t height = (static_cast<int64_t>(sps->heightInMapUnitsMinus1) + 1) * 16 * (sps->frameMbsOnly ? 1 : 2);
    sps->frameWidth = ClampToInt(width);
    sps->frameHeight = ClampToInt(height);
    if (bits.ReadBits(1) != 0) {
        const int64_t xUnit = sps->chromaFormatIdc < 3 ? 2 : 1;
        const int32_t yShift = (sps->frameMbsOnly ? 0 : 1) + (sps->chromaFormatIdc < 2 ? 1 : 0);
        const int64_t left = static_cast<int64_t>(bits.ReadUe()) * xUnit;
        const int64_t right = static_cast<int64_t>(bits.ReadUe()) * xUnit;
        const int64_t top = static_cast<int64_t>(bits.ReadUe()) << yShift;
        const int64_t bottom = static_cast<int64_t>(bits.ReadUe()) << yShift;
        const bool badX = left + right >= sps->frameWidth || left >= sps->frameWidth || right >= sps->frameWidth;
        const bool badY = top + bottom >= sps->frameHeight || top >= sps->frameHeight || bottom >= sps->frameHeight;
        sps->cropLeft = badX ? 0 : static_cast<int32_t>(left);
        sps->cropRight = badX ? 0 : static_cast<int32_t>(right);
        sps->cropTop = badY ? 0 : static_cast<int32_t>(top);
        sps->cropBottom = badY ? 0 : static_cast<int32_t>(bottom);
    }
    if (bits.ReadBits(1) != 0) ReadVui(bits, sps);
    return true;
}

bool ParseAvcConfigSps(const uint8_t* config, int32_t length, AvcSps* out) {
    if (config == nullptr || length < 9 || config[0] != 1) return false;
    const int32_t nalType = config[8] & 0x1f;
    if (nalType != kNalSps && nalType != kNalSubsetSps) return false;
    return ParseAvcSpsBody(config + 9, length - 9, out);
}

bool ParseAvcPps(const uint8_t* nal, int32_t length, AvcPps* pps) {
    *pps = AvcPps{};
    AvcBitReader bits(nal != nullptr && length > 1 ? nal + 1 : nullptr, length > 1 ? length - 1 : 0);
    pps->ppsId = ClampToInt(bits.ReadUe());
    pps->spsId = ClampToInt(bits.ReadUe());
    pps->entropyCodingMode = bits.ReadBits(1) != 0;
    pps->entropyCodingModeAgain = pps->entropyCodingMode;
    pps->bottomFieldPicOrderPresent = bits.ReadBits(1) != 0;
    pps->numSliceGroupsMinus1 = ClampToInt(bits.ReadUe());
    pps->numSliceGroups = static_cast<uint8_t>(static_cast<int64_t>(pps->numSliceGroupsMinus1) + 1);
    if (pps->numSliceGroupsMinus1 != 0) {
        // Loops stop at the end of the data: what follows would read as zeros anyway.
        const int64_t groups = static_cast<int64_t>(pps->numSliceGroupsMinus1) + 1;
        const uint32_t type = bits.ReadUe();
        if (type == 0) {
            for (int64_t i = 0; i < groups && !bits.Exhausted(); ++i) bits.ReadUe();
        } else if (type == 2) {
            for (int64_t i = 0; i + 1 < groups && !bits.Exhausted(); ++i) bits.ReadUe(), bits.ReadUe();
        } else if (type >= 3 && type <= 5) {
            bits.Skip(1), bits.ReadUe();
        } else if (type == 6) {
            const int64_t units = static_cast<int64_t>(bits.ReadUe()) + 1;
            const int32_t width = groups <= 2 ? 1 : groups <= 4 ? 2 : 3;
            for (int64_t i = 0; i < units && !bits.Exhausted(); ++i) bits.Skip(width);
        }
    }
    bits.ReadUe(), bits.ReadUe();
    const bool weightedPred = bits.ReadBits(1) != 0;
    const uint32_t weightedBipred = bits.ReadBits(2);
    pps->weighted = weightedPred || weightedBipred != 0;
    bits.ReadUe(), bits.ReadUe(), bits.ReadUe();
    bits.Skip(2);
    pps->redundantPicCntPresent = bits.ReadBits(1) != 0;
    return true;
}

void GetSpsFrameSize(const AvcSps& sps, int32_t* width, int32_t* height) {
    int64_t w = sps.frameWidth, h = sps.frameHeight;
    if (static_cast<int64_t>(sps.cropLeft) + sps.cropRight < w) w -= static_cast<int64_t>(sps.cropLeft) + sps.cropRight;
    if (static_cast<int64_t>(sps.cropTop) + sps.cropBottom < h) h -= static_cast<int64_t>(sps.cropTop) + sps.cropBottom;
    // A sample height of 0 leaves the width as coded.
    if (sps.sarHeight != 0) w = w * sps.sarWidth / sps.sarHeight;
    *width = ClampToInt(w);
    *height = ClampToInt(h);
}

bool IsSpsHardwareCompatible(const AvcSps& sps) {
    const int32_t profile = static_cast<uint8_t>(sps.profileIdc);
    const int32_t m = sps.matrixCoefficients;
    return (profile == kProfileBaseline || profile == kProfileMain || profile == kProfileHigh) &&
           sps.constraintTail == 0 && sps.chromaFormatIdc == 1 && sps.bitDepthLumaMinus8 == 0 &&
           sps.bitDepthChromaMinus8 == 0 && !sps.transformBypass && !sps.scalingMatrixPresent &&
           sps.maxNumRefFrames <= 16 && sps.widthInMbsMinus1 >= 11 && sps.widthInMbsMinus1 <= 256 &&
           sps.heightInMapUnitsMinus1 >= 9 && sps.heightInMapUnitsMinus1 <= 256 && sps.frameMbsOnly &&
           (m == 1 || m == 2 || m == 5 || m == 6);
}

bool PpsHasOneSliceGroup(const AvcPps& pps) { return pps.numSliceGroupsMinus1 == 0; }
