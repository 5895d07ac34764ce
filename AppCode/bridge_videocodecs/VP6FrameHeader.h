// The picture size a VP6 key frame announces. The encoder may code a frame smaller than it is
// shown (spatial resampling); the shown size is the frame's, in whole macroblocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

struct TVP6DisplaySize {
  int width;
  int height;
};

// The shown size of a key frame; nothing for an inter frame or a header that does not hold one.
std::optional<TVP6DisplaySize> vp6KeyFrameDisplaySize(const uint8_t* frame, size_t length);
// The coded size of a key frame, likewise.
std::optional<TVP6DisplaySize> vp6KeyFrameCodedSize(const uint8_t* frame, size_t length);
