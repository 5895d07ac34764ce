#include "mediasdk/engine/video/PlaneScaling.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace mediasdk {

namespace {

// Whole 16-pixel blocks take the rounded-up mean (what byte-wise SIMD averages give), the tail
// the truncated one.
constexpr int32_t kBlock = 16;

int32_t roundedSpan(int32_t width) { return kBlock * (width / kBlock); }

void averageRows(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t width) {
    const int32_t rounded = roundedSpan(width);
    for (int32_t x = 0; x < rounded; ++x) out[x] = uint8_t((a[x] + b[x] + 1) >> 1);
    for (int32_t x = rounded; x < width; ++x) out[x] = uint8_t((a[x] + b[x]) >> 1);
}

}  // namespace

void halvePlaneBoth(uint8_t* plane, int32_t stride, int32_t width, int32_t rows) {
    for (int32_t i = 0; i < rows; ++i) {
        const uint8_t* a = plane + int64_t(2 * i) * stride;
        const uint8_t* b = a + stride;
        uint8_t* out = plane + int64_t(i) * stride;
        for (int32_t j = 0; j < width; ++j) out[j] = uint8_t((a[2 * j] + a[2 * j + 1] + b[2 * j] + b[2 * j + 1]) >> 2);
    }
}

void halvePlaneWidth(uint8_t* plane, int32_t stride, int32_t width, int32_t rows) {
    const int32_t rounded = roundedSpan(width);
    for (int32_t i = 0; i < rows; ++i) {
        uint8_t* row = plane + int64_t(i) * stride;
        for (int32_t j = 0; j < rounded; ++j) row[j] = uint8_t((row[2 * j] + row[2 * j + 1] + 1) >> 1);
        for (int32_t j = rounded; j < width; ++j) row[j] = uint8_t((row[2 * j] + row[2 * j + 1]) >> 1);
    }
}

void halvePlaneHeight(uint8_t* plane, int32_t stride, int32_t width, int32_t rows) {
    for (int32_t i = 0; i < rows; ++i) {
        const uint8_t* a = plane + int64_t(2 * i) * stride;
        averageRows(plane + int64_t(i) * stride, a, a + stride, width);
    }
}

// Reads from a copy of the source: in place, an output would otherwise read samples that
// earlier outputs of the same pass replaced whenever one direction keeps its size.
void bilinearPlane(uint8_t* plane, int32_t stride, int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    std::vector<uint8_t> source(size_t(sw) * size_t(sh));
    for (int32_t r = 0; r < sh; ++r) std::memcpy(&source[size_t(r) * sw], plane + int64_t(r) * stride, size_t(sw));
    const auto xStep = int32_t((int64_t(sw - 1) * 65536) / dw);
    const auto yStep = int32_t((int64_t(sh - 1) * 65536) / dh);
    for (int32_t i = 0; i < dh; ++i) {
        const int32_t y = i * yStep;
        const int32_t r = y >> 16;
        const uint32_t fy = (y >> 8) & 255;
        const uint8_t* top = &source[size_t(r) * sw];
        const uint8_t* bottom = fy != 0 ? top + sw : top;
        uint8_t* out = plane + int64_t(i) * stride;
        for (int32_t j = 0; j < dw; ++j) {
            const int32_t x = j * xStep;
            const int32_t c = x >> 16;
            const int32_t c1 = std::min(c + 1, sw - 1);
            const uint32_t fx = (x >> 8) & 255;
            const uint32_t upper = top[c] * (256 - fx) + top[c1] * fx;
            if (fy == 0) {
                out[j] = uint8_t(upper >> 8);
            } else {
                const uint32_t lower = bottom[c] * (256 - fx) + bottom[c1] * fx;
                out[j] = uint8_t((upper * (256 - fy) + lower * fy) >> 16);
            }
        }
    }
}

}  // namespace mediasdk
