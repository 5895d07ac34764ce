#pragma once

#include <cstdint>

// The box blur of the blur and shadow filters: a box of fractional width run over parallel lines
// a number of times ("passes"), the result written transposed so that two calls blur a rectangle
// in both directions while both walk memory along rows.
struct BlurKernel {
    int32_t half = 0;
    int32_t window = 0;
    int32_t divShift = 0;
    int32_t recip16Int = 0;
    int32_t recip16Frac = 0;
    int32_t recip24 = 0;
    int32_t windowWeight = 0;
    int32_t precisionShift = 0;
    int32_t edgeWeight = 0;
    int32_t edgeComplement = 0;
    int32_t edgeShift = 0;
    int32_t edgeComplementShift = 0;
    int32_t middleCount = 0;
    // The kernel's total weight W and the whole-box half width c.
    int32_t totalWeight = 0;
    int32_t reach = 0;
};

// False (kernel untouched) when the blur size, clamped to 254 and to half the line, is 1 or less.
bool SetupBlurKernel(int32_t n, BlurKernel* kernel, double x);

// Blurs lineCount lines of n samples (line L at src + L * srcStride) and writes sample j of line L
// to dst + j * dstStride + L (8-bit) or + 4 L (32-bit, each channel on its own). With no blur or
// no passes the lines are copied transposed.
void BlurLines8(const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride, int32_t n, int32_t lineCount,
                double size, int32_t passes);
void BlurLines32(const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride, int32_t n, int32_t lineCount,
                 double size, int32_t passes);

// How far passes box passes reach relative to the blur size.
float BlurReachFactor(int32_t passes);
