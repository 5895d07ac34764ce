// Lays out one compressed frame: raw header, partition 1 and the optional token partition.
#pragma once

#include "vp6enc/compressorinstance.h"

namespace vp6enc {

void PackCodedVideo(CompressorInstance* cpi);
void WriteFrameHeader(CompressorInstance* cpi);

}  // namespace vp6enc
