#include "core/SorensonCodec/YuvToBgra.h"

#include <algorithm>

namespace {

// 16.16 fixed-point BT.601 limited-range coefficients: 255/219 for luma, then the chroma terms.
constexpr int32_t kShift = 16;
constexpr int32_t kRound = 1 << (kShift - 1);
constexpr int32_t kLuma = 76309;    // 1.164383
constexpr int32_t kRedV = 104597;   // 1.596027
constexpr int32_t kGreenU = 25675;  // 0.391762
constexpr int32_t kGreenV = 53279;  // 0.812968
constexpr int32_t kBlueU = 132201;  // 2.017232
constexpr int32_t kLumaOffset = 16;
constexpr int32_t kChromaOffset = 128;

inline uint8_t Clamp(int32_t v) { return static_cast<uint8_t>(std::clamp(v >> kShift, 0, 255)); }

inline uint8_t Premultiply(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 127) / 255); }

inline void Pixel(int32_t y, int32_t rv, int32_t guv, int32_t bu, uint8_t* out) {
    const int32_t l = (y - kLumaOffset) * kLuma + kRound;
    out[0] = Clamp(l + bu);
    out[1] = Clamp(l - guv);
    out[2] = Clamp(l + rv);
    out[3] = 255;
}

void Row(const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* a, int32_t width, uint8_t* out) {
    int32_t x = 0;
    for (; x + 1 < width; x += 2) {
        const int32_t cu = u[x >> 1] - kChromaOffset, cv = v[x >> 1] - kChromaOffset;
        const int32_t rv = kRedV * cv, guv = kGreenU * cu + kGreenV * cv, bu = kBlueU * cu;
        Pixel(y[x], rv, guv, bu, out + 4 * x);
        Pixel(y[x + 1], rv, guv, bu, out + 4 * x + 4);
    }
    if (x < width) {
        const int32_t cu = u[x >> 1] - kChromaOffset, cv = v[x >> 1] - kChromaOffset;
        Pixel(y[x], kRedV * cv, kGreenU * cu + kGreenV * cv, kBlueU * cu, out + 4 * x);
    }
    if (a == nullptr) return;
    for (x = 0; x < width; ++x) {
        uint8_t* p = out + 4 * x;
        const uint8_t alpha = a[x];
        p[0] = Premultiply(p[0], alpha), p[1] = Premultiply(p[1], alpha), p[2] = Premultiply(p[2], alpha);
        p[3] = alpha;
    }
}

}  // namespace

void YuvToBgraRows(const KitPlanes& picture, int32_t firstRow, int32_t rows, int32_t width, uint8_t* dst,
                   int32_t dstRowBytes) {
    if (!picture.Complete() || dst == nullptr || firstRow < 0) return;
    width = std::min(width, picture.width);
    const int32_t end = std::min(firstRow + rows, picture.height);
    for (int32_t row = firstRow; row < end; ++row) {
        const uint8_t* y = picture.y + static_cast<intptr_t>(row) * picture.strideY;
        const uint8_t* u = picture.u + static_cast<intptr_t>(row / 2) * picture.strideU;
        const uint8_t* v = picture.v + static_cast<intptr_t>(row / 2) * picture.strideV;
        const uint8_t* a = picture.a != nullptr ? picture.a + static_cast<intptr_t>(row) * picture.strideA : nullptr;
        Row(y, u, v, a, width, dst + static_cast<intptr_t>(row - firstRow) * dstRowBytes);
    }
}

void YuvToBgraPixel(const KitPlanes& picture, int32_t x, int32_t y, uint8_t out[4]) {
    if (!picture.Complete()) return;
    x = std::clamp(x, 0, picture.width - 1);
    y = std::clamp(y, 0, picture.height - 1);
    KitPlanes one = picture;
    one.y += x, one.u += x / 2, one.v += x / 2;
    if (one.a != nullptr) one.a += x;
    one.width = picture.width - x;
    YuvToBgraRows(one, y, 1, 1, out, 4);
}
