#pragma once
// The texture mapping of a drawn triangle whose corners carry (u, v, t): u and v are weighted by t,
// the three products and t are interpolated linearly across the screen and divided per pixel,
// which gives perspective-correct texturing when t is the inverse of each corner's depth.

#include <cstdint>

// corners: the triangle in device pixels; uvt: (u, v, t) per corner, u and v from 0 to 1 across
// the bitmap. matrix: rows of three from a device position to the perspective bitmap fill's
// homogeneous coordinates (65536 to the bitmap's width or height, pixel centres at whole
// positions). False for a triangle without area, a t that is not above 0, or values that are not
// finite.
bool PerspectiveTriangleMapping(const double corners[3][2], const double uvt[3][3], int32_t width, int32_t height,
                                float matrix[9]);
