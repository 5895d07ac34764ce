#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

class FontAlignZones;

// A movie's font definition with layout as the device reads it: the offset table (one entry per
// glyph, then the code table's offset), the shapes, the code table, ascent, descent and leading,
// then the advance table. Every read is bounds-checked against the data.
struct EmbeddedFont {
    enum Tag : int { kTagEm1024 = 48, kTagEm20480 = 75, kTagOutlines = 91 };
    int glyphCount = 0;
    bool wideOffsets = false;
    bool wideCodes = false;
    bool smallText = false;
    bool hasLayout = false;
    int tag = kTagEm1024;
    const uint8_t* data = nullptr;
    size_t length = 0;
    // (left code << 16) | right code to the adjustment in font units.
    using KerningTable = std::unordered_map<uint32_t, int16_t>;
    KerningTable kerning;
    // The glyphs' alignment zones the movie gave, by code (the glyph renderer fits them); or null.
    std::shared_ptr<const FontAlignZones> zones;

    int em() const { return tag == kTagEm20480 ? 20480 : 1024; }
};
