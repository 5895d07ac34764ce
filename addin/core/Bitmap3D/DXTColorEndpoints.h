#pragma once
// The two end points of a 4 x 4 block for DXT encoding: a bounding box of the block's colours
// split on its widest colour channel. Pixels are four bytes, the colour channels first and alpha
// last; the low end point gets the block's smallest alpha and the high one its largest.

#include <cstdint>

// block: the block's top-left pixel; stride: bytes from one row to the next, a multiple of 4.
// out[0] is the low end point, out[1] the high one, each a pixel in the block's byte order.
void DXTColorEndpoints(const uint8_t* block, uint32_t stride, uint32_t out[2]);
// The same with one byte at a time; the vector form must equal it on every block.
void DXTColorEndpointsScalar(const uint8_t* block, uint32_t stride, uint32_t out[2]);

// Above this widest range the end points are the means of the two groups; up to it, the low
// group's minimum and the high group's maximum; up to kDxtBoxRange, the block's box itself.
constexpr int kDxtBoxRange = 2;
constexpr int kDxtExtremeRange = 64;
