// Reading a number typed in a locale's conventions: digits of any script, grouping only directly
// between digits, the decimal separator, and the sign shape of the format. The digits read are
// converted with a correctly rounded decimal reading.
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/osx/Mac/GlobalizationStatus.h"
#include "platform/osx/Mac/NativeNumberFormat.h"
#include "platform/osx/Mac/NumberPatterns.h"
#include "vm/memory/KitEntryPoints.h"

namespace {

constexpr int32_t kSymbolCapacity = 16;

struct ParseRules {
    int32_t mode;
    uint32_t negativeFormat;
    uint32_t digitsZero;
    char16_t minus[kSymbolCapacity];
    size_t minusLength;
    char16_t grouping[kSymbolCapacity];
    size_t groupingLength;
    char16_t decimal[kSymbolCapacity];
    size_t decimalLength;
};

struct ParseText {
    const char16_t* text;
    size_t end;
};

size_t readSymbol(const NativeNumberFormat* format, int32_t index, char16_t* out) {
    int32_t status = kNoError;
    const int32_t length = readNumberText(format, index, out, kSymbolCapacity, &status);
    return length > 0 ? static_cast<size_t>(length) : 0;
}

// Whether symbol (normalised) starts at at; *used receives the units it covers.
bool symbolAt(const ParseText& in, size_t at, const char16_t* symbol, size_t length, size_t* used) {
    if (length == 0) return false;
    size_t position = at;
    size_t i = 0;
    while (i < length) {
        if (position >= in.end) return false;
        size_t textUnits = 0;
        size_t symbolUnits = 0;
        const uint32_t a = normaliseParseChar(codePointAt(in.text, in.end, position, &textUnits));
        const uint32_t b = normaliseParseChar(codePointAt(symbol, length, i, &symbolUnits));
        if (a != b) return false;
        position += textUnits;
        i += symbolUnits;
    }
    *used = position - at;
    return true;
}

// The digit value of the code point at at, or -1.
int digitAt(const ParseRules& rules, const ParseText& in, size_t at, size_t* units) {
    if (at >= in.end) return -1;
    const uint32_t c = codePointAt(in.text, in.end, at, units);
    const uint32_t normal = normaliseParseChar(c);
    if (normal >= u'0' && normal <= u'9') return static_cast<int>(normal - u'0');
    if (c >= rules.digitsZero && c <= rules.digitsZero + 9) return static_cast<int>(c - rules.digitsZero);
    return -1;
}

void skipWhitespace(const ParseText& in, size_t* at) {
    size_t units = 0;
    while (*at < in.end && isParseWhitespace(codePointAt(in.text, in.end, *at, &units))) *at += units;
}

void skipDirectionalMark(const ParseText& in, size_t* at) {
    if (*at < in.end && isDirectionalMark(in.text[*at])) ++*at;
}

bool isSpaceAt(const ParseText& in, size_t at) { return at < in.end && normaliseParseChar(in.text[at]) == u' '; }

// Sign markers: a parenthesis counts -1, a minus sign -2, no marker +1.
int32_t readMarkerBefore(const ParseRules& rules, const ParseText& in, size_t* at) {
    skipDirectionalMark(in, at);
    size_t used = 0;
    const bool parenthesis = rules.negativeFormat == 0;
    const bool found = parenthesis ? (*at < in.end && in.text[*at] == u'(' && (used = 1))
                                   : symbolAt(in, *at, rules.minus, rules.minusLength, &used);
    if (!found) return 1;
    *at += used;
    if (isSpaceAt(in, *at)) ++*at;
    return parenthesis ? -1 : -2;
}

int32_t readMarkerAfter(const ParseRules& rules, const ParseText& in, size_t* at) {
    skipDirectionalMark(in, at);
    const bool parenthesis = rules.negativeFormat == 0;
    const char16_t close = u')';
    const char16_t* marker = parenthesis ? &close : rules.minus;
    const size_t markerLength = parenthesis ? 1 : rules.minusLength;
    size_t used = 0;
    if (symbolAt(in, *at, marker, markerLength, &used)) {
        *at += used;
    } else if (isSpaceAt(in, *at) && symbolAt(in, *at + 1, marker, markerLength, &used)) {
        *at += 1 + used;
    } else {
        return 1;
    }
    return parenthesis ? -1 : -2;
}

struct Attempt {
    double value;
    size_t end;
};

// One attempt at reading a number that starts at start; digits go to the work buffer.
int32_t attemptAt(const ParseRules& rules, const ParseText& in, size_t start, char* work, Attempt* out) {
    size_t at = start;
    if (rules.mode == kParseWholeText) skipWhitespace(in, &at);
    const bool signs = rules.mode != kParseCurrency;
    const bool before = signs && rules.negativeFormat <= 2;
    const bool after = signs && (rules.negativeFormat == 0 || rules.negativeFormat >= 3);
    int32_t sign = before ? readMarkerBefore(rules, in, &at) : 1;
    size_t digits = 0;
    size_t integerDigits = 0;
    bool endedAtSeparator = false;
    size_t units = 0;
    for (;;) {
        const int d = digitAt(rules, in, at, &units);
        if (d >= 0) {
            work[digits++] = static_cast<char>('0' + d);
            ++integerDigits;
            at += units;
            continue;
        }
        size_t used = 0;
        if (integerDigits > 0 && symbolAt(in, at, rules.grouping, rules.groupingLength, &used)) {
            size_t next = 0;
            if (digitAt(rules, in, at + used, &next) >= 0) {
                at += used;
                continue;
            }
            endedAtSeparator = true;
        }
        break;
    }
    size_t used = 0;
    size_t fractionDigits = 0;
    // The separator belongs to the number even with no digit after it ("12." reads as 12).
    if (!endedAtSeparator && symbolAt(in, at, rules.decimal, rules.decimalLength, &used)) {
        at += used;
        work[digits++] = '.';
        int d;
        while ((d = digitAt(rules, in, at, &units)) >= 0) {
            work[digits++] = static_cast<char>('0' + d);
            ++fractionDigits;
            at += units;
        }
    }
    if (integerDigits == 0 && fractionDigits == 0) return kParseError;
    // A closing parenthesis counts only after an opening one.
    if (after && !(rules.negativeFormat == 0 && sign == 1)) {
        sign += readMarkerAfter(rules, in, &at);
    } else if (signs) {
        sign += 1;
    }
    if (rules.negativeFormat == 0 && signs && sign == 0) return kParseError;  // "(" without ")"
    if (rules.mode == kParseWholeText) skipWhitespace(in, &at);
    work[digits] = 0;
    const char* first = work;
    if (integerDigits == 0) {
        // ".5": read as "0.5".
        --first;
    }
    double value = 0;
    const auto [ptr, error] = std::from_chars(first, work + digits, value);
    if (error == std::errc::result_out_of_range) {
        value = integerDigits > 0 && std::strspn(work, "0") < integerDigits ? HUGE_VAL : 0.0;
    } else if (error != std::errc()) {
        return kParseError;
    }
    out->value = sign < 0 ? -value : value;
    out->end = at;
    return kNoError;
}

}  // namespace

double parseNumberText(const NativeNumberFormat* format, const char16_t* text, int32_t* start, int32_t* length,
                       int32_t mode, int32_t* status) {
    status = statusOrScratch(status);
    *status = kNoError;
    if (format == nullptr || text == nullptr || start == nullptr || length == nullptr || *length == 0 || *start < 0 ||
        mode < kParseWholeText || mode > kParseCurrency) {
        *status = kIllegalArgumentError;
        return 0;
    }
    size_t end = 0;
    if (*length < 0) {
        while (text[end] != 0) ++end;
    } else {
        end = static_cast<size_t>(*length);
    }
    const size_t first = static_cast<size_t>(*start);
    if (first >= end) {
        *status = end == 0 ? kParseError : kIllegalArgumentError;
        return 0;
    }
    ParseRules rules{};
    rules.mode = mode;
    const bool currency = mode == kParseCurrency || format->style == kCurrencyStyle;
    int32_t ignored = kNoError;
    rules.negativeFormat = static_cast<uint32_t>(getNumberAttribute(format, kNegativeNumberFormat, &ignored));
    rules.digitsZero = static_cast<uint32_t>(getNumberAttribute(format, kDigitsType, &ignored));
    rules.minusLength = readSymbol(format, kMinusSignText, rules.minus);
    rules.groupingLength =
        readSymbol(format, currency ? kCurrencyGroupingSeparatorText : kGroupingSeparatorText, rules.grouping);
    rules.decimalLength =
        readSymbol(format, currency ? kCurrencyDecimalSeparatorText : kDecimalSeparatorText, rules.decimal);
    // Room for every unit as a digit, the point, a leading "0" and the NUL.
    char* buffer = static_cast<char*>(zvm::kitAlloc(end - first + 3));
    buffer[0] = '0';
    const ParseText in{text, end};
    double value = 0;
    int32_t result = kParseError;
    for (size_t at = first; at < end; ++at) {
        Attempt attempt{};
        result = attemptAt(rules, in, at, buffer + 1, &attempt);
        if (result == kNoError) {
            value = attempt.value;
            *start = static_cast<int32_t>(at);
            *length = static_cast<int32_t>(attempt.end);
            break;
        }
    }
    zvm::kitFree(buffer);
    *status = result;
    return result == kNoError ? value : 0;
}
