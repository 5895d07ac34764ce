// Mode decision by trial encoding and rate-distortion cost.
#pragma once

#include <cstdint>

#include "vp6enc/compressorinstance.h"

namespace vp6enc {

void PickLoop_RD(CompressorInstance* cpi, uint32_t* interScoreSum, uint32_t* intraScoreSum);

}  // namespace vp6enc
