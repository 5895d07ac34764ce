#pragma once

#include <cstdint>

namespace mediasdk {

// A video format that failed, or a stream to check against those: size, profile and level (for
// H.264 the decoder configuration's indications, 0 for HEVC) and the codec id.
struct VideoFormatKey {
    int32_t width;
    int32_t height;
    uint8_t profile;
    uint8_t level;
    int32_t codec;
};

enum VideoFormatOrder : int32_t {
    kFormatsUnrelated = 0,
    kFirstCovers = 1,
    kSecondCovers = 2,
    kFormatsSame = 3,
};

// Profile and level compare as signed 8-bit values; areas in 32-bit arithmetic.
int32_t compareVideoFormats(const VideoFormatKey& a, const VideoFormatKey& b);

}  // namespace mediasdk
