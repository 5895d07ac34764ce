#pragma once

#include <cstdint>

// Premultiplied wide pixels (four 16-bit lanes: blue, green, red, alpha) to and from linear
// light, for averaging in linear space.
constexpr int32_t kLaneBlue = 0;
constexpr int32_t kLaneGreen = 1;
constexpr int32_t kLaneRed = 2;
constexpr int32_t kLaneAlpha = 3;

// Each colour lane c of a pixel with alpha a > 0 becomes round(L(c / a) * a), L the sRGB decoding
// curve; alpha stays.
void PixelToLinear(uint16_t pixel[4]);
// A lane sum of 2^shift linear pixels becomes their average, encoded again and premultiplied.
void LinearAverageToPixel(uint16_t sum[4], int32_t shift);
