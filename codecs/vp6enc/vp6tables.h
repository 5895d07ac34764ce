// Constant tables of the VP6 encoder: bitstream constants shared with every decoder and the
// encoder's own tuning tables.
#pragma once

#include <cstdint>

namespace vp6enc {

// Bitstream constants.
extern const uint32_t VP6_ProbCost[256];
extern const uint8_t dequant_index[64];
extern const uint8_t DefaultScanBands[64];
extern const uint8_t VP6_CoeffToBand[64];
extern const uint8_t ScanBandUpdateProbs[64];
extern const uint8_t EndpointLookup[16];
extern const uint8_t ExtraBitLengths_VP6[12];
extern const uint16_t VP6_DctRangeMinVals[12];
extern const uint8_t VP6_CoeffExtraProbs[12][11];
extern const uint8_t VP6_PrevTokenIndex[12];
extern const uint8_t VP6_DcUpdateProbs[2][11];
extern const uint8_t VP6_AcUpdateProbs[3][2][6][11];
extern const uint8_t ZrlUpdateProbs[2][14];
extern const uint8_t ZeroRunProbDefaults[2][14];
extern const int16_t VP6_DcNodeEqs[5][3][2];
extern const uint8_t VP6_BaselineXmittedProbs[3][2][10];  // [context][0 = D, 1 = R][mode]
extern const uint8_t VP6_ModeVq[3][16][10][2];            // [context][index][mode][0 = R, 1 = D]
extern const uint8_t VP6_Mode2Frame[10];
extern const uint8_t VP6_ModeUsesMC[10];
extern const uint8_t DefaultSignProbs[2];
extern const uint8_t DefaultIsShortProbs[2];
extern const uint8_t DefaultMvShortProbs[2][7];
extern const uint8_t DefaultMvLongProbs[2][8];
extern const uint8_t VP6_MvUpdateProbs[2][17];
extern const int8_t NearMacroBlocks[12][2];  // (row, column) deltas
extern const int16_t BilinearFilters[8][2];
extern const int16_t BicubicFilterSet[17][8][4];
extern const uint8_t VP6_LoopFilterLimitValues[64];
// Clamp to 0..255 of v in -256..511, read at kLimitValOffset + v.
constexpr int kLimitValOffset = 256;
constexpr int kLimitValEntries = 768;
extern const uint8_t* const LimitVal_VP6;
// |d| and d squared for d = -255..255, read at the table's centre + d.
constexpr int kDifferenceRange = 255;
extern const uint16_t* const AbsX_LUT;
extern const uint32_t* const XX_LUT;
extern const uint8_t DcZrlHuffBand[75];
extern const uint8_t DcZrlHuffCode[5];
extern const uint8_t DcZrlHuffLength[5];
extern const uint8_t DcZrlExtraOffset[5];
extern const uint8_t DcZrlExtraLength[5];

// Transform and quantiser.
extern const int32_t VP6_DcQuant[64];
extern const int32_t VP6_QThreshTable[64];
extern const int32_t VP6_DcZBinTable[64];
extern const int32_t VP6_DcRTable[64];
extern const int32_t VP6_UvDcRTable[64];
extern const int32_t VP6_ZBinTable[64];
extern const int32_t VP6_RTable[64];
extern const int32_t VP6_ZlrZbinCorrection[64];

// Encoder tuning.
extern const double IntraBpBEquations[64][2];
extern const double InterBpBEquations[64][2];
extern const uint8_t FixedQKfBoostTable[64];
extern const uint8_t GfFixedQKfBoostTable[64];
extern const int32_t GfUsageCorrection[64];
extern const int32_t GfuDataRateBoost[64];
extern const int32_t PriorKeyFrameWeight[5];
extern const int32_t ErrorPerBit[64];
extern const int32_t FourModeImprovement[64];
extern const int32_t IntraThreshTable[64];
extern const int32_t IntraFactors[64];
extern const int32_t MvEpbCorrectionTable[12];
extern const int32_t RateMult[64];
extern const int32_t RateDiv[64];
extern const int32_t RateMultCorrection[12];
extern const int32_t RdMvCostCorrection[11];
extern const uint8_t BicubicMaxAlpha[64];
extern const uint8_t BicubicMinThresh[64];
extern const int32_t BicThreshTable[11];
extern const int32_t BicAlphaTable[11];

}  // namespace vp6enc
