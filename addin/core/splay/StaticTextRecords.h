#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/GeomMatrix.h"

// The text records of a static text character (DefineText and DefineText2, after the id and the
// bounds): the matrix that places them in the character's space, then runs of glyphs that share a
// font, colour, height and baseline. Each glyph's place is the pen position where the record put
// it; a record that leaves out its font, colour or position keeps the previous record's.
struct StaticTextRecords {
    struct Glyph {
        uint16_t index = 0;  // in the run's font
        int32_t x = 0;       // twips, the pen before the glyph's advance
        int32_t advance = 0;
    };
    struct Run {
        uint16_t fontId = 0;
        uint32_t argb = 0xFF000000u;
        uint16_t height = 0;  // twips: the em square
        int32_t y = 0;        // baseline, twips
        std::vector<Glyph> glyphs;
    };

    // At most this many glyphs in one character: more than a tag of 4 GB could hold in whole
    // bytes, so a longer list is damage.
    static constexpr size_t kMaxGlyphs = 1u << 24;

    GeomMatrix matrix;
    std::vector<Run> runs;
    size_t glyphCount = 0;

    // Reads the records (data starts at the matrix); false, with nothing kept, when a field
    // reaches past length, a bit size is beyond 32 or a record has glyphs before any font.
    static bool Read(const uint8_t* data, size_t length, bool withAlpha, StaticTextRecords* out);
};
