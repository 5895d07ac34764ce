// Mode decision by trial encoding and rate-distortion cost.
#pragma once

#include <cstdint>

#include "vp6enc/compressorinstance.h"

namespace vp6enc {

void PickLoop_RD(CompressorInstance* cpi, uint32_t* interScoreSum, uint32_t* intraScoreSum);
// 4 x the squared error of the dequantised coefficients (raster order) against the transform's.
uint64_t GetQuantizedCoeffsMSE_RD_c(const int16_t* q, const int16_t* dct, const int16_t* dequant);

}  // namespace vp6enc
