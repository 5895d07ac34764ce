#include "vm/core/NumberUtils.h"
#include "vm/core/WideInt.h"

#include <cmath>

namespace {

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int32_t kExactPowerMax = 22;
// Fewer mantissa digits than this accumulate exactly in a double.
constexpr int32_t kDoubleDigits = 16;
// Digits kept for the exact conversion. A value halfway between two doubles has at most 767
// significant digits, so past 800 only whether a digit is non-zero can change the result.
constexpr int32_t kKeptDigits = 800;
// Beyond these decimal magnitudes every value is Infinity or rounds to 0.
constexpr int64_t kMaxDecimalExponent = 310;
constexpr int64_t kMinDecimalExponent = -326;
constexpr uint32_t kExponentCap = 0xFFFFFFFFu;
constexpr double kTwoTo53 = 9007199254740992.0;
// An integer this long is past the double range whatever its further digits.
constexpr int32_t kIntegralBitsMax = 1100;
constexpr char kInfinity[] = "Infinity";

template <class Char>
uint32_t unitAt(const Char* text, int32_t index) {
    if constexpr (sizeof(Char) == 1) {
        return static_cast<unsigned char>(text[index]);
    } else {
        return static_cast<uint32_t>(text[index]);
    }
}

bool isNumberSpace(uint32_t c) {
    return (c >= 9 && c <= 13) || c == 32 || (c >= 0x2000 && c <= 0x200B) || c == 0x2028 || c == 0x2029 ||
           c == 0x205F || c == 0x3000;
}

bool isDecimalDigit(uint32_t c) { return c >= '0' && c <= '9'; }

int32_t digitValue(uint32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int32_t>(c - '0');
    if (c >= 'a' && c <= 'z') return static_cast<int32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z') return static_cast<int32_t>(c - 'A' + 10);
    return 99;
}

template <class Char>
int32_t skipSpace(const Char* text, int32_t i, int32_t length) {
    while (i < length && isNumberSpace(unitAt(text, i))) ++i;
    return i;
}

// Decimal digits as they are read, with the count of fraction digits: the first kKeptDigits
// significant digits exactly, later ones only as "some were non-zero".
class DecimalDigits {
public:
    void add(int32_t digit, bool fraction) {
        if (fraction) ++m_fractionDigits;
        if (m_count == 0 && digit == 0) return;
        if (m_count < kKeptDigits) {
            if (m_count < kDoubleDigits - 1) m_small = m_small * 10 + static_cast<uint64_t>(digit);
            m_digits[m_count++] = static_cast<char>(digit);
        } else {
            ++m_dropped;
            m_sticky = m_sticky || digit != 0;
        }
    }
    void restartFraction() { m_fractionDigits = 0; }

    // The nearest double to digits x 10^(exponent - fraction digits).
    double value(int64_t exponent) const {
        if (m_count == 0) return 0.0;
        int64_t power = exponent - m_fractionDigits + m_dropped;
        if (m_count < kDoubleDigits && power >= -kExactPowerMax && power <= kExactPowerMax) {
            // Both operands exact: one correctly rounded operation.
            const double digits = static_cast<double>(m_small);
            return power >= 0 ? digits * kPowersOfTen[power] : digits / kPowersOfTen[-power];
        }
        const int64_t magnitude = m_count + power;  // value in [10^(magnitude-1), 10^magnitude)
        if (magnitude - 1 > kMaxDecimalExponent) return INFINITY;
        if (magnitude < kMinDecimalExponent) return 0.0;
        WideInt number;
        int32_t i = 0;
        for (; i + 9 <= m_count; i += 9) {
            uint32_t chunk = 0;
            for (int32_t j = 0; j < 9; ++j) chunk = chunk * 10 + static_cast<uint32_t>(m_digits[i + j]);
            number.multiplyAdd(1000000000u, chunk);
        }
        for (; i < m_count; ++i) number.multiplyAdd(10, static_cast<uint32_t>(m_digits[i]));
        if (m_sticky) {
            // Stands for the dropped non-zero digits: strictly between the same two neighbours.
            number.multiplyAdd(10, 1);
            --power;
        }
        if (power >= 0) {
            number.multiplyPow10(static_cast<int32_t>(power));
            return number.toDouble();
        }
        WideInt divisor;
        divisor.setUint64(1);
        divisor.multiplyPow10(static_cast<int32_t>(-power));
        return WideInt::ratioToDouble(number, divisor);
    }

private:
    char m_digits[kKeptDigits];
    int32_t m_count = 0;
    int32_t m_fractionDigits = 0;
    int32_t m_dropped = 0;
    bool m_sticky = false;
    uint64_t m_small = 0;
};

template <class Char>
bool matchesInfinity(const Char* text, int32_t i, int32_t length) {
    for (int32_t j = 0; kInfinity[j] != 0; ++j) {
        if (i + j >= length || unitAt(text, i + j) != static_cast<uint32_t>(kInfinity[j])) return false;
    }
    return true;
}

// The digits again, exactly, rounded once to the nearest double (ties to even).
template <class Char>
double exactIntegral(const Char* text, int32_t start, int32_t end, int radix) {
    WideInt value;
    for (int32_t i = start; i < end; ++i) {
        value.multiplyAdd(static_cast<uint32_t>(radix), static_cast<uint32_t>(digitValue(unitAt(text, i))));
        if (value.bitLength() > kIntegralBitsMax) return INFINITY;
    }
    return value.toDouble();
}

}  // namespace

template <class Char>
bool NumberUtils::parseDecimal(const Char* text, int32_t length, double* value, bool strict, uint32_t compatFlags) {
    // A NUL character ends the text.
    for (int32_t i = 0; i < length; ++i) {
        if (unitAt(text, i) == 0) {
            length = i;
            break;
        }
    }
    int32_t i = skipSpace(text, 0, length);
    if (i == length) {
        *value = 0.0;
        return strict;
    }
    bool negative = false;
    if (unitAt(text, i) == '-' || unitAt(text, i) == '+') negative = unitAt(text, i++) == '-';
    const int32_t mantissaStart = i;
    int32_t mantissaDigits = 0;
    while (i < length && isDecimalDigit(unitAt(text, i))) ++i, ++mantissaDigits;
    if (i < length && unitAt(text, i) == '.') {
        ++i;
        while (i < length && isDecimalDigit(unitAt(text, i))) ++i, ++mantissaDigits;
    }
    if (mantissaDigits == 0) {
        if (!matchesInfinity(text, mantissaStart, length)) return false;
        i = mantissaStart + 8;
        if (i < length && !isNumberSpace(unitAt(text, i))) return false;
        i = skipSpace(text, i, length);
        if (strict && i < length) return false;
        *value = negative ? -INFINITY : INFINITY;
        return true;
    }
    const int32_t numberEnd = i;
    int64_t exponent = 0;
    if (i < length && (unitAt(text, i) == 'e' || unitAt(text, i) == 'E')) {
        ++i;
        bool exponentNegative = false;
        if (i < length && (unitAt(text, i) == '-' || unitAt(text, i) == '+'))
            exponentNegative = unitAt(text, i++) == '-';
        if (i < length && isDecimalDigit(unitAt(text, i))) {
            // Saturates: a larger exponent cannot change the result (Infinity or 0).
            uint32_t accumulated = 0;
            for (; i < length && isDecimalDigit(unitAt(text, i)); ++i) {
                const uint64_t next = uint64_t{accumulated} * 10 + (unitAt(text, i) - '0');
                accumulated = next > kExponentCap ? kExponentCap : static_cast<uint32_t>(next);
            }
            exponent = exponentNegative ? -int64_t{accumulated} : int64_t{accumulated};
        } else if (exponentNegative) {
            return false;
        }
    }
    i = skipSpace(text, i, length);
    if (strict && i < length) return false;

    // The digits again from the start; without the compatibility bit this reading may run on
    // over digits and points past the number, each point restarting the fraction.
    const int32_t readEnd = (compatFlags & kCompatDigitsEndWithNumber) != 0 ? numberEnd : length;
    DecimalDigits digits;
    bool inFraction = false;
    for (int32_t j = mantissaStart; j < readEnd; ++j) {
        const uint32_t c = unitAt(text, j);
        if (c == '.') {
            inFraction = true;
            digits.restartFraction();
        } else if (isDecimalDigit(c)) {
            digits.add(static_cast<int32_t>(c - '0'), inFraction);
        } else {
            break;
        }
    }
    const double magnitude = digits.value(exponent);
    *value = negative ? -magnitude : magnitude;
    return true;
}

template <class Char>
double NumberUtils::parseIntegral(const Char* text, int32_t length, int radix, bool strict) {
    int32_t i = skipSpace(text, 0, length);
    bool negative = false;
    if (i < length && (unitAt(text, i) == '-' || unitAt(text, i) == '+')) negative = unitAt(text, i++) == '-';
    if ((radix == 0 || radix == 16) && i + 1 < length && unitAt(text, i) == '0' &&
        (unitAt(text, i + 1) == 'x' || unitAt(text, i + 1) == 'X')) {
        i += 2;
        radix = 16;
    } else if (radix == 0) {
        radix = 10;
    }
    if (radix < 2 || radix > 36) return NAN;
    const int32_t start = i;
    double value = 0.0;
    while (i < length && digitValue(unitAt(text, i)) < radix) value = value * radix + digitValue(unitAt(text, i++));
    const int32_t end = i;
    if (end == start) return NAN;
    i = skipSpace(text, i, length);
    if (strict && i < length) return NAN;
    // Past 2^53 the products above have rounded: every radix is recomputed exactly.
    if (value >= kTwoTo53) value = exactIntegral(text, start, end, radix);
    return negative ? -value : value;
}

template <class Char>
double NumberUtils::convertStringToNumber(const Char* text, int32_t length, uint32_t compatFlags) {
    if (length == 0) return 0.0;
    double value = 0.0;
    if (parseDecimal(text, length, &value, true, compatFlags)) return value;
    return parseIntegral(text, length, 0, true);
}

template bool NumberUtils::parseDecimal<char>(const char*, int32_t, double*, bool, uint32_t);
template bool NumberUtils::parseDecimal<char16_t>(const char16_t*, int32_t, double*, bool, uint32_t);
template double NumberUtils::parseIntegral<char>(const char*, int32_t, int, bool);
template double NumberUtils::parseIntegral<char16_t>(const char16_t*, int32_t, int, bool);
template double NumberUtils::convertStringToNumber<char>(const char*, int32_t, uint32_t);
template double NumberUtils::convertStringToNumber<char16_t>(const char16_t*, int32_t, uint32_t);
