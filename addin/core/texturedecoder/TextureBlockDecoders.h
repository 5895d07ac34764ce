#pragma once

#include <cstdint>

// Expand compressed texture levels to 32-bit pixels (bytes blue, green, red, alpha; rows of
// width x 4 bytes) in a buffer the caller owns and sizes. Blocks cover 4x4 pixels, block rows
// top to bottom; edge blocks write only the pixels inside the level.

// ETC1: 8-byte blocks. intoAlpha 0 writes opaque colour; 1 writes only alpha, from green.
void DecodeEtc1Blocks(const uint8_t* blocks, uint8_t* output, uint32_t width, uint32_t height, uint32_t intoAlpha);

// ETC2 RGB8 (8-byte blocks), or with withAlpha 1 RGBA8: the 8-byte EAC alpha block, then the
// colour block. Without alpha the alpha bytes keep what the buffer held.
void DecodeEtc2Blocks(const uint8_t* blocks, uint8_t* output, uint32_t width, uint32_t height, uint32_t withAlpha);

// PVRTC 4 bits per pixel (power-of-two sizes): max(2, width / 4) x max(2, height / 4) blocks in
// twiddled order. intoAlpha 0 writes all four bytes; 1 writes only alpha, from green.
void DecodePvrtc4Blocks(const uint8_t* blocks, uint8_t* output, uint32_t width, uint32_t height, uint32_t intoAlpha);
