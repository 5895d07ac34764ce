// Rate control: the bits-per-block model, the quantiser search and clamping, the buffer model
// that shapes each frame's target, and the key- and golden-frame budgets.
#pragma once

#include <cstdint>

#include "vp6enc/compressorinstance.h"

namespace vp6enc {

double GetEstimatedBpb(const CompressorInstance* cpi, int q);
void UpdateBpbCorrectionFactor(CompressorInstance* cpi, uint32_t bits);
void RegulateQ(CompressorInstance* cpi, int32_t target);
void ClampAndUpdateQ(CompressorInstance* cpi, int q);
void AdjustKeyFrameContext(CompressorInstance* cpi);

// Frame target, quantiser bounds and drop decision of an inter frame; true when it is dropped.
bool SetInterFrameTarget(CompressorInstance* cpi);
// Golden-frame target shaping and the automatic refresh decision of an inter frame.
void ShapeGoldenTarget(CompressorInstance* cpi);
// Buffer levels and budgets after a coded frame, and after a dropped one.
void UpdateRateAfterFrame(CompressorInstance* cpi);
void CreditDroppedFrame(CompressorInstance* cpi);
void UpdateFrameRateFromTimeStamp(CompressorInstance* cpi, uint64_t timeStamp);
void ChooseKeyFrameQuantiser(CompressorInstance* cpi);
// Mean vector length, variances and motion measure of the last mode decision.
void MotionStatistics(CompressorInstance* cpi, int* mean, int* varX, int* varY, int* motion);

}  // namespace vp6enc
