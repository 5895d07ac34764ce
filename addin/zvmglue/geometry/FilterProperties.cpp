// The filter properties' conversions.
#include "zvmglue/geometry/FilterProperties.h"

#include <cmath>

namespace {

constexpr double kMaxBlur = 255.0;
constexpr int32_t kMaxQuality = 15;
constexpr double kMaxStrength = 65280.0;
constexpr double kMaxConvolutionSide = 15.0;
constexpr double kMaxDisplacementScale = 65535.0;

}  // namespace

double ClampBlur(double value) {
    if (std::isnan(value)) return value;
    return value < 0 ? 0 : (value > kMaxBlur ? kMaxBlur : value);
}

int32_t ClampQuality(int32_t value) { return value < 0 ? 0 : (value > kMaxQuality ? kMaxQuality : value); }

uint32_t WithRgb(uint32_t color, uint32_t rgb) { return (color & 0xFF000000u) | (rgb & 0x00FFFFFFu); }

uint32_t WithAlpha(uint32_t color, double alpha) {
    // A NaN would reach an undefined conversion.
    if (!(alpha > 0)) alpha = 0;
    if (alpha > 1) alpha = 1;
    auto byte = static_cast<uint32_t>(alpha * 255);
    return (color & 0x00FFFFFFu) | (byte << 24);
}

double AlphaOf(uint32_t color) { return (color >> 24) / 255.0; }

int32_t StrengthFromScript(double value) {
    double scaled = std::trunc(value * 256);
    if (!(scaled > 0)) return 0;
    return static_cast<int32_t>(scaled > kMaxStrength ? kMaxStrength : scaled);
}

double StrengthToScript(int32_t strength) { return strength / 256.0; }

double AngleToDegrees(double radians) {
    return static_cast<double>(static_cast<long double>(radians) * 180 / 3.14159265358979323846264338327950288L);
}

uint32_t LowBits(double value) {
    if (!std::isfinite(value)) return 0;
    double m = std::fmod(std::trunc(value), 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return static_cast<uint32_t>(m);
}

uint32_t AlphaByte(double value) {
    const double scaled = std::trunc(value * 255);
    if (!(scaled > 0)) return 0;
    return static_cast<uint32_t>(scaled > 255 ? 255 : scaled);
}

uint8_t RatioOf(double value) {
    const auto ratio = static_cast<int32_t>(LowBits(value));
    return static_cast<uint8_t>(ratio < 0 ? 0 : (ratio > 255 ? 255 : ratio));
}

int32_t ConvolutionSide(double value) {
    if (!(value > 0)) return 0;
    return static_cast<int32_t>(value > kMaxConvolutionSide ? kMaxConvolutionSide : std::trunc(value));
}

float ClampDisplacementScale(double value) {
    if (std::isnan(value)) return static_cast<float>(value);
    return static_cast<float>(value < -kMaxDisplacementScale  ? -kMaxDisplacementScale
                              : value > kMaxDisplacementScale ? kMaxDisplacementScale
                                                              : value);
}
