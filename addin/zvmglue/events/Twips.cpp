#include "zvmglue/events/Twips.h"

#include <cmath>

namespace {

constexpr double kTwipsPerPixel = 20;
// The first value past a 32-bit signed integer.
constexpr double kInt32Limit = 2147483648.0;

}  // namespace

int32_t TruncatedTwips(double pixels) {
    const double v = pixels * kTwipsPerPixel;
    return std::isfinite(v) && std::fabs(v) < kInt32Limit ? static_cast<int32_t>(v) : 0;
}
