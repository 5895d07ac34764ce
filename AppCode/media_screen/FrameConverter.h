// The conversion of a frame's R, G, B, A bitmap into the 24-bit frame the encoder reads, tile by
// tile: each tile's pixels go to their place in the frame (every tile has its buffer allocated).
#pragma once

#include "media_screen/ScreenDataBlock.h"

#include <cstddef>
#include <cstdint>

// `rgba` has rows of `rgbaStride` bytes; each tile knows its place and the frame's stride. False
// (nothing written) when a tile lies outside a `width` x `height` bitmap or a frame of
// `frameSize` bytes.
bool ConvertRgbaTo24(const uint8_t* rgba, size_t rgbaStride, int width, int height, ScreenDataBlockList& tiles,
                     uint8_t* frame, size_t frameSize);
