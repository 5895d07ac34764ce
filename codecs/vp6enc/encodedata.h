// The frame encoding pass: encodes the macroblocks, settles the quantiser against the frame's
// bit window, packs every stream's frame and rotates the reference frames.
#pragma once

#include "vp6enc/compressorinstance.h"

namespace vp6enc {

int EncodeData(CompressorInstance* cpi);

}  // namespace vp6enc
