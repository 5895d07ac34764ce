#include "vm/core/NumberUtils.h"

#include <cmath>
#include <cstring>

namespace {

constexpr char kDigitChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr double kTwoTo64 = 18446744073709551616.0;

bool isOddInteger(double value) { return std::fabs(std::fmod(value, 2.0)) == 1.0; }

}  // namespace

int NumberUtils::isInfinite(double value) {
    if (!std::isinf(value)) return 0;
    return value < 0 ? -1 : 1;
}

bool NumberUtils::isNaN(double value) { return std::isnan(value); }

bool NumberUtils::isNegZero(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits == uint64_t{1} << 63;
}

double NumberUtils::toInteger(double value) {
    if (std::isnan(value)) return 0.0;
    if (value == 0.0 || std::isinf(value)) return value;
    return value < 0 ? -std::floor(-value) : std::floor(value);
}

double NumberUtils::powInternal(double base, double exponent) {
    if (std::isnan(exponent)) return NAN;
    if (exponent == 0.0) return 1.0;
    if (std::isnan(base)) return NAN;
    if (std::isinf(exponent)) {
        const double magnitude = std::fabs(base);
        if (magnitude == 1.0) return NAN;
        return (magnitude > 1.0) == (exponent > 0) ? INFINITY : 0.0;
    }
    if (std::isinf(base)) {
        if (base > 0) return exponent > 0 ? INFINITY : 0.0;
        if (exponent > 0) return isOddInteger(exponent) ? -INFINITY : INFINITY;
        return isOddInteger(exponent) ? -0.0 : 0.0;
    }
    if (exponent >= -2147483648.0 && exponent <= 2147483647.0 && exponent == std::floor(exponent)) {
        const bool negative = exponent < 0;
        uint64_t remaining = static_cast<uint64_t>(std::fabs(exponent));
        double result = 1.0;
        double square = base;
        while (remaining != 0) {
            if ((remaining & 1) != 0) {
                if (!negative) {
                    result *= square;
                } else {
                    result /= square;
                    // Underflow on the way although the true value may still be representable.
                    if (result == 0.0 && square != 0.0) return std::pow(base, exponent);
                }
            }
            remaining >>= 1;
            if (remaining != 0) square *= square;
        }
        return result;
    }
    if (base < 0) {
        if (exponent != std::floor(exponent)) return NAN;
        if (isOddInteger(exponent)) return -std::pow(-base, exponent);
    }
    if (base == 0.0) return exponent < 0 ? INFINITY : 0.0;
    return std::pow(base, exponent);
}

uint32_t NumberUtils::nextPowerOfTwo(int32_t n) {
    uint32_t power = 2;
    while (power < static_cast<uint32_t>(n < 0 ? 0 : n) && power < (uint32_t{1} << 31)) power <<= 1;
    return power;
}

int32_t NumberUtils::noise(int32_t x) {
    // Signed 32-bit arithmetic that wraps: products and sums in unsigned, shifts arithmetic.
    auto mix = [](int32_t v) {
        return static_cast<int32_t>(static_cast<uint32_t>(v ^ static_cast<int32_t>(static_cast<uint32_t>(v) << 13)) -
                                    static_cast<uint32_t>(v >> 21));
    };
    x = mix(x);
    const uint32_t u = static_cast<uint32_t>(x);
    const uint32_t inner = u * (u * u * 15731u + 789221u) + 1376312589u;
    x = static_cast<int32_t>(u + (inner & 0x7FFFFFFFu));
    return mix(x);
}

char* NumberUtils::formatInteger(int64_t value, char* buffer, int32_t* length, int radix, bool isUnsigned) {
    if (radix < 2 || radix > 36 || buffer == nullptr || *length < 1) return nullptr;
    const bool negative = !isUnsigned && value < 0;
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char* cursor = buffer + *length;
    do {
        if (cursor == buffer) return nullptr;
        *--cursor = kDigitChars[magnitude % static_cast<uint64_t>(radix)];
        magnitude /= static_cast<uint64_t>(radix);
    } while (magnitude != 0);
    if (negative) {
        if (cursor == buffer) return nullptr;
        *--cursor = '-';
    }
    *length = static_cast<int32_t>(buffer + *length - cursor);
    return cursor;
}

int32_t NumberUtils::formatDoubleRadix(double value, int radix, char* text) {
    if (radix < 2 || radix > 36) return -1;
    double magnitude = std::floor(std::fabs(value));
    if (!(magnitude >= 1.0)) {
        text[0] = '0';
        return 1;
    }
    // Below 2^64 the integer is exact in 64 bits and the digits come by integer division.
    if (magnitude < kTwoTo64) {
        int32_t length = kRadixTextCapacity;
        const char* start =
            formatInteger(static_cast<int64_t>(static_cast<uint64_t>(magnitude)), text, &length, radix, true);
        int32_t offset = 0;
        if (value < 0) text[offset++] = '-';
        std::memmove(text + offset, start, static_cast<size_t>(length));
        return offset + length;
    }
    // Above, repeated floor division in doubles, written from the end: at most 1,024 digits.
    char* const end = text + kRadixTextCapacity;
    char* cursor = end;
    while (magnitude >= 1.0 && cursor > text + 1) {
        const double digit = std::fmod(magnitude, radix);
        *--cursor = kDigitChars[static_cast<int>(digit)];
        magnitude = std::floor(magnitude / radix);
    }
    if (value < 0) *--cursor = '-';
    const int32_t length = static_cast<int32_t>(end - cursor);
    std::memmove(text, cursor, static_cast<size_t>(length));
    return length;
}
