#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/edittext/TextFormatRecord.h"

// A style sheet of text fields: CSS text parsed into selectors and their declarations.
class TextStyleSheet {
public:
    using Declarations = std::vector<std::pair<std::string, std::string>>;
    // At most this many selectors share one rule.
    static constexpr int kMaxSelectorsPerRule = 16;

    // The selectors with their converted property names and value strings; nothing on a syntax
    // error. version is the running content version (comments inside blocks from 8 on).
    static std::optional<std::map<std::string, Declarations>> ParseCss(const std::string& text, int version);
    // A CSS font-family list mapped to the player's font names; nothing for an empty list.
    static std::optional<std::string> ParseFontFamily(const std::string& list);
    // "#" and six hexadecimal digits.
    static std::optional<uint32_t> ParseColor(const std::string& text);

    bool Parse(const std::string& text, int version);
    void SetStyle(const std::string& selector, const Declarations& declarations);
    // A selector's format as it is already converted (the script style sheet's own table).
    void SetFormat(const std::string& selector, const TextFormatRecord& format);
    void Clear() { m_styles.clear(); }
    // The text format of a selector, letter case ignored, or null.
    const TextFormatRecord* Lookup(const std::string& selector) const;
    // A selector's CSS properties as a text format: the sheet's transform.
    static TextFormatRecord Transform(const Declarations& declarations);

    enum Display : int { kBlock = 0, kInline = 1, kNone = 2, kUnstyled = 3 };

private:
    std::map<std::string, TextFormatRecord> m_styles;
};
