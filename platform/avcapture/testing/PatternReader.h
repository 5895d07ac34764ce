// Reads the synthetic camera's frame counter back from a decoded 32-bit BGRA picture.
#pragma once

#include "avcapture/TestPattern.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace avcapture {

// The counter in the top rows of a picture of `width` pixels; none when a block is neither
// clearly black nor clearly white.
std::optional<uint32_t> readFrameCounter(const std::byte* bgra, size_t stride, int width);

}  // namespace avcapture
