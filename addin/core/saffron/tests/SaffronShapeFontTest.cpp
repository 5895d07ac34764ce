// Outlines of a movie font's glyph shapes: index by code, coordinates, dropped closing moves,
// bounds, and fonts whose offsets are broken.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include "core/saffron/SaffronShapeFont.h"
#include "core/saffron/testing/ShapeFontWriter.h"
#include "core/sobject/SCharacter.h"
#include "core/splay/DwzTags.h"
#include "core/splay/FontAlignZones.h"
#include "core/splay/FontGlyphTable.h"

namespace {

std::vector<uint8_t> Square(int32_t x, int32_t y, int32_t side) {
    ShapeBits bits;
    bits.MoveTo(x, y);
    bits.LineBy(side, 0);
    bits.LineBy(0, side);
    bits.CurveBy(-side / 2, side / 2, -side / 2, -side / 2);
    bits.LineBy(0, -side);
    bits.MoveTo(x, y);  // back to the start: dropped
    return bits.End();
}

TEST(SaffronShapeFont, OutlinesByCodeWithTheirPointsAndBounds) {
    const std::vector<uint8_t> empty = ShapeBits().End();
    for (bool wideOffsets : {false, true})
        for (bool wideCodes : {false, true}) {
            const uint16_t second = wideCodes ? 0x4E2D : 'B';
            const std::vector<uint8_t> data = ShapeFontData({Square(100, 200, 400), Square(-40, -40, 80), empty},
                                                            {'A', second, ' '}, wideOffsets, wideCodes);
            SaffronShapeFont font;
            font.data = data.data();
            font.length = data.size();
            font.glyphCount = 3;
            font.flags = static_cast<uint8_t>((wideOffsets ? SaffronShapeFont::kWideOffsets : 0) |
                                              (wideCodes ? SaffronShapeFont::kWideCodes : 0));
            font.recordKind = 75;
            SaffronShapeOutline out;
            ASSERT_EQ(SaffronOutlineFromShapes(font, 'A', &out), SaffronShapeResult::kOutline);
            const SaffronGlyphOutline& o = out.outline;
            // Move, four edges, the move back to the start dropped, the end record's move.
            ASSERT_EQ(o.pointCount, 6u);
            EXPECT_EQ(o.contourCount, 2u);
            EXPECT_EQ(o.emSize, 1024);
            EXPECT_EQ(o.glyphCode, static_cast<uint32_t>('A'));
            EXPECT_EQ(o.points[0].type, kDfMoveTo);
            EXPECT_FLOAT_EQ(o.points[0].x, 5);  // twentieths, y down as the shapes run
            EXPECT_FLOAT_EQ(o.points[0].y, 10);
            EXPECT_EQ(o.points[1].type, kDfLineTo);
            EXPECT_FLOAT_EQ(o.points[1].x, 25);
            EXPECT_EQ(o.points[3].type, kDfCurveTo);
            EXPECT_FLOAT_EQ(o.points[3].cx, 15);
            EXPECT_FLOAT_EQ(o.points[3].cy, 40);
            EXPECT_FLOAT_EQ(o.points[3].x, 5);
            EXPECT_FLOAT_EQ(o.points[3].y, 30);
            EXPECT_EQ(o.points[5].type, kDfMoveTo);
            EXPECT_FLOAT_EQ(o.bounds[0], 5);
            EXPECT_FLOAT_EQ(o.bounds[1], 10);
            EXPECT_FLOAT_EQ(o.bounds[2], 25);
            EXPECT_FLOAT_EQ(o.bounds[3], 40);
            // Record kind other than 75: font units as they are.
            font.recordKind = 48;
            ASSERT_EQ(SaffronOutlineFromShapes(font, second, &out), SaffronShapeResult::kOutline);
            EXPECT_FLOAT_EQ(out.outline.points[0].x, -40);
            EXPECT_FLOAT_EQ(out.outline.points[0].y, -40);
            // No shape records, and a code the font lacks.
            EXPECT_EQ(SaffronOutlineFromShapes(font, ' ', &out), SaffronShapeResult::kNoOutline);
            EXPECT_EQ(SaffronOutlineFromShapes(font, 'Z', &out), SaffronShapeResult::kNoOutline);
            bool abort = true;
            EXPECT_NE(SaffronShapeFontDigest(font, &abort), 0u);
            EXPECT_FALSE(abort);
        }
}

TEST(SaffronShapeFont, BrokenOffsetsAbortAndTruncatedShapesFail) {
    std::vector<uint8_t> data = ShapeFontData({Square(0, 0, 100)}, {'A'}, true, false);
    SaffronShapeFont font;
    font.data = data.data();
    font.length = data.size();
    font.glyphCount = 1;
    font.flags = SaffronShapeFont::kWideOffsets;
    SaffronShapeOutline out;
    bool abort = false;
    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
    };
    // The code table's offset with its top bit set, beyond the data; the glyph's offset too.
    for (const Case& c : {Case{"table top bit", 7, 0x80}, Case{"table beyond", 6, 0x7F}, Case{"glyph top bit", 3, 0x80},
                          Case{"glyph beyond", 2, 0x7F}}) {
        std::vector<uint8_t> bad = data;
        bad[c.at] = c.value;
        font.data = bad.data();
        if (c.at >= 4) {
            EXPECT_EQ(SaffronOutlineFromShapes(font, 'A', &out), SaffronShapeResult::kAbort) << c.name;
            EXPECT_EQ(SaffronShapeFontDigest(font, &abort), 0u) << c.name;
            EXPECT_TRUE(abort) << c.name;
        } else {
            EXPECT_EQ(SaffronOutlineFromShapes(font, 'A', &out), SaffronShapeResult::kAbort) << c.name;
        }
    }
    // A shape cut short fails the parser.
    font.data = data.data();
    font.length = data.size() - 12;
    std::vector<uint8_t> cut(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(font.length));
    // Keep the code table inside: point it at the last byte.
    cut[4] = static_cast<uint8_t>(cut.size() - 1), cut[5] = cut[6] = cut[7] = 0;
    cut.back() = 'A';
    font.data = cut.data();
    EXPECT_EQ(SaffronOutlineFromShapes(font, 'A', &out), SaffronShapeResult::kAbort);
    // Offset table itself cut: nothing read past the data.
    font.length = 3;
    EXPECT_EQ(SaffronOutlineFromShapes(font, 'A', &out), SaffronShapeResult::kAbort);
}

}  // namespace

namespace {

// The alignment-zones body of a font of two glyphs: the first with both zones, the second with none.
std::vector<uint8_t> TwoGlyphZones() {
    return {0,                                                        // hint
            2, 0x00, 0x40, 0x00, 0x4C, 0x00, 0xC4, 0x00, 0x50, 0x03,  // x 0x4000 +0x4C00, y 0xC400 +0x5000
            2, 0,    0,    0,    0,    0,    0,    0,    0,    0};
}

TEST(SaffronShapeFont, OutlinesCarryTheirGlyphsZoneWordsOrZeros) {
    const std::vector<uint8_t> glyphs = ShapeFontData({Square(0, 0, 400), Square(0, 0, 200)}, {'A', 'B'}, false, false);
    // The font character's data: the glyph count before the glyph data.
    std::vector<uint8_t> record = {2, 0};
    record.insert(record.end(), glyphs.begin(), glyphs.end());
    SCharacter ch;
    ch.type = SCharacter::kFont;
    ch.tagCode = kTagDefineFont3;
    ch.data = record.data();
    ch.dataLength = static_cast<int32_t>(record.size());
    FontGlyphTable table;
    ASSERT_TRUE(table.Attach(&ch));
    const std::vector<uint8_t> body = TwoGlyphZones();
    std::shared_ptr<const FontAlignZones> zones = FontAlignZones::Read(body.data(), body.size(), table);
    ASSERT_NE(zones, nullptr);

    SaffronShapeFont font;
    font.data = glyphs.data();
    font.length = glyphs.size();
    font.glyphCount = 2;
    font.recordKind = kTagDefineFont3;
    struct Case {
        bool zoned;
        uint32_t code;
        uint16_t words[4];
        uint32_t flags;
    };
    const Case cases[] = {
        {true, 'A', {0x4000, 0xC400, 0x4C00, 0x5000}, 3},
        {true, 'B', {0, 0, 0, 0}, 0},
        {false, 'A', {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<char>(c.code) << (c.zoned ? " zoned" : " plain"));
        font.zones = c.zoned ? zones : nullptr;
        bool aborted = false;
        SaffronFontSource source = SaffronShapeFontSource(font, &aborted);
        SaffronGlyphOutline out{};
        // Stale words from an earlier glyph must not stay.
        std::fill(std::begin(out.zones), std::end(out.zones), uint16_t{0xFFFF});
        out.zoneFlags = 0xFF;
        ASSERT_TRUE(source.outline('A', &out));
        ASSERT_TRUE(source.outline(c.code, &out));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out.zones[i], c.words[i]) << i;
        EXPECT_EQ(out.zoneFlags, c.flags);
        EXPECT_FALSE(aborted);
        // Records cached for the glyphs hold their fit: a zoned font keys them apart.
        bool abort = false;
        const uint32_t plain = SaffronShapeFontDigest(font, &abort);
        EXPECT_NE(plain, 0u);
        EXPECT_EQ(source.digest != plain, c.zoned);
    }
}

}  // namespace
