#include "core/SPOINT.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/FixedPoint.h"
#include "core/FixedTrig.h"

namespace {

constexpr int kRatioIndexShift = 10;  // 16.16 ratio -> table index 0..64
constexpr int32_t kRatioFractionMask = (1 << kRatioIndexShift) - 1;
constexpr int32_t kRatioFractionOne = 1 << kRatioIndexShift;
// Table entries carry 20 fraction bits, weights 10: shift back to 16.
constexpr int kInterpolationShift = kLengthRatioFractionBits + kRatioIndexShift - kFixedFractionBits;

int32_t SaturatedAbs(int32_t v) {
    if (v == std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::max();
    return v < 0 ? -v : v;
}

// Coordinate differences wrap in 32 bits like the rest of the runtime's integer geometry.
int32_t WrappingSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

SPOINT Difference(const SPOINT& p, const SPOINT& q) { return {WrappingSub(p.x, q.x), WrappingSub(p.y, q.y)}; }

}  // namespace

int32_t SPOINT::Length(const SPOINT& v) {
    const int32_t ax = SaturatedAbs(v.x);
    const int32_t ay = SaturatedAbs(v.y);
    const int32_t hi = std::max(ax, ay);
    const int32_t lo = std::min(ax, ay);
    if (hi == 0) return 0;
    if (lo == 0) return hi;
    const int32_t ratio = FixedDiv(lo, hi);
    const int32_t i = ratio >> kRatioIndexShift;
    const int32_t f = ratio & kRatioFractionMask;
    // Fits in 32 bits: the largest entry times 1024 stays below 2^31.
    const int32_t s = ((kRatioFractionOne - f) * LengthRatioTable[static_cast<size_t>(i)] +
                       f * LengthRatioTable[static_cast<size_t>(i) + 1]) >>
                      kInterpolationShift;
    return static_cast<int32_t>((int64_t{hi} * s + (int64_t{1} << (kFixedFractionBits - 1))) >> kFixedFractionBits);
}

int32_t SPOINT::Distance(const SPOINT& p, const SPOINT& q) { return Length(Difference(p, q)); }

int32_t SPOINT::OctagonalLength(const SPOINT& v) {
    // Plain absolute values in unsigned arithmetic: -2^31 stays 2^31 and the sum wraps.
    const uint32_t ax = v.x < 0 ? 0u - static_cast<uint32_t>(v.x) : static_cast<uint32_t>(v.x);
    const uint32_t ay = v.y < 0 ? 0u - static_cast<uint32_t>(v.y) : static_cast<uint32_t>(v.y);
    return static_cast<int32_t>(ax + ay - (std::min(ax, ay) >> 1));
}

int32_t SPOINT::OctagonalDistance(const SPOINT& p, const SPOINT& q) { return OctagonalLength(Difference(p, q)); }

int32_t SPOINT::Angle(const SPOINT& to, const SPOINT& from) {
    const SPOINT d = Difference(to, from);
    return FixedAtan2(d.y, d.x, kFixedFractionBits, kFixedFractionBits);
}

void SPOINT::PolarOffset(SPOINT* out, int32_t radius, int32_t angle, const SPOINT& centre) {
    const int32_t cosine = FixedCos(angle, kFixedFractionBits, kFixedFractionBits);
    const int32_t sine = FixedSin(angle, kFixedFractionBits, kFixedFractionBits);
    out->x = static_cast<int32_t>(static_cast<uint32_t>(centre.x) + static_cast<uint32_t>(FixedMul(radius, cosine)));
    out->y = static_cast<int32_t>(static_cast<uint32_t>(centre.y) + static_cast<uint32_t>(FixedMul(radius, sine)));
}

void SPOINT::Normalize(SPOINT* v, int32_t target) {
    const float fx = static_cast<float>(v->x);
    const float fy = static_cast<float>(v->y);
    const float length = std::sqrt(fx * fx + fy * fy);
    if (!(length > 0.0f)) return;
    const float k = static_cast<float>(target) / length;
    v->x = RoundFloatToInt32(fx * k);
    v->y = RoundFloatToInt32(fy * k);
}
