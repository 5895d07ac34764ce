// Interim number conversions for the atom operations, until the number code lands: plain C
// library formatting and parsing in the script's shapes. Integral values, NaN, the infinities and
// the decimal, hexadecimal and "Infinity" forms of ToNumber match the script's results; other
// doubles may differ in their last digits.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "vm/core/AtomNumberText.h"
#include "vm/core/String.h"

int32_t atomFormatDouble(double value, uint32_t, char* text) {
    if (std::isnan(value)) return static_cast<int32_t>(std::snprintf(text, kAtomNumberTextCapacity, "NaN"));
    if (std::isinf(value)) {
        return static_cast<int32_t>(std::snprintf(text, kAtomNumberTextCapacity, value > 0 ? "Infinity" : "-Infinity"));
    }
    if (value == 0) return static_cast<int32_t>(std::snprintf(text, kAtomNumberTextCapacity, "0"));
    if (value == std::trunc(value) && std::fabs(value) < 1e21) {
        return static_cast<int32_t>(std::snprintf(text, kAtomNumberTextCapacity, "%.0f", value));
    }
    char raw[64];
    std::snprintf(raw, sizeof raw, "%.15g", value);
    // C writes "1e+21" and "1e-07"; the script writes "1e+21" and "1e-7".
    char* e = std::strchr(raw, 'e');
    if (e != nullptr) {
        char sign = e[1];
        const char* digits = e + 2;
        while (*digits == '0' && digits[1] != '\0') ++digits;
        char exponent[16];
        std::snprintf(exponent, sizeof exponent, "e%c%s", sign, digits);
        *e = '\0';
        return static_cast<int32_t>(std::snprintf(text, kAtomNumberTextCapacity, "%s%s", raw, exponent));
    }
    return static_cast<int32_t>(std::snprintf(text, kAtomNumberTextCapacity, "%s", raw));
}

namespace {

bool isScriptSpace(char16_t c) {
    return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

}  // namespace

double atomStringToNumber(const String* s, uint32_t) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    int32_t start = 0, end = s->length();
    while (start < end && isScriptSpace(s->charAt(start))) ++start;
    while (end > start && isScriptSpace(s->charAt(end - 1))) --end;
    if (start == end) return 0;
    char text[512];
    if (end - start >= static_cast<int32_t>(sizeof text)) return nan;
    for (int32_t i = start; i < end; ++i) {
        char16_t c = s->charAt(i);
        if (c > 127) return nan;
        text[i - start] = static_cast<char>(c);
    }
    text[end - start] = '\0';
    const char* p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        if (p[2] == '\0') return nan;
        double v = 0;
        for (const char* q = p + 2; *q != '\0'; ++q) {
            if (!std::isxdigit(static_cast<unsigned char>(*q))) return nan;
            int digit = std::isdigit(static_cast<unsigned char>(*q)) ? *q - '0' : (std::tolower(*q) - 'a' + 10);
            v = v * 16 + digit;
        }
        return v;
    }
    const char* body = (*p == '+' || *p == '-') ? p + 1 : p;
    if (std::strcmp(body, "Infinity") == 0) return *p == '-' ? -HUGE_VAL : HUGE_VAL;
    // Only digits, one point and an exponent: strtod alone would also take "inf", "nan" and hex.
    for (const char* q = body; *q != '\0'; ++q) {
        if (!std::isdigit(static_cast<unsigned char>(*q)) && *q != '.' && *q != 'e' && *q != 'E' && *q != '+' &&
            *q != '-') {
            return nan;
        }
    }
    char* stop = nullptr;
    double v = std::strtod(p, &stop);
    if (stop == p || *stop != '\0') return nan;
    return v;
}
