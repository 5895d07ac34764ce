#pragma once

#include <cstdint>

// In-place shrinking of one 8-bit plane. Output row i and pixel j land over source row i and
// pixel j; sources are rows 2i and 2i + 1 and pixels 2j and 2j + 1.

namespace mediasdk {

// Each output pixel the truncated mean of a 2x2 block.
void halvePlaneBoth(uint8_t* plane, int32_t stride, int32_t width, int32_t rows);
// Pixel pairs of each row: rounded-up means over whole 16-pixel blocks, truncated for the rest.
void halvePlaneWidth(uint8_t* plane, int32_t stride, int32_t width, int32_t rows);
// Row pairs, with the same split of each row at whole 16-pixel blocks.
void halvePlaneHeight(uint8_t* plane, int32_t stride, int32_t width, int32_t rows);
// Bilinear resample from (sw, sh) to (dw, dh) in 8-bit fractions, no rounding term.
void bilinearPlane(uint8_t* plane, int32_t stride, int32_t sw, int32_t sh, int32_t dw, int32_t dh);

}  // namespace mediasdk
