// Hexadecimal, octal and radix numbers in legacy script text.
#include "core/sdoactions/NumericStrings.h"

#include <cmath>
#include <limits>

namespace {

// The value of a digit character, or 36 for a character that is none.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 36;
}

}  // namespace

const char* SkipSign(const char* text, bool* negative) {
    *negative = false;
    if (*text == '-') {
        *negative = true;
        return text + 1;
    }
    return *text == '+' ? text + 1 : text;
}

const char* SkipBlanks(const char* text) {
    while (*text == '\t' || *text == '\n' || *text == '\r' || *text == ' ') ++text;
    return text;
}

bool IsHexNumberString(const char* text) {
    bool negative = false;
    text = SkipSign(text, &negative);
    return text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

bool IsOctalNumberString(const char* text) {
    bool negative = false;
    text = SkipSign(text, &negative);
    if (*text != '0') return false;
    for (++text; *text != '\0'; ++text) {
        if (*text < '0' || *text > '7') return false;
    }
    return true;
}

double ParseIntegerInRadix(const char* text, int radix) {
    if (radix < 2 || radix > 36) return std::numeric_limits<double>::quiet_NaN();
    bool negative = false;
    text = SkipSign(SkipBlanks(text), &negative);
    double value = 0;
    int digits = 0;
    for (; DigitValue(*text) < radix; ++text, ++digits) value = value * radix + DigitValue(*text);
    if (digits == 0) return std::numeric_limits<double>::quiet_NaN();
    // Negation flips the sign bit: "-0" is negative zero.
    return negative ? -value : value;
}
