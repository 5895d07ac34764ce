#include "platform/osx/Mac/NumberPatterns.h"

#include <cstring>
#include <iterator>

namespace {

const NumberPattern kNumberPatternTable[] = {
    {"($#)", 0, kNegativeCurrencyPattern, 1},   {"-$#", 1, kNegativeCurrencyPattern, 32},
    {"$-#", 2, kNegativeCurrencyPattern, 64},   {"$#-", 3, kNegativeCurrencyPattern, 4},
    {"(#$)", 4, kNegativeCurrencyPattern, 2},   {"-#$", 5, kNegativeCurrencyPattern, 128},
    {"#-$", 6, kNegativeCurrencyPattern, 16},   {"#$-", 7, kNegativeCurrencyPattern, 8},
    {"-# $", 8, kNegativeCurrencyPattern, 128}, {"-$ #", 9, kNegativeCurrencyPattern, 32},
    {"# $-", 10, kNegativeCurrencyPattern, 8},  {"$ #-", 11, kNegativeCurrencyPattern, 4},
    {"$ -#", 12, kNegativeCurrencyPattern, 64}, {"#- $", 13, kNegativeCurrencyPattern, 16},
    {"($ #)", 14, kNegativeCurrencyPattern, 1}, {"(# $)", 15, kNegativeCurrencyPattern, 2},
    {"$#", 0, kPositiveCurrencyPattern, 256},   {"#$", 1, kPositiveCurrencyPattern, 512},
    {"$ #", 2, kPositiveCurrencyPattern, 256},  {"# $", 3, kPositiveCurrencyPattern, 512},
    {"#", 0, kPlainNumberPattern, 768},         {"(#)", 0, kNegativeNumberPattern, 3},
    {"(# )", 0, kNegativeNumberPattern, 3},     {"( #)", 0, kNegativeNumberPattern, 3},
    {"-#", 1, kNegativeNumberPattern, 224},     {"- #", 2, kNegativeNumberPattern, 224},
    {"#-", 3, kNegativeNumberPattern, 28},      {"# -", 4, kNegativeNumberPattern, 28},
};

constexpr size_t kMostSymbols = 7;

// Digit blocks of ten, each mapped to "0"-"9".
constexpr uint32_t kDecimalDigitZeros[] = {
    0x0660, 0x06F0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0C66, 0x0CE6, 0x0D66, 0x0E50, 0x0ED0, 0x17E0,
    0x07C0, 0x0BE6, 0x1946, 0x19D0, 0x1B50, 0x1BB0, 0x1C40, 0x1C50, 0xA620, 0xA8D0, 0xA900, 0xAA50, 0x104A0,
};
// Blocks of sixteen from "0": the last six land on ":" to "?", which are no digits.
constexpr uint32_t kSixteenBlockZeros[] = {0x0F20, 0x1040, 0x1090, 0x1810};
constexpr uint32_t kFullWidthFirst = 0xFF01;
constexpr uint32_t kFullWidthLast = 0xFF5E;
constexpr uint32_t kFullWidthOffset = 0xFEE0;

bool isSpaceSymbol(char16_t unit) { return normaliseParseChar(unit) == u' '; }

}  // namespace

const NumberPattern* findNumberPattern(NumberPatternKind kind, uint32_t index) {
    for (const NumberPattern& pattern : kNumberPatternTable) {
        if (pattern.kind == kind && pattern.index == index) return &pattern;
    }
    return nullptr;
}

const NumberPattern* findNumberPatternText(const char* text) {
    for (const NumberPattern& pattern : kNumberPatternTable) {
        if (std::strcmp(pattern.text, text) == 0) return &pattern;
    }
    return nullptr;
}

uint32_t normaliseParseChar(uint32_t c) {
    switch (c) {
    case 0x00A0:
    case 0x202F:
    case 0x3000: return u' ';
    case 0x2212:
    case 0xFE63:
    case 0xFF0D: return u'-';
    case 0xFB29:
    case 0xFE62:
    case 0xFF0B: return u'+';
    default: break;
    }
    if (c >= kFullWidthFirst && c <= kFullWidthLast) return c - kFullWidthOffset;
    for (uint32_t zero : kDecimalDigitZeros) {
        if (c >= zero && c < zero + 10) return u'0' + (c - zero);
    }
    for (uint32_t zero : kSixteenBlockZeros) {
        if (c >= zero && c < zero + 16) return u'0' + (c - zero);
    }
    return c;
}

bool isParseWhitespace(uint32_t c) {
    return c == 0x0020 || c == 0x00A0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool isDirectionalMark(uint32_t c) { return c >= 0x202A && c <= 0x202D; }

uint32_t codePointAt(const char16_t* text, size_t end, size_t at, size_t* units) {
    const char16_t lead = text[at];
    if (lead >= 0xD800 && lead <= 0xDBFF && at + 1 < end && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF) {
        *units = 2;
        return 0x10000 + ((static_cast<uint32_t>(lead) - 0xD800) << 10) + (text[at + 1] - 0xDC00u);
    }
    *units = 1;
    return lead;
}

void affixSignature(const char16_t* minusText, size_t minusLength, const char16_t* fragment, size_t length,
                    AffixSignature* signature) {
    size_t count = 0;
    signature->currencyStart = 0;
    signature->currencyLength = 0;
    size_t i = 0;
    if (i < length && isDirectionalMark(fragment[i])) ++i;
    const size_t first = i;
    const auto minusAt = [&](size_t at) {
        return minusLength > 0 && at + minusLength <= length &&
               std::memcmp(fragment + at, minusText, minusLength * sizeof(char16_t)) == 0;
    };
    // What a position gives on its own: "(", ")", "-" at either end, a space at either end or
    // after one of those. 0 when the position belongs to a stretch of other characters.
    const auto symbolAt = [&](size_t at, char previous, size_t* used) -> char {
        const bool edge = at == first || at == length - 1;
        *used = 1;
        if (edge && fragment[at] == u'(') return '(';
        if (edge && fragment[at] == u')') return ')';
        if (minusAt(at) && (at == first || at + minusLength == length)) {
            *used = minusLength;
            return '-';
        }
        if (isSpaceSymbol(fragment[at]) && (edge || previous == '(' || previous == ')' || previous == '-')) return ' ';
        return 0;
    };
    char previous = 0;
    while (i < length && count < kMostSymbols) {
        size_t used = 0;
        char symbol = symbolAt(i, previous, &used);
        if (symbol != 0) {
            i += used;
        } else {
            const size_t start = i;
            do {
                ++i;
            } while (i < length && symbolAt(i, '$', &used) == 0);
            symbol = '$';
            if (signature->currencyLength == 0) {
                signature->currencyStart = start;
                signature->currencyLength = i - start;
            }
        }
        signature->symbols[count++] = symbol;
        previous = symbol;
    }
    if (i < length) signature->symbols[count > 0 ? count - 1 : 0] = '?';
    signature->symbols[count] = 0;
}
