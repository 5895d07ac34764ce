#include "mediasdk/codec/paramsets/VideoUsability.h"

#include <limits>

namespace mediasdk {

namespace {

struct Ratio {
    int32_t width;
    int32_t height;
};

constexpr Ratio kSampleAspects[17] = {{1, 1},   {1, 1},    {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                      {24, 11}, {20, 11},  {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                      {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1}};

}  // namespace

void sampleAspectForIndex(uint32_t index, int32_t* width, int32_t* height) {
    const Ratio r = index < 17 ? kSampleAspects[index] : Ratio{1, 1};
    *width = r.width;
    *height = r.height;
}

int32_t colourMatrixCodeFor(uint32_t matrixCoefficients) {
    switch (matrixCoefficients) {
    case 4: return kColourMatrixFCC;
    case 5:
    case 6: return kColourMatrixBT601;
    case 7: return kColourMatrixSMPTE240M;
    case 9:
    case 10: return kColourMatrixBT2020;
    default: return kColourMatrixBT709;
    }
}

int32_t pictureDimension(int64_t value) {
    return value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max() ? 0
                                                                                                      : int32_t(value);
}

int32_t scaledDisplayWidth(int64_t width, int32_t sarWidth, int32_t sarHeight) {
    if (sarWidth == 0 || sarHeight == 0) return pictureDimension(width);
    return pictureDimension(width * sarWidth / sarHeight);
}

}  // namespace mediasdk
