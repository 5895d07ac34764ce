#pragma once
// The blend of a morph definition's start and end values at a 16.16 ratio (0 the start, 65536
// the end), used when a morph shape is drawn at its ratio and when its styles are read.

#include <cstdint>

#include "core/GeomMatrix.h"
#include "core/SRECT.h"

// a + floor(((b - a) r + 32768) / 65536), in 64 bits, wrapped to 32 bits.
int32_t InterpolateInt(int32_t a, int32_t b, int32_t ratio);

void InterpolateRect(const SRECT& start, const SRECT& end, int32_t ratio, SRECT* out);
// Under DWZ 8 rules (player given and using them) both inputs turn float and a..d blend in single
// precision; otherwise both turn fixed and blend as integers. The inputs are converted in place.
// Returns the ratio.
int32_t InterpolateMatrix(GeomMatrix* start, GeomMatrix* end, int32_t ratio, GeomMatrix* out,
                          const GeomMatrixRules* player);
void InterpolateShorts(const uint16_t start[4], const uint16_t end[4], int32_t ratio, uint16_t out[4]);
// Four colour bytes as stored; a ratio at or below 0 copies the start, at or above 65536 the end.
void InterpolateColor(const uint8_t start[4], const uint8_t end[4], int32_t ratio, uint8_t out[4]);
