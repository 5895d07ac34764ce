#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/saffron/DfRasterizer.h"
#include "core/saffron/SaffronGlyphFill.h"

class FontAlignZones;

// A movie font's glyph data as its font record holds it: the offset table (one entry per glyph
// and one more, offsets from the start of the data), the glyph shapes, then the code table at
// the offset in the entry after the last glyph.
struct SaffronShapeFont {
    static constexpr uint8_t kWideCodes = 0x04;
    static constexpr uint8_t kWideOffsets = 0x08;
    const uint8_t* data = nullptr;
    size_t length = 0;
    uint32_t glyphCount = 0;
    uint8_t flags = 0;
    int32_t recordKind = 0;  // 75: coordinates in twentieths
    // The glyphs' alignment zones by code; null when the movie gave the font none.
    std::shared_ptr<const FontAlignZones> zones;
};

// An outline with the points it points at.
struct SaffronShapeOutline {
    SaffronGlyphOutline outline{};
    std::vector<SaffronPoint> points;
};

enum class SaffronShapeResult {
    kOutline,
    kNoOutline,
    // The font's data is inconsistent: the player's script is aborted and nothing is drawn.
    kAbort,
};

// The outline of a character code; every read is bounds-checked against the font's data.
SaffronShapeResult SaffronOutlineFromShapes(const SaffronShapeFont& font, uint32_t code, SaffronShapeOutline* out);
// The digest of the shape data after the offset table up to the code table; 0 and abort set
// when the table's end lies outside the data.
uint32_t SaffronShapeFontDigest(const SaffronShapeFont& font, bool* abort);

// The font's name from its name record: two bytes skipped, a length byte, then the name. False
// when the record is shorter than its length byte says.
bool SaffronShapeFontName(const uint8_t* record, size_t length, std::string* name);

// The font as the glyph fill reads it: its digest (once), no em size, outlines from its shapes
// with their alignment zones.
// *aborted is set when a glyph's data turns out inconsistent; font's data and aborted outlive
// every fill that draws with the source.
SaffronFontSource SaffronShapeFontSource(const SaffronShapeFont& font, bool* aborted);
