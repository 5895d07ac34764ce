#include "vp6enc/ratedistortion.h"

#include "vp6enc/modedecision.h"

namespace vp6enc {

void PickLoop_RD(CompressorInstance* cpi, uint32_t* interScoreSum, uint32_t* intraScoreSum) {
  PickLoopS(cpi, interScoreSum, intraScoreSum);
}

}  // namespace vp6enc
