#include "standins/NumberParse.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr int kMinRadix = 2;
constexpr int kMaxRadix = 36;
constexpr int kDecimalDigits = 10;

bool IsBlank(unsigned c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int DigitValue(unsigned c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a') + kDecimalDigits;
    if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A') + kDecimalDigits;
    return kMaxRadix;
}

template <class Char>
bool ParseInt(const Char* text, int* value, int radix, bool strict) {
    if (text == nullptr || radix < kMinRadix || radix > kMaxRadix) return false;
    while (IsBlank(static_cast<unsigned>(*text))) ++text;
    bool negative = false;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    uint32_t result = 0;
    int digits = 0;
    for (int d; *text != 0 && (d = DigitValue(static_cast<unsigned>(*text))) < radix; ++text, ++digits)
        result = result * static_cast<uint32_t>(radix) + static_cast<uint32_t>(d);
    if (digits == 0 || (strict && *text != 0)) return false;
    *value = static_cast<int>(negative ? 0u - result : result);
    return true;
}

}  // namespace

bool ParseIntRadix(const char* text, int* value, int radix, bool strict) {
    return ParseInt(text, value, radix, strict);
}

bool ParseIntRadix16(const char16_t* text, int* value, int radix, bool strict) {
    return ParseInt(text, value, radix, strict);
}

bool ParsePlayerNumber(const char* text, double* value) {
    if (text == nullptr) return false;
    while (IsBlank(static_cast<unsigned char>(*text))) ++text;
    const char* p = text;
    if (*p == '-' || *p == '+') ++p;
    int digits = 0;
    while (*p >= '0' && *p <= '9') ++p, ++digits;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') ++p, ++digits;
    }
    if (digits == 0) return false;
    if (*p == 'e' || *p == 'E') {
        const char* exponent = p + 1;
        if (*exponent == '-' || *exponent == '+') ++exponent;
        if (*exponent >= '0' && *exponent <= '9') {
            p = exponent;
            while (*p >= '0' && *p <= '9') ++p;
        }
    }
    const std::string number(text, p);
    while (IsBlank(static_cast<unsigned char>(*p))) ++p;
    if (*p != 0) return false;
    // The text is plain decimal; strtod reads it in the C locale's form.
    *value = std::strtod(number.c_str(), nullptr);
    return true;
}
