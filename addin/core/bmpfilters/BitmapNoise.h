#pragma once

#include <cstdint>

#include "core/SRECT.h"

class PixelCanvas;

// The deterministic pixel generators of script bitmap data: noise, Perlin noise (the
// turbulence of vector graphics filters) and the pixel dissolve. Channel options: bit 1 red,
// 2 green, 4 blue, 8 alpha.
namespace BitmapNoise {
constexpr uint32_t kRed = 1, kGreen = 2, kBlue = 4, kAlpha = 8;
}

// The minimal standard generator: next state for a state in 1 .. 2^31 - 2.
int32_t NextParkMiller(int32_t state);

// Random channel values low .. high (0..255, low <= high) over the rectangle.
void NoiseFill(PixelCanvas* canvas, const SRECT& rect, int32_t seed, uint32_t low, uint32_t high, uint32_t options,
               bool grayscale);

// Perlin turbulence over the rectangle; xOffsets and yOffsets hold one value per octave. False when
// nothing was written.
bool PerlinNoiseFill(PixelCanvas* canvas, const SRECT& rect, int32_t octaves, int32_t seed, bool stitch, bool fractal,
                     double baseX, double baseY, uint32_t options, bool grayscale, const double* xOffsets,
                     const double* yOffsets);

// Copies count source pixels (or, on one canvas, stores colour) in the order of a maximal-length
// shift register over the clipped rectangle; returns the state that continues the sequence.
int32_t PixelDissolve(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, int32_t x, int32_t y, int32_t seed,
                      uint32_t count, uint32_t color);
