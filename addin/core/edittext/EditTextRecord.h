#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The definition of a text field in a movie, read from the bytes after the character id and
// bounds. Every field is bounds-checked: a record that ends early is refused whole.
struct EditTextRecord {
    // Bits of the record's flag word; RichEdit's flags keep the same values.
    enum Flags : uint16_t {
        kHasFont = 0x0001,
        kHasMaxLength = 0x0002,
        kHasTextColor = 0x0004,
        kHasText = 0x0080,
        kHasLayout = 0x2000,
        kHasFontClass = 0x8000,
    };
    struct Layout {
        uint8_t align = 0;
        uint16_t leftMargin = 0, rightMargin = 0, indent = 0;
        int16_t leading = 0;
    };

    uint16_t flags = 0;
    std::optional<uint16_t> fontId;
    std::optional<std::string> fontClass;
    uint16_t height = 0;            // twips
    uint32_t colour = 0xFF000000u;  // ARGB from the record's RGBA
    uint16_t maxLength = 0;
    std::optional<Layout> layout;
    std::string variableName;
    std::optional<std::string> initialText;

    // False when a field the flags announce, or the variable name, is not all in the bytes.
    static bool Read(const uint8_t* data, size_t length, EditTextRecord* out);
};
