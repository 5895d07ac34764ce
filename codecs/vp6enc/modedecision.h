// Per-macroblock choice of coding mode and motion vectors for inter frames, and the intra pass
// of key frames.
#pragma once

#include <cstdint>

#include "vp6enc/compressorinstance.h"

namespace vp6enc {

// Decides every macroblock of the frame; the score sums are those of the first instance.
int PickModes(CompressorInstance* cpi, uint32_t* interScoreSum, uint32_t* intraScoreSum);
void PickLoopS(CompressorInstance* cpi, uint32_t* interScoreSum, uint32_t* intraScoreSum);
// The rows firstRow .. endRow - 1 of one band of the banded layout, adding its scores to the sums.
void PickLoopThreaded(CompressorInstance* cpi, uint32_t* interScoreSum, uint32_t* intraScoreSum, int firstRow,
                      int endRow);
uint32_t PickIntra(CompressorInstance* cpi);

// Shared with the rate-distortion loop.
void SetFrameThresholds(CompressorInstance* cpi);
uint32_t ClampScore(uint32_t value);
void RecordDecision(CompressorInstance* cpi, int row, int col, int mode, MotionVector vector, uint32_t best,
                    uint32_t intraCost, uint32_t intraScore, const int* blockModes, const MotionVector* blockVectors);

}  // namespace vp6enc
