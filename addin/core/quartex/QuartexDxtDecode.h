#pragma once
// The texture loader's own DXT decoding: a level's DXT1 or DXT5 blocks (rows of blocks, top row
// first) into 32-bit pixels, alpha in bits 24-31 over red, green and blue. Pixels of a block that
// fall outside the level (levels narrower or lower than 4) are not written.

#include <cstddef>
#include <cstdint>

// blocks: max(1, width / 4) x max(1, height / 4) blocks of 8 (DXT1) or 16 (DXT5) bytes;
// pixels: width x height values, rows without gaps.
void QuartexDecodeDxtLevel(const uint8_t* blocks, uint32_t width, uint32_t height, bool dxt5, uint32_t* pixels);
