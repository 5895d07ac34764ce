#pragma once

#include <cstdint>

#include "mediasdk/codec/paramsets/RBSPBitReader.h"

namespace mediasdk {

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

// The start both codecs' VUI share, up to the chroma location: the sample aspect, the signal
// range and the colour description, into an SPS record of either codec.
template <typename SequenceParameters>
void readVUIPicture(RBSPBitReader& bits, SequenceParameters* sps) {
    if (bits.readFlag()) {
        const uint32_t index = bits.readBits(8);
        if (index == kExtendedSampleAspect) {
            sps->sarWidth = int32_t(bits.readBits(16));
            sps->sarHeight = int32_t(bits.readBits(16));
        } else {
            sampleAspectForIndex(index, &sps->sarWidth, &sps->sarHeight);
        }
    }
    if (bits.readFlag()) bits.readFlag();  // overscan
    if (bits.readFlag()) {
        bits.skipBits(3);  // video_format
        sps->video_full_range_flag = uint8_t(bits.readBits(1));
        if (bits.readFlag()) {
            sps->colour_primaries = int32_t(bits.readBits(8));
            sps->transfer_characteristics = int32_t(bits.readBits(8));
            sps->matrix_coefficients = int32_t(bits.readBits(8));
            sps->colourMatrixCode = colourMatrixCodeFor(uint32_t(sps->matrix_coefficients));
        }
    }
    if (bits.readFlag()) {  // chroma location
        bits.readUE();
        bits.readUE();
    }
}

}  // namespace mediasdk
