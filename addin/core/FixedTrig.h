#pragma once

#include <cstdint>

// Fixed-point trigonometry on angles in degrees. f is the number of fraction bits of the
// arguments, g that of the result (16 and 16 everywhere in the runtime).
int32_t FixedSin(int32_t angle, int f, int g);
int32_t FixedCos(int32_t angle, int f, int g);
// Angle of (x, y) in degrees, in (-180, 180].
int32_t FixedAtan2(int32_t y, int32_t x, int f, int g);

// Building blocks, exposed for their tests: the sine of 0..90 degrees, and atan(a / 2^f) in
// degrees for 0 <= a <= 2^f.
int32_t FixedSinQuarter(int32_t x, int f, int g);
int32_t FixedAtanPoly(int32_t a, int f, int g);

// The sine table: entry i is floor(sin(i / 4 degrees) * 2^31).
uint32_t FixedSinTableEntry(int index);
