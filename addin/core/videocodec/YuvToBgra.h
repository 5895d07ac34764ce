#pragma once
// The decoder kit's colour converter: 4:2:0 pictures (BT.601, limited range) into the runtime's
// 32-bit rows (blue, green, red, alpha in memory; premultiplied when the picture has alpha).
// Each chroma sample covers two by two pixels. Pure functions, safe on any thread.

#include <cstdint>

#include "core/videocodec/KitVideoDecoder.h"

// Converts picture rows firstRow .. firstRow + rows - 1, `width` pixels each (at most the
// picture's), into dst, whose first row receives picture row firstRow. dstRowBytes may be
// negative for a bottom-up bitmap.
void YuvToBgraRows(const KitPlanes& picture, int32_t firstRow, int32_t rows, int32_t width, uint8_t* dst,
                   int32_t dstRowBytes);

// One pixel in the same conversion (for fetches): blue, green, red, alpha.
void YuvToBgraPixel(const KitPlanes& picture, int32_t x, int32_t y, uint8_t out[4]);
