// Reads arbitrary bytes as a static text's records (with and without alpha) and as the tables of
// a font character of each kind: a read ends, keeps its glyph count, and every glyph shape and
// code it answers lies inside the data.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "core/sobject/SCharacter.h"
#include "core/splay/DwzTags.h"
#include "core/splay/FontGlyphTable.h"
#include "core/splay/StaticTextRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (bool alpha : {false, true}) {
        StaticTextRecords records;
        if (!StaticTextRecords::Read(data, size, alpha, &records)) {
            if (!records.runs.empty()) __builtin_trap();
            continue;
        }
        size_t glyphs = 0;
        for (const auto& run : records.runs) glyphs += run.glyphs.size();
        // Each glyph takes at least one bit of the data, or the whole list is of empty glyphs of
        // at most 255 a record, one byte a record at least.
        if (glyphs != records.glyphCount || glyphs > size * 255 + 255) __builtin_trap();
    }
    SCharacter font;
    font.type = SCharacter::kFont;
    font.data = data;
    font.dataLength = static_cast<int32_t>(size);
    for (int32_t tag : {kTagDefineFont, kTagDefineFont2, kTagDefineFont3}) {
        for (uint8_t flags : {uint8_t{0}, static_cast<uint8_t>(kFontWideOffsets | kFontWideCodes)}) {
            font.tagCode = tag;
            font.fontFlags = flags;
            FontGlyphTable table;
            if (!table.Attach(&font)) continue;
            for (int32_t g = 0; g < table.GlyphCount() && g < 4096; ++g) {
                size_t begin = 0, end = 0;
                if (table.GlyphShape(static_cast<uint16_t>(g), &begin, &end) &&
                    (begin >= end || end > table.Length() || table.Data() < data || table.Data() > data + size))
                    __builtin_trap();
                (void)table.Code(static_cast<uint16_t>(g));
            }
        }
    }
    return 0;
}
