#include "modules/text/SkelvFixed.h"

namespace {

constexpr int32_t kMaxFixed = 0x7FFFFFFF;
constexpr int32_t kMinFixed = INT32_MIN;

int32_t mulShift(int32_t a, int32_t b, int shift, int64_t limit) {
    int64_t p = int64_t(a) * int64_t(b);
    if (p > limit) return kMaxFixed;
    if (p < -limit) return kMinFixed;
    return int32_t((p + (int64_t(1) << (shift - 1))) >> shift);
}

// The rounded quotient |n| / |d| carrying the sign of the product; n and d are non-zero-safe here.
int32_t divideRounded(uint64_t absN, uint64_t absD, bool negative) {
    uint64_t s = negative ? 1 : 0;
    uint64_t q = (absN + ((absD - s) >> 1)) / absD;
    if (q >= 0x80000000ull) return negative ? kMinFixed : kMaxFixed;
    return negative ? -int32_t(q) : int32_t(q);
}

uint64_t magnitude(int64_t v) { return v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v); }

int32_t divShift(int32_t a, int32_t b, int shift) {
    if (b == 0) return a < 0 ? kMinFixed : kMaxFixed;
    bool negative = (a < 0) != (b < 0);
    return divideRounded(magnitude(a) << shift, magnitude(b), negative);
}

int32_t mulDiv(int32_t a, int32_t b, int32_t c) {
    int64_t p = int64_t(a) * int64_t(b);
    if (c == 0) return p < 0 ? kMinFixed : kMaxFixed;
    bool negative = (p < 0) != (c < 0);
    return divideRounded(magnitude(p), magnitude(c), negative);
}

}  // namespace

int32_t SkelvFixed_Mul(int32_t a, int32_t b) { return mulShift(a, b, 16, 0x7FFFFFFFFFFFll); }
int32_t SkelvFixed_Mul11(int32_t a, int32_t b) { return mulShift(a, b, 11, 0x3FFFFFFFFFFll); }
int32_t SkelvFixed_Div(int32_t a, int32_t b) { return divShift(a, b, 16); }
int32_t SkelvFixed_Div11(int32_t a, int32_t b) { return divShift(a, b, 11); }
int32_t SkelvFixed_MulDiv(int32_t a, int32_t b, int32_t c) { return mulDiv(a, b, c); }
int32_t SkelvFixed_MulDiv11(int32_t a, int32_t b, int32_t c) { return mulDiv(a, b, c); }

int32_t SkelvFixed_Mul30(int32_t a, int32_t b) {
    int64_t p = int64_t(a) * int64_t(b);
    constexpr int64_t kLimit = 0x1FFFFFFFFFFFFFFFll;
    if (p > kLimit) return kMaxFixed;
    if (p < -kLimit) return kMinFixed;
    int64_t r = (p + (int64_t(1) << 29)) >> 30;
    if (r > kMaxFixed) return kMaxFixed;
    if (r < kMinFixed) return kMinFixed;
    return int32_t(r);
}

int32_t SkelvFixed_Div30(int32_t a, int32_t b) {
    if (b == 0) return a < 0 ? kMinFixed : kMaxFixed;
    bool negative = (a < 0) != (b < 0);
    uint64_t absA = magnitude(a);
    // |a| < 2^31, so |a| << 30 stays below 2^61.
    return divideRounded(absA << 30, magnitude(b), negative);
}

int32_t SkelvFixed_Div64(int64_t n, int32_t b) {
    if (b == 0) return n < 0 ? kMinFixed : kMaxFixed;
    bool negative = (n < 0) != (b < 0);
    uint64_t absN = magnitude(n);
    if (absN >= (uint64_t(1) << 62)) return negative ? kMinFixed : kMaxFixed;
    return divideRounded(absN, magnitude(b), negative);
}

int32_t SkelvFixed_Sqrt64(int64_t n) {
    if (n < 0) return kMinFixed;
    // Bitwise root of n * 2^32 would need 96 bits; take the integer root with one extra
    // rounding bit instead: floor(sqrt(4n)) gives the root in halves.
    unsigned __int128 value = (unsigned __int128)(uint64_t)n << 2;
    unsigned __int128 root = 0;
    unsigned __int128 bit = (unsigned __int128)1 << 126;
    while (bit > value) bit >>= 2;
    while (bit != 0) {
        if (value >= root + bit) {
            value -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    uint64_t rounded = (uint64_t(root) + 1) >> 1;
    return rounded > 0x7FFFFFFFull ? kMaxFixed : int32_t(rounded);
}

int32_t SkelvFixed_Sqrt30(int32_t a) {
    if (a < 0) return kMinFixed;
    // sqrt(a / 2^30) * 2^30 = sqrt(a * 2^30).
    return SkelvFixed_Sqrt64(int64_t(a) << 30);
}

int32_t SkelvRotation_Add(int32_t a, int32_t b) { return (a + b) & 3; }
int32_t SkelvRotation_IsOdd(int32_t a) { return a & 1; }

void SkelvRotation_RotateBox(int32_t rotation, int32_t* left, int32_t* right, int32_t* lower, int32_t* upper) {
    int32_t l = *left, r = *right, lo = *lower, up = *upper;
    switch (rotation) {
    case 1: *left = -lo, *right = -up, *lower = r, *upper = l; break;
    case 2: *left = -r, *right = -l, *lower = -up, *upper = -lo; break;
    case 3: *left = up, *right = lo, *lower = -l, *upper = -r; break;
    default: break;
    }
}
