#pragma once

#include <array>
#include <cstdint>

// 16.16 fixed-point arithmetic shared by the geometry code.
constexpr int kFixedFractionBits = 16;
constexpr int32_t kFixedOne = 1 << kFixedFractionBits;

// (a * b + 0.5) >> 16 on a 64-bit product: halves round towards plus infinity. Also used for a
// 16.16 factor times an integer coordinate.
int32_t FixedMul(int32_t a, int32_t b);
// a * 65536 / b, rounded half away from zero and saturated to 32 bits. b must not be 0.
int32_t FixedDiv(int32_t a, int32_t b);
// The same on wider operands (the matrix inverse divides by a 64-bit determinant).
int32_t FixedDivWide(int64_t a, int64_t b);

// Float to integer with the processor's rounding (nearest, halves to even), saturated to 32 bits.
int32_t RoundFloatToInt32(double value);

// sqrt(1 + (i / 64)^2) * 2^20 for i = 0..64; entry 65 repeats entry 64 so that interpolation at
// the top of the range reads a valid neighbour.
constexpr int kLengthRatioSteps = 64;
constexpr int kLengthRatioFractionBits = 20;
extern const std::array<int32_t, kLengthRatioSteps + 2> LengthRatioTable;
