#pragma once

#include <cstddef>
#include <cstdint>

// The inner sums of the convolution filter, two kernels each: a scalar one and an SSE2 one giving
// exactly its results (tests compare them); the unsuffixed name picks the fastest the machine has.

// Integer 3 x 3 windows of two neighbouring destination pixels: rows[k] points at the first
// window's left pixel of row k (four pixels are read from each row). Per channel the weights'
// products are summed with 16-bit wrap-around, scaled by d / 65536 rounding down, offset by bias
// and clamped to a byte. results holds both pixels' channel bytes.
void Convolve3x3PairScalar(const uint32_t* const rows[3], const int16_t weights[9], int32_t d, int32_t bias,
                           uint32_t results[2]);
void Convolve3x3Pair(const uint32_t* const rows[3], const int16_t weights[9], int32_t d, int32_t bias,
                     uint32_t results[2]);

// Float windows: the sums of each tap's four channel floats (at corner + offsets[t] * 4) times its
// weight, taken in tap order.
void ConvolveTapsScalar(const float* corner, const size_t* offsets, const float* weights, size_t taps, float sums[4]);

// Sums (red, green, blue, alpha) scaled by inv and offset by off, rounded to nearest (ties to
// even) and clamped to bytes (not a number gives 0), as 0xAARRGGBB.
uint32_t FinishSumsScalar(const float sums[4], float inv, float off);
uint32_t FinishSums(const float sums[4], float inv, float off);
// ConvolveTapsScalar then FinishSumsScalar.
uint32_t ConvolveWindow(const float* corner, const size_t* offsets, const float* weights, size_t taps, float inv,
                        float off);

// ConvolveWindow of four neighbouring windows (corners corner, corner + 4, + 8 and + 12 floats).
void ConvolveWindows4(const float* corner, const size_t* offsets, const float* weights, size_t taps, float inv,
                      float off, uint32_t results[4]);

// A row of integer 3 x 3 windows: window k reads pixels k..k+2 of top, middle and bottom (count + 2
// pixels each) and gives Convolve3x3PairScalar's result for it in results[k].
void Convolve3x3RowScalar(const uint32_t* top, const uint32_t* middle, const uint32_t* bottom, const int16_t weights[9],
                          int32_t d, int32_t bias, size_t count, uint32_t* results);
void Convolve3x3Row(const uint32_t* top, const uint32_t* middle, const uint32_t* bottom, const int16_t weights[9],
                    int32_t d, int32_t bias, size_t count, uint32_t* results);

// A row of float windows over channels stored blue, green, red, alpha (a pixel's byte order in
// memory): window k's corner is corner + 4 * k. Each result is ConvolveTapsScalar then
// FinishSumsScalar of the channels in their usual order.
void ConvolveRowScalar(const float* corner, const size_t* offsets, const float* weights, size_t taps, float inv,
                       float off, size_t count, uint32_t* results);
void ConvolveRow(const float* corner, const size_t* offsets, const float* weights, size_t taps, float inv, float off,
                 size_t count, uint32_t* results);

// Pixels as blue, green, red, alpha floats, four per pixel.
void PixelsToFloats(const uint32_t* pixels, size_t count, float* out);

// Whether the unsuffixed kernels run SSE2.
bool ConvolutionKernelsAreVectorised();
