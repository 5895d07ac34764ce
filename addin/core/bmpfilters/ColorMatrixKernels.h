#pragma once

#include <cstdint>

// The fixed-point colour matrix over two pixels at once. fixedMatrix is ColorMatrixBitmapFilter's
// (five groups of four destination lanes: the coefficients of source red, green, blue, alpha,
// then the offsets). The pixels' channel values (blue, green, red, alpha; int16 range) are
// multiplied keeping the high 16 bits of each product, summed with 16-bit wrap-around and clamped
// to bytes after a shift by 2. Without unpremultiply the values are the bytes times 128.
// The SSE2 kernel gives exactly the scalar one's results; ColorMatrixPair picks the fastest the
// machine has.
void ColorMatrixPairScalar(const int16_t* fixedMatrix, const uint32_t pixels[2], bool unpremultiply,
                           uint32_t results[2]);
void ColorMatrixPair(const int16_t* fixedMatrix, const uint32_t pixels[2], bool unpremultiply, uint32_t results[2]);
// Whether ColorMatrixPair runs the SSE2 kernel.
bool ColorMatrixPairIsVectorised();
