#pragma once
// The shapes of signed and currency numbers ("-$#": minus, currency, number), the
// classification of the text around a number into such a shape, and the character rules of
// number parsing (digits of every script, spaces and signs).

#include <cstddef>
#include <cstdint>

enum NumberPatternKind : uint8_t {
    kNegativeCurrencyPattern = 1,
    kPositiveCurrencyPattern = 2,
    kNegativeNumberPattern = 3,
    kPlainNumberPattern = 4,
};

struct NumberPattern {
    const char* text;  // "#" the number, "$" the currency, "-" the minus sign, " " a space
    uint8_t index;
    NumberPatternKind kind;
    uint16_t mask;  // patterns that share a bit are interchangeable when parsing
};

const NumberPattern* findNumberPattern(NumberPatternKind kind, uint32_t index);
const NumberPattern* findNumberPatternText(const char* text);

// The symbols of a fragment before or after a number ("(", ")", "-", " ", "$"), NUL-terminated
// in symbols (at least 8 bytes), and where its currency text lies (length 0: none).
struct AffixSignature {
    char symbols[8];
    size_t currencyStart;
    size_t currencyLength;
};
void affixSignature(const char16_t* minusText, size_t minusLength, const char16_t* fragment, size_t length,
                    AffixSignature* signature);

// A code point as number parsing sees it: spaces and signs unified, digits of every listed
// script mapped to "0"-"9"; anything else unchanged.
uint32_t normaliseParseChar(uint32_t c);
bool isParseWhitespace(uint32_t c);
bool isDirectionalMark(uint32_t c);
// Reads the code point at text[at] (a surrogate pair as one), setting *units to 1 or 2.
uint32_t codePointAt(const char16_t* text, size_t end, size_t at, size_t* units);
