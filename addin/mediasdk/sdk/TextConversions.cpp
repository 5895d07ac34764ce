#include "mediasdk/sdk/TextConversions.h"

#include "mediasdk/kernel/StringBuilder.h"

namespace mediasdk::kernel {

namespace {

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// 10^n by repeated squaring.
double powerOfTen(int64_t n) {
    double result = 1.0;
    double square = 10.0;
    for (uint64_t e = uint64_t(n); e != 0; e >>= 1) {
        if (e & 1) result *= square;
        square *= square;
    }
    return result;
}

}  // namespace

bool parseInt(const UTF8String& s, int32_t* value) {
    const uint8_t* p = s.data();
    const uint64_t n = s.length();
    uint64_t i = 0;
    bool negative = false;
    if (i < n && (p[i] == '-' || p[i] == '+')) negative = p[i++] == '-';
    if (i >= n) return false;
    uint32_t sum = 0;
    bool digits = false;
    for (; i < n && isDigit(p[i]); ++i) {
        sum = sum * 10u + uint32_t(p[i] - '0');
        digits = true;
    }
    *value = int32_t(negative ? 0u - sum : sum);
    return digits;
}

bool parseDouble(const UTF8String& s, double* value) {
    const uint8_t* p = s.data();
    const uint64_t n = s.length();
    uint64_t i = 0;
    while (i < n && (p[i] == '\t' || p[i] == '\n' || p[i] == '\r' || p[i] == ' ')) ++i;
    bool negative = false;
    if (i < n && (p[i] == '-' || p[i] == '+')) negative = p[i++] == '-';
    const uint64_t mantissa = i;
    int64_t integerDigits = 0;
    bool anyDigit = false;
    for (; i < n && isDigit(p[i]); ++i) {
        ++integerDigits;
        anyDigit = true;
    }
    if (i < n && p[i] == '.')
        for (++i; i < n && isDigit(p[i]); ++i) anyDigit = true;
    int64_t exponent = integerDigits - 1;
    if (i < n && (p[i] == 'e' || p[i] == 'E')) {
        uint64_t j = i + 1;
        bool negativeExponent = false;
        if (j < n && (p[j] == '-' || p[j] == '+')) negativeExponent = p[j++] == '-';
        int64_t e = 0;
        // Beyond a few hundred the sum is 0 or infinite anyway; the bound keeps the count finite.
        for (; j < n && isDigit(p[j]); ++j)
            if (e < 100000) e = e * 10 + (p[j] - '0');
        exponent += negativeExponent ? -e : e;
    }
    if (!anyDigit) return false;
    double sum = 0.0;
    for (uint64_t k = mantissa; k < n && (isDigit(p[k]) || p[k] == '.'); ++k) {
        if (p[k] == '.') continue;
        const double d = double(p[k] - '0');
        sum += exponent >= 0 ? d * powerOfTen(exponent) : d / powerOfTen(-exponent);
        --exponent;
    }
    *value = negative ? -sum : sum;
    return true;
}

UTF8String toLowerASCII(const UTF8String& s) {
    if (s.length() == 0) return s;
    UTF8String lowered(s.length(), s.c_str());
    uint8_t* p = const_cast<uint8_t*>(lowered.data());
    for (uint64_t i = 0; i < uint64_t(lowered.length()); ++i)
        if (p[i] >= 'A' && p[i] <= 'Z') p[i] = uint8_t(p[i] + 32);
    return lowered;
}

UTF8String intToString(int32_t value) {
    StringBuilder b;
    b.appendInt(value);
    UTF8String out;
    b.toString(&out);
    return out;
}

UTF8String uintToString(uint32_t value) {
    StringBuilder b;
    b.appendUInt(value);
    UTF8String out;
    b.toString(&out);
    return out;
}

UTF8String doubleToString(double value) {
    StringBuilder b;
    b.appendDouble(value);
    UTF8String out;
    b.toString(&out);
    return out;
}

UTF8String copyString(const UTF8String& source) {
    const uint8_t* p = source.data();
    const uint64_t n = uint64_t(source.length());
    StringBuilder b;
    for (uint64_t i = 0; i < n;) {
        const uint8_t lead = p[i];
        int extra = -1;
        if (lead < 0x80)
            extra = 0;
        else if (lead >= 0xC2 && lead <= 0xDF)
            extra = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
            extra = 2;
        else if (lead >= 0xF0 && lead <= 0xF4)
            extra = 3;
        bool valid = extra >= 0 && i + uint64_t(extra) < n;
        uint32_t cp = extra > 0 ? lead & (0x3F >> extra) : lead;
        for (int k = 1; valid && k <= extra; ++k) {
            valid = (p[i + uint64_t(k)] & 0xC0) == 0x80;
            cp = (cp << 6) | (p[i + uint64_t(k)] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF do not decode.
        valid = valid && !(extra == 2 && cp < 0x800) && !(extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) &&
                !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!valid) {
            ++i;
            continue;
        }
        if (cp != 0) b.appendCodePoint(cp);
        i += uint64_t(extra) + 1;
    }
    UTF8String out;
    b.toString(&out);
    return out;
}

}  // namespace mediasdk::kernel
