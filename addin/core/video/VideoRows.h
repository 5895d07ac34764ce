#pragma once
// Leaf routines on rows of 8-bit samples for the hardware decoder's frame conversion (packed or
// semi-planar output into planar rows at another size), and the key-frame test the display list
// applies to embedded video frames. Long rows that do not overlap go 16 samples a step; the
// results are the same as one sample at a time.

#include <cstdint>

void AverageRows(uint8_t* out, const uint8_t* rowA, const uint8_t* rowB, int32_t n);
// Linear resampling of srcCount samples to outCount, stepping inSize/outSize in 16.16; scratch,
// when given, holds a copy of the source (srcCount + 16 bytes).
void ResampleRow(uint8_t* out, const uint8_t* src, int32_t outCount, int32_t srcCount, int32_t outSize, int32_t inSize,
                 uint8_t* scratch);
void CopyBytes(const uint8_t* src, uint8_t* dst, int32_t length);
void SplitPairs(const uint8_t* src, uint8_t* outA, uint8_t* outB, int32_t n);
// n luma samples from Y0 U Y1 V (or U Y0 V Y1) groups; an odd last luma sample is dropped.
void SplitYuyv(const uint8_t* src, uint8_t* outY, uint8_t* outU, uint8_t* outV, int32_t n);
void SplitUyvy(const uint8_t* src, uint8_t* outY, uint8_t* outU, uint8_t* outV, int32_t n);
// The even (odd) bytes of 2n bytes; only whole pairs of output samples are written.
void EvenBytes(const uint8_t* src, uint8_t* out, int32_t n);
void OddBytes(const uint8_t* src, uint8_t* out, int32_t n);
bool IsKeyFrameForCodec(int32_t codecId, const uint8_t* data, int32_t length);
