#include "core/sdoactions/NumberText.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int32_t kSignificantDigits = 15;
constexpr double kLog10Of2 = 0.301029995663981;
// The plain layout covers the decimal exponents -5 to 14.
constexpr int32_t kPlainFrom = -5;
constexpr int32_t kPlainTo = 14;
// Exponents beyond these cannot change a double; clamping keeps the arithmetic in range.
constexpr int32_t kExponentClamp = 100000;
constexpr int32_t kLargestPower = 300;
// Digits below ten to this power add nothing to a double, digits above overflow it.
constexpr int32_t kSmallestDigitPower = -345;
constexpr int32_t kLargestDigitPower = 310;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Ten to the n (n >= 0) by repeated squaring.
template <class Real>
Real Power10(int32_t n) {
    Real result = 1.0;
    Real square = 10.0;
    for (uint32_t k = static_cast<uint32_t>(n); k != 0; k >>= 1) {
        if ((k & 1u) != 0) result *= square;
        square *= square;
    }
    return result;
}

// d times ten to the n, in steps where one power alone would overflow a double.
template <class Real>
Real Scale10(Real d, int32_t n) {
    while (n > kLargestPower) d *= Power10<Real>(kLargestPower), n -= kLargestPower;
    while (n < -kLargestPower) d /= Power10<Real>(kLargestPower), n += kLargestPower;
    return n >= 0 ? d * Power10<Real>(n) : d / Power10<Real>(-n);
}

}  // namespace

std::string NumberToString(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    if (d > INT32_MIN && d <= INT32_MAX) {
        const long rounded = std::lrint(d);
        if (static_cast<double>(rounded) == d) return std::to_string(rounded);
    }
    std::string text = d < 0 ? "-" : "";
    d = std::fabs(d);
    int binaryExponent = 0;
    std::frexp(d, &binaryExponent);
    int32_t m = static_cast<int32_t>(std::lround((binaryExponent - 1) * kLog10Of2));
    // The digits come from the wider type: scaling in doubles would lose the last one.
    const auto wide = static_cast<long double>(d);
    long double x = Scale10(wide, -m);
    // The estimate may be one off either way.
    if (x < 1.0L) x = Scale10(wide, -(--m));
    if (x >= 10.0L) x = Scale10(wide, -(++m));
    // Sixteen digits; the last rounds the fifteen kept.
    auto digits = static_cast<uint64_t>(x * 1e15L);
    const uint64_t last = digits % 10;
    digits /= 10;
    const bool plain = m >= kPlainFrom && m <= kPlainTo;
    if (last >= 5 && ++digits == 1000000000000000ull) digits = 100000000000000ull, ++m;
    std::string significant = std::to_string(digits);
    if (plain) {
        // A carry out of the first digit keeps the plain layout, one digit longer.
        if (m < 0) {
            text += "0.";
            text.append(static_cast<size_t>(-m - 1), '0');
            text += significant;
        } else {
            const auto whole = static_cast<size_t>(m + 1);
            if (significant.size() < whole) significant.append(whole - significant.size(), '0');
            text += significant.substr(0, whole);
            if (significant.size() > whole) text += "." + significant.substr(whole);
        }
    } else {
        text += significant.substr(0, 1) + "." + significant.substr(1);
    }
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    if (!plain) text += (m > 0 ? "e+" : "e") + std::to_string(m);
    return text;
}

std::u16string NumberToStringWide(double d, int32_t precision) {
    if (precision < 1 || precision > kSignificantDigits) precision = kSignificantDigits;
    std::string text;
    if (precision == kSignificantDigits || !std::isfinite(d)) {
        text = NumberToString(d);
    } else {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.*g", static_cast<int>(precision), d);
        text = NumberToString(std::strtod(buffer, nullptr));
    }
    return {text.begin(), text.end()};
}

bool IntToStringRadix(int64_t value, int32_t radix, std::string* out) {
    constexpr int32_t kMaxRadix = 36;
    if (radix < 2 || radix > kMaxRadix) return false;
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % static_cast<uint64_t>(radix)]);
        magnitude /= static_cast<uint64_t>(radix);
    } while (magnitude != 0);
    *out = (value < 0 ? "-" : "") + digits;
    return true;
}

const char* ReadDecimalNumber(const char* text, double* value) {
    if (text == nullptr) return nullptr;
    const char* p = text;
    while (IsBlank(*p)) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    const char* mantissa = p;
    int32_t whole = 0;
    while (*p >= '0' && *p <= '9') ++p, ++whole;
    int32_t fraction = 0;
    if (*p == '.') {
        ++p;
        while (p[fraction] >= '0' && p[fraction] <= '9') ++fraction;
        p += fraction;
    }
    if (whole + fraction == 0) return nullptr;
    int32_t exponent = 0;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        const bool down = *e == '-';
        if (*e == '-' || *e == '+') ++e;
        if (*e >= '0' && *e <= '9') {
            for (; *e >= '0' && *e <= '9'; ++e)
                if (exponent < kExponentClamp) exponent = exponent * 10 + (*e - '0');
            if (down) exponent = -exponent;
            p = e;
        }
    }
    double sum = 0;
    int32_t power = whole - 1 + exponent;
    for (const char* c = mantissa; c != p && power >= kSmallestDigitPower; ++c) {
        if (*c == '.') continue;
        if (*c < '0' || *c > '9') break;
        if (*c != '0') sum += power > kLargestDigitPower ? HUGE_VAL : Scale10(static_cast<double>(*c - '0'), power);
        --power;
    }
    *value = negative ? -sum : sum;
    return p;
}

bool StringToNumber(const char* text, double* value, bool strict) {
    double read = 0;
    const char* end = ReadDecimalNumber(text, &read);
    if (end == nullptr || (strict && *end != 0)) return false;
    *value = read;
    return true;
}
