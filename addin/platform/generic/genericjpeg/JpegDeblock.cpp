#include "platform/generic/genericjpeg/JpegDeblock.h"

#include <algorithm>
#include <climits>

namespace {

constexpr int32_t kStrengthScale = 16384;
constexpr int32_t kMaxCorrection = 127;
constexpr int32_t kFlatSteps = 6;

// Corrections for d in -256..255, stored at d + 256.
struct CorrectionTable {
    int16_t entry[512] = {};
    explicit CorrectionTable(int32_t threshold) {
        if (threshold < 4) return;
        const int32_t c = std::min(threshold / 4, kMaxCorrection);
        for (int32_t i = 0; i < c; ++i) {
            entry[256 + i] = static_cast<int16_t>(i);
            entry[256 - i] = static_cast<int16_t>(-i);
            entry[256 + c + i] = static_cast<int16_t>(c - i);
            entry[256 - c - i] = static_cast<int16_t>(-c + i);
        }
    }
    int32_t operator()(int32_t d) const { return entry[d + 256]; }
};

uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// One pass: smooths the edges between blocks along the source rows and writes the result
// transposed, so the next pass reads the other direction row by row again.
void FilterPass(const uint8_t* source, int32_t sourceStride, int32_t blocksAcross, int32_t blocksDown,
                uint8_t* destination, int32_t destinationStride, const CorrectionTable& correction) {
    for (int32_t group = 0; group + 1 < blocksDown; ++group) {
        for (int32_t t = 8; t < 8 * blocksAcross; t += 8) {
            for (int32_t r = 8 * group; r < 8 * group + 8; ++r) {
                const uint8_t* row = source + static_cast<int64_t>(r) * sourceStride + t;
                int32_t a[14];  // a[k + 7] for k in -7..6
                for (int32_t k = 0; k < 14; ++k) a[k] = row[k - 7];
                int32_t zeroSteps = 0;
                for (int32_t k = -4; k <= 2; ++k) zeroSteps += a[k + 8] == a[k + 7];
                int32_t out[8];  // out[k + 4] for k in -4..3
                if (zeroSteps >= kFlatSteps) {
                    for (int32_t k = -4; k <= 3; ++k) {
                        const int32_t* p = a + (k + 7);
                        out[k + 4] = (p[-3] + p[-2] + p[-1] + 2 * p[0] + p[1] + p[2] + p[3] + 4) >> 3;
                    }
                } else {
                    for (int32_t k = -4; k <= 3; ++k) out[k + 4] = a[k + 7];
                    const int32_t d = (a[5] - a[8] + 3 * (a[7] - a[6]) + 4) >> 3;
                    const int32_t delta = correction(d);
                    out[3] = Clamp255(a[6] + delta);
                    out[4] = Clamp255(a[7] - delta);
                }
                for (int32_t k = -4; k <= 3; ++k)
                    destination[static_cast<int64_t>(t + k) * destinationStride + r] = static_cast<uint8_t>(out[k + 4]);
            }
        }
    }
}

// In 64 bits: a 32-bit product overflows for strong settings of 16-bit tables and would turn the
// strongest filter into none (the correction stops growing long before this limit anyway).
int32_t Scaled(int64_t sum, uint16_t strength) {
    return static_cast<int32_t>(std::min<int64_t>(sum * strength / kStrengthScale, INT32_MAX));
}

}  // namespace

void JpegDeblockPlane(int32_t stride, int32_t blocksAcross, int32_t blocksDown, uint8_t* plane, uint8_t* scratch,
                      int32_t threshold) {
    const CorrectionTable correction(threshold);
    const int32_t transposedStride = 8 * blocksDown;
    FilterPass(plane, stride, blocksAcross, blocksDown, scratch, transposedStride, correction);
    FilterPass(scratch, transposedStride, blocksDown, blocksAcross, plane, stride, correction);
}

void JpegDeblockThresholds(int32_t sum0, int32_t sum1, uint16_t strength, int32_t* threshold0, int32_t* threshold1) {
    const int32_t t0 = sum0 < 0 ? 0 : Scaled(sum0, strength);
    *threshold0 = t0;
    *threshold1 = sum1 < 0 ? t0 : Scaled(static_cast<int64_t>(t0) + sum1, strength);
}

void JpegPlanesToPixels(const uint8_t* planes, int32_t components, int32_t stride, int64_t planeBytes, uint8_t* pixels,
                        int32_t rowBytes, int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        const int64_t at = static_cast<int64_t>(y + 8) * stride + 8;
        const uint8_t* luma = planes + at;
        uint32_t* out = reinterpret_cast<uint32_t*>(pixels + static_cast<int64_t>(y) * rowBytes);
        if (components == 1) {
            for (int32_t x = 0; x < width; ++x) out[x] = 0xFF000000u | luma[x] * 0x010101u;
            continue;
        }
        const uint8_t* cb = planes + planeBytes + at;
        const uint8_t* cr = planes + 2 * planeBytes + at;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t u = cb[x] - 128;
            const int32_t v = cr[x] - 128;
            const int32_t r = std::max(std::min(luma[x] + ((v * 91881) >> 16), 255), 0);
            const int32_t g = std::max(std::min(luma[x] - ((u * 22554 + v * 46802) >> 16), 255), 0);
            const int32_t b = std::max(std::min(luma[x] + ((u * 116130) >> 16), 255), 0);
            out[x] =
                0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
        }
    }
}
