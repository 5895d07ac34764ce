#pragma once

#include <cstdint>

// What both codecs' VUI share: the sample aspect ratios of aspect_ratio_idc 1-16 and the
// renderer's colour matrix code.
enum ColourMatrixCode : int32_t {
    kColourMatrixBT601 = 0,
    kColourMatrixBT709 = 1,
    kColourMatrixSMPTE240M = 2,
    kColourMatrixFCC = 3,
    kColourMatrixBT2020 = 4,
};

constexpr uint32_t kExtendedSampleAspect = 255;

// Width and height for aspect_ratio_idc; 1:1 for 0 and for the reserved values.
void sampleAspectForIndex(uint32_t index, int32_t* width, int32_t* height);
int32_t colourMatrixCodeFor(uint32_t matrixCoefficients);
// Display width of a picture of `width` pixels with that sample aspect, in 64 bits.
int32_t scaledDisplayWidth(int64_t width, int32_t sarWidth, int32_t sarHeight);
// A picture size computed in 64 bits; sizes beyond int32 are not a picture and give 0.
int32_t pictureDimension(int64_t value);
