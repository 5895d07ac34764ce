#include "core/CoreMath.h"

#include <bit>
#include <cmath>
#include <limits>

namespace {
constexpr uint64_t kNaNBits = 0x7FFFFFFFFFFFFFFFULL;
constexpr uint64_t kExponentMask = 0x7FF0000000000000ULL;
constexpr uint64_t kMantissaMask = 0x000FFFFFFFFFFFFFULL;
constexpr int32_t kLargestPowerOfTwo = int32_t{1} << 30;
}  // namespace

double CoreMath::Infinity() { return std::numeric_limits<double>::infinity(); }

double GetNaN() { return std::bit_cast<double>(kNaNBits); }

int InfinitySign(double x) {
    if (x == CoreMath::Infinity()) return 1;
    if (x == -CoreMath::Infinity()) return -1;
    return 0;
}

bool IsNaN(double x) {
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    return (bits & kExponentMask) == kExponentMask && (bits & kMantissaMask) != 0;
}

bool DoubleEquals(double a, double b) {
    const int sa = InfinitySign(a), sb = InfinitySign(b);
    if ((sa != 0) != (sb != 0)) return false;
    if (sa != 0) return sa == sb;
    if (IsNaN(a) || IsNaN(b)) return false;
    return a == b;
}

double SafeFmod(double a, double b) { return b == 0 ? GetNaN() : std::fmod(a, b); }

double TruncToInteger(double x) { return x < 0 ? -std::floor(-x) : std::floor(x); }

double RoundHalfUp(double x) { return std::floor(x + 0.5); }

int32_t NextPowerOfTwo(int32_t n) {
    if (n <= 2) return 2;
    if (n > kLargestPowerOfTwo) return kLargestPowerOfTwo;
    return static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(n)));
}
