#pragma once

#include <cstddef>
#include <cstdint>

struct SCharacter;

// The glyphs of a movie's font character: the offset table of its glyph shapes and, for fonts
// that carry one, the code of each glyph. Every read is checked against the character's data.
class FontGlyphTable {
public:
    static constexpr uint16_t kNoCode = 0;

    // False when the character is not a font with glyph outlines or its tables are damaged.
    bool Attach(const SCharacter* font);

    int32_t GlyphCount() const { return m_glyphCount; }
    // Glyph outlines are drawn in an em of this many units.
    int32_t Em() const { return m_em; }
    // The bytes the shape offsets count from.
    const uint8_t* Data() const { return m_data; }
    size_t Length() const { return m_length; }
    // The glyph's shape records [*begin, *end) within Data(); false when the table puts them
    // outside it or the glyph is not in the font.
    bool GlyphShape(uint16_t glyph, size_t* begin, size_t* end) const;
    // The character code of a glyph; kNoCode when the font has no code table or no such glyph.
    uint16_t Code(uint16_t glyph) const;
    // The font holds a code for each of its glyphs.
    bool HasCodes() const { return m_hasCodes; }

private:
    uint32_t Offset(int32_t i) const;

    const uint8_t* m_data = nullptr;
    size_t m_length = 0;
    int32_t m_glyphCount = 0;
    int32_t m_em = 1024;
    bool m_wideOffsets = false;
    bool m_wideCodes = false;
    bool m_hasCodes = false;
    size_t m_codeTable = 0;
};
