#pragma once
// The style-sheet text readers: CSS rules into selectors and declarations, a font-family list
// into the player's font names, and a "#RRGGBB" colour. They read plain bytes with every index
// checked against the length and keep nothing: what they find goes to a sink as offsets into the
// text, so that a caller that builds script objects owns no container while it does.

#include <cstddef>
#include <cstdint>

// What the rule reader finds, in text order. Offsets and lengths lie inside the text.
class CssSink {
public:
    // A rule's selector list starts.
    virtual void BeginRule() = 0;
    // One selector of the current rule (raw bytes; the caller lower-cases them).
    virtual void Selector(size_t offset, size_t length) = 0;
    // One declaration of the current rule: the raw property name and the raw value.
    virtual void Declaration(size_t nameOffset, size_t nameLength, size_t valueOffset, size_t valueLength) = 0;

protected:
    ~CssSink() = default;
};

class CssParser {
public:
    static constexpr int32_t kMaxSelectorsPerRule = 16;

    // Reads rules while text remains; false on a syntax error (the caller then answers null and
    // drops whatever the sink received).
    static bool ParseRules(const uint8_t* text, size_t length, CssSink* sink);
    // A property name with every "-" before a lower-case ASCII letter removed and the letter
    // upper-cased (font-size gives fontSize). Writes at most length bytes to out; answers the count.
    static size_t CamelCaseName(const uint8_t* name, size_t length, uint8_t* out);
    // The comma-separated font list with the generic names mapped ("sans-serif" "_sans", "serif"
    // "_serif", "mono" "_typewriter"). Writes at most capacity bytes (FontFamilyCapacity always
    // suffices) and answers the count written, 0 when the list is empty.
    static size_t ParseFontFamily(const uint8_t* text, size_t length, uint8_t* out, size_t capacity);
    // A generic name of 4 bytes and its comma grow to 12 at most.
    static size_t FontFamilyCapacity(size_t length) { return 3 * length + 16; }
    // "#" and up to six hexadecimal digits, then only white space; 0 for anything else.
    static uint32_t ParseColor(const char16_t* text, size_t length);
};
