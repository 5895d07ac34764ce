#pragma once

#include <cstdint>

// The block-edge smoothing of decoded JPEG sample planes. A plane is stride bytes wide (8 x
// blocksAcross) and 8 x blocksDown rows high, the image at row 8 and column 8 with its edge
// samples repeated around it; scratch holds a plane of the same size and is overwritten.
void JpegDeblockPlane(int32_t stride, int32_t blocksAcross, int32_t blocksDown, uint8_t* plane, uint8_t* scratch,
                      int32_t threshold);
// The same filter a sample at a time: the SIMD form above gives the same plane.
void JpegDeblockPlaneScalar(int32_t stride, int32_t blocksAcross, int32_t blocksDown, uint8_t* plane, uint8_t* scratch,
                            int32_t threshold);

// The thresholds of planes 0 and 1-2 from the sums of the quantisation tables' 64 entries and the
// strength (8.8 fixed point); a missing table is given as a negative sum.
void JpegDeblockThresholds(int32_t sum0, int32_t sum1, uint16_t strength, int32_t* threshold0, int32_t* threshold1);

// Turns filtered planes (1 grey or 3 YCbCr, planeBytes apart) into opaque 32-bit pixels.
void JpegPlanesToPixels(const uint8_t* planes, int32_t components, int32_t stride, int64_t planeBytes, uint8_t* pixels,
                        int32_t rowBytes, int32_t width, int32_t height);
void JpegPlanesToPixelsScalar(const uint8_t* planes, int32_t components, int32_t stride, int64_t planeBytes,
                              uint8_t* pixels, int32_t rowBytes, int32_t width, int32_t height);
