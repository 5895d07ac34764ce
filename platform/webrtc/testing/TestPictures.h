// The synthetic camera's picture (colour bars and the frame counter) in the layouts the gateway
// sources deliver, for tests and benchmarks.
#pragma once

#include "webrtc/MediaTypes.h"

#include <cstdint>
#include <vector>

namespace webrtc::testing {

// `width` x `height` (even width) with frame number `frame`, rows packed: B, G, R for kBgr24,
// R, G, B, A for kRgba.
std::vector<std::uint8_t> patternPicture(int width, int height, std::uint32_t frame, PixelFormat format);

}  // namespace webrtc::testing
