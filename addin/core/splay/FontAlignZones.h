#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

class FontGlyphTable;

// The three words a glyph outline carries for its alignment zones: the x and y zone origins
// (16-bit floats of the em, x in the low half), the x zone width and y zone height likewise,
// then the flags (bit 0 x zone, bit 1 y zone).
struct FontZoneWords {
    uint32_t origins = 0;
    uint32_t extents = 0;
    uint32_t flags = 0;
};

// A font's alignment zones by glyph code, read from the body of the movie's alignment-zones tag
// after the font id: a hint byte, then one record a glyph in the font's order (a zone count that
// is always 2, the x then the y zone as a 16-bit float origin and extent, then a mask byte whose
// bit 0 keeps the x zone and bit 1 the y zone). A body with fewer records than glyphs, or with a
// record of another zone count, is refused whole: the font then has no zones.
class FontAlignZones {
public:
    static constexpr uint32_t kXZone = 1u << 0;
    static constexpr uint32_t kYZone = 1u << 1;

    // Null when the body is refused or the font has no code table to key the zones by.
    static std::shared_ptr<const FontAlignZones> Read(const uint8_t* body, size_t length, const FontGlyphTable& glyphs);

    // The glyph's words, or null when the font has none for the code.
    const FontZoneWords* Find(uint32_t code) const;
    size_t size() const { return m_byCode.size(); }
    // A hash of every code and its words, whatever order the glyphs came in.
    uint32_t Digest() const { return m_digest; }

private:
    std::unordered_map<uint32_t, FontZoneWords> m_byCode;
    uint32_t m_digest = 0;
};
