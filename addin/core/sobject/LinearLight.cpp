#include "core/sobject/LinearLight.h"

#include <cmath>

namespace {
// The curves in single precision with single-precision constants; the powers in double with the
// single-precision exponents widened, as the pixels were made.
constexpr float kDecodeKnee = 0.04045f;
constexpr float kEncodeKnee = 0.003130805f;
constexpr float kSlope = 12.92f;
constexpr float kOffset = 0.055f;
constexpr float kScale = 1.055f;
constexpr double kDecodePower = static_cast<double>(2.4f);
constexpr double kEncodePower = static_cast<double>(1.0f / 2.4f);

float Decode(float v) {
    if (v <= kDecodeKnee) return v / kSlope;
    return static_cast<float>(std::pow(static_cast<double>((v + kOffset) / kScale), kDecodePower));
}

float Encode(float v) {
    if (v <= kEncodeKnee) return kSlope * v;
    return kScale * static_cast<float>(std::pow(static_cast<double>(v), kEncodePower)) - kOffset;
}
}  // namespace

void PixelToLinear(uint16_t pixel[4]) {
    uint16_t a = pixel[kLaneAlpha];
    if (a == 0) return;
    float alpha = static_cast<float>(a);
    for (int32_t lane = kLaneBlue; lane <= kLaneRed; ++lane) {
        float v = static_cast<float>(pixel[lane]) / alpha;
        pixel[lane] = static_cast<uint16_t>(std::nearbyint(Decode(v) * alpha));  // ties to even
    }
}

void LinearAverageToPixel(uint16_t sum[4], int32_t shift) {
    uint32_t a = (static_cast<uint32_t>(sum[kLaneAlpha]) >> shift) & 0xFFu;
    if (a == 0) {
        for (int32_t lane = 0; lane < 4; ++lane) sum[lane] = 0;
        return;
    }
    float alpha = static_cast<float>(a);
    float divisor = static_cast<float>(1u << shift) * alpha;
    for (int32_t lane = kLaneBlue; lane <= kLaneRed; ++lane) {
        float v = static_cast<float>(sum[lane]) / divisor;
        sum[lane] = static_cast<uint16_t>(static_cast<int32_t>(std::nearbyint(Encode(v) * alpha)) & 0xFF);
    }
    sum[kLaneAlpha] = static_cast<uint16_t>(a);
}
