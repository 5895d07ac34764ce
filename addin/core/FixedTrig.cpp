#include "core/FixedTrig.h"

#include <array>
#include <cmath>
#include <limits>

#include "platform/PlayerTrace.h"

namespace {

constexpr int kSinTableSize = 512;
constexpr int kMaxInputFraction = 31;
constexpr int kMaxOutputFraction = 30;
// 90 and 180 degrees with 20 fraction bits, the form the output constants are derived from.
constexpr int64_t kDegrees90At20 = 0x5A00000;
constexpr int64_t kDegrees180At20 = 0xB400000;
constexpr int kPolyFraction = 25;
constexpr int kPolyNodes = 9;
constexpr int64_t kPolyFirstMultiplier = -3851300224LL;
constexpr std::array<int64_t, kPolyNodes> kPolyNode = {30198988, 23488102, 16777216, 10066329, 3355443,
                                                       335544,   33554,    16777,    3355};
constexpr std::array<int64_t, kPolyNodes> kPolyCoefficient = {-51671014, 172290461,  -174281885, -104783335, 381432251,
                                                              4459892,   -640841711, -384492,    1922527331};

const std::array<uint32_t, kSinTableSize>& SinTable() {
    static const std::array<uint32_t, kSinTableSize> table = [] {
        std::array<uint32_t, kSinTableSize> t{};
        const long double pi = 3.141592653589793238462643383279502884L;
        for (int i = 0; i < kSinTableSize; ++i) {
            long double value = std::floor(std::sin(i * pi / 720.0L) * 2147483648.0L);
            t[i] = value < 0 ? 0u : static_cast<uint32_t>(value);
        }
        // 90 degrees is exactly one.
        t[360] = 0x80000000u;
        return t;
    }();
    return table;
}

// Out-of-range fraction counts are reported and then clamped, so no shift goes negative.
int CheckInputFraction(int f) {
    if (f > kMaxInputFraction || f < 0) {
        ZORVEL_ASSERT_FAILED();
        return f < 0 ? 0 : kMaxInputFraction;
    }
    return f;
}

int CheckOutputFraction(int g) {
    if (g > kMaxOutputFraction || g < 0) {
        ZORVEL_ASSERT_FAILED();
        return g < 0 ? 0 : kMaxOutputFraction;
    }
    return g;
}

// Reduces an angle into [0, 360] degrees (exact multiples of -360 give 360).
int64_t ReduceAngle(int64_t angle, int64_t full) {
    if (angle >= full) return static_cast<int64_t>(static_cast<uint64_t>(angle) % static_cast<uint64_t>(full));
    if (angle < 0) angle += full * (-angle / full + 1);
    return angle;
}

int32_t SaturateToInt32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// A quotient given doubled (r = 2 * value, truncated) rounded half away from zero.
int32_t HalveRounded(int64_t r) {
    if (r >= 0) return SaturateToInt32((r >> 1) + (r & 1));
    return SaturateToInt32(-(((-r) >> 1) + ((-r) & 1)));
}

int64_t RoundHigh(uint64_t p) { return static_cast<int64_t>((p + (uint64_t{1} << 31)) & ~uint64_t{0xFFFFFFFF}); }

}  // namespace

uint32_t FixedSinTableEntry(int index) { return SinTable()[static_cast<size_t>(index) & (kSinTableSize - 1)]; }

int32_t FixedSinQuarter(int32_t x, int f, int g) {
    f = CheckInputFraction(f);
    g = CheckOutputFraction(g);
    const int64_t ux = x;
    int64_t i = (f >= 2 ? (ux >> (f - 2)) : (ux << (2 - f))) & (kSinTableSize - 1);
    int64_t t = ux - (f >= 2 ? (i << (f - 2)) : (i >> (2 - f)));
    const uint64_t a = SinTable()[static_cast<size_t>(i)];
    const uint64_t b = SinTable()[static_cast<size_t>(i + 1) & (kSinTableSize - 1)];
    const uint64_t ut = static_cast<uint64_t>(t);
    const uint64_t half = uint64_t{1} << (31 - f);
    uint64_t v = b >= a ? a + (((b - a) * ut + half) >> (32 - f)) : a - (((a - b) * ut + half) >> (32 - f));
    v &= 0xFFFFFFFFu;
    return static_cast<int32_t>((v + (uint64_t{1} << (30 - g))) >> (31 - g));
}

int32_t FixedSin(int32_t angle, int f, int g) {
    f = CheckInputFraction(f);
    const int64_t f360 = int64_t{360} << f, f180 = int64_t{180} << f, f90 = int64_t{90} << f;
    const int64_t a = ReduceAngle(angle, f360);
    const int64_t h = a >= f180 ? a - f180 : a;
    const int64_t x = h > f90 ? f180 - h : h;
    const int32_t s = FixedSinQuarter(static_cast<int32_t>(x), f, g);
    return a >= f180 ? -s : s;
}

int32_t FixedCos(int32_t angle, int f, int g) {
    f = CheckInputFraction(f);
    const int64_t f360 = int64_t{360} << f, f180 = int64_t{180} << f, f90 = int64_t{90} << f, f270 = int64_t{270} << f;
    const int64_t a = ReduceAngle(angle, f360);
    if (a < f90) return FixedSinQuarter(static_cast<int32_t>(f90 - a), f, g);
    if (a < f270) {
        int64_t y = a - f90;
        if (y > f90) y = f180 - y;
        return -FixedSinQuarter(static_cast<int32_t>(y), f, g);
    }
    return FixedSinQuarter(static_cast<int32_t>(a - f270), f, g);
}

int32_t FixedAtanPoly(int32_t a, int f, int g) {
    f = CheckInputFraction(f);
    g = CheckOutputFraction(g);
    const int64_t u = f <= kPolyFraction ? int64_t{a} << (kPolyFraction - f) : int64_t{a} >> (f - kPolyFraction);
    int64_t q =
        (RoundHigh(static_cast<uint64_t>(u - kPolyNode[0]) * static_cast<uint64_t>(kPolyFirstMultiplier)) >> 32) +
        kPolyCoefficient[0];
    for (int k = 1; k < kPolyNodes; ++k) {
        const uint64_t product = static_cast<uint64_t>(u - kPolyNode[k]) * static_cast<uint64_t>(q);
        q = (RoundHigh(product << 7) >> 32) + kPolyCoefficient[k];
    }
    const uint64_t r = (static_cast<uint64_t>(u) * static_cast<uint64_t>(q) + (uint64_t{1} << 24)) >> kPolyFraction;
    if (g < kPolyFraction) return static_cast<int32_t>((r + (uint64_t{1} << (24 - g))) >> (kPolyFraction - g));
    return static_cast<int32_t>(r << (g - kPolyFraction));
}

int32_t FixedAtan2(int32_t y, int32_t x, int f, int g) {
    f = CheckInputFraction(f);
    g = CheckOutputFraction(g);
    const int s = 20 - g;
    const int64_t a90 = s > 0 ? ((int64_t{1} << (s - 1)) + kDegrees90At20) >> s : kDegrees90At20 << -s;
    const int64_t a180 = s > 0 ? ((int64_t{1} << (s - 1)) + kDegrees180At20) >> s : kDegrees180At20 << -s;
    if (x == 0) return static_cast<int32_t>(y < 0 ? -a90 : a90);

    int32_t q = 0;
    if (y != 0) q = HalveRounded((int64_t{y} << (f + 1)) / x);
    bool negative = false;
    if (q < 0) {
        negative = true;
        q = q == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -q;
    }
    int64_t angle;
    if (q <= (int64_t{1} << f)) {
        angle = FixedAtanPoly(q, f, g);
    } else {
        const int32_t inverse = HalveRounded(((int64_t{1} << f) << (f + 1)) / q);
        angle = a90 - FixedAtanPoly(inverse, f, g);
    }
    if (negative) angle = -angle;
    if (x < 0) angle += y >= 0 ? a180 : -a180;
    return static_cast<int32_t>(angle);
}
