#pragma once
// The conversions between the filter classes' script properties and the fields of their native
// filters: plain functions, so that every setter's limits hold whatever number script passes.

#include <cstdint>

// Blur sizes: 0..255; a NaN is stored as it is.
double ClampBlur(double value);
// Quality (passes): 0..15.
int32_t ClampQuality(int32_t value);
// Replaces the colour's low 24 bits, keeping its alpha byte.
uint32_t WithRgb(uint32_t color, uint32_t rgb);
// The alpha byte from 0..1 (clamped; NaN as 0), times 255 toward zero.
uint32_t WithAlpha(uint32_t color, double alpha);
double AlphaOf(uint32_t color);
// Strength in 8.8 fixed point: trunc(value * 256) within 0..65280 (NaN as 0).
int32_t StrengthFromScript(double value);
double StrengthToScript(int32_t strength);
double AngleToDegrees(double radians);
// Script's ToInt32 of a number as its 32 bits: the low bits of the integer part (NaN and
// infinities 0).
uint32_t LowBits(double value);
// A gradient stop's alpha byte: trunc(value * 255) within 0..255 (NaN as 0).
uint32_t AlphaByte(double value);
// A gradient ratio: the integer within 0..255.
uint8_t RatioOf(double value);
// A convolution side from script: truncated within 0..15 (NaN as 0).
int32_t ConvolutionSide(double value);
// A displacement scale: within -65535..65535 as a float; a NaN is stored as it is.
float ClampDisplacementScale(double value);
