// Static text characters of movies written by the movie writer: the loader keeps their bounds,
// matrix and glyph records with what each record carries over from the one before, the glyph
// tables of the fonts they use, and refuses damaged records without losing the tags after them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/sobject/SCharacter.h"
#include "core/splay/DwzTags.h"
#include "core/splay/FontGlyphTable.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/StaticTextRecords.h"
#include "dwz/DwzFontWriter.h"
#include "dwz/DwzWriter.h"

namespace {

constexpr uint16_t kFontId = 1, kTextId = 2, kShapeId = 3;

void Load(ScriptPlayer* movie, const std::vector<uint8_t>& bytes) {
    movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
    movie->FinishData();
    movie->SetDataComplete(true, 8);
}

GeomMatrix Moved(int32_t x, int32_t y) {
    GeomMatrix m;
    GeomMatrix::SetScaleFixed(0x10000, 0x10000, &m);
    m.tx = x, m.ty = y;
    return m;
}

TEST(StaticTextRecordsTest, WrittenRecordsLoadWithWhatTheyCarryOver) {
    for (bool withAlpha : {true, false}) {
        SCOPED_TRACE(withAlpha ? "DefineText2" : "DefineText");
        DwzWriter w(8, SRECT{0, 4000, 0, 4000}, 12 << 8);
        std::string error;
        w.Tag(kTagDefineFont3, DwzFontBody(kFontId, kDejaVuSansPath, "DejaVu Sans", 0, u"ABC", &error));
        ASSERT_EQ(error, "");
        std::vector<DwzTextRecord> records(3);
        records[0].fontId = kFontId;
        records[0].height = 400;
        records[0].argb = 0x80102030u;
        records[0].x = 100;
        records[0].y = 500;
        records[0].glyphs = {{0, 260}, {2, 300}};
        // Only a new colour: font, height and baseline stay, the pen goes on.
        records[1].argb = 0xFF00FF00u;
        records[1].glyphs = {{1, -5000}};
        // A new baseline and pen: the colour stays.
        records[2].x = -40;
        records[2].y = 900;
        records[2].glyphs = {{1, 280}};
        w.DefineText(kTextId, SRECT{-40, 2000, 0, 1000}, Moved(20, 40), records, withAlpha);
        w.DefineSolidBox(kShapeId, 100, 100, 0xFF0000FFu);
        w.ShowFrame();
        ScriptPlayer movie(nullptr);
        Load(&movie, w.Finish(false));

        SCharacter* text = movie.FindCharacter(kTextId);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->type, SCharacter::kStaticText);
        EXPECT_EQ(text->tagCode, withAlpha ? kTagDefineText2 : kTagDefineText);
        EXPECT_EQ(text->bounds, (SRECT{-40, 2000, 0, 1000}));
        ASSERT_NE(text->text, nullptr);
        const StaticTextRecords& r = *text->text;
        EXPECT_EQ(r.matrix.tx, 20);
        EXPECT_EQ(r.matrix.ty, 40);
        EXPECT_EQ(r.glyphCount, 4u);
        ASSERT_EQ(r.runs.size(), 3u);
        const uint32_t firstColour = withAlpha ? 0x80102030u : 0xFF102030u;
        struct Expected {
            uint32_t argb;
            int32_t y;
            std::vector<std::pair<uint16_t, int32_t>> glyphs;  // index, x
        } expected[] = {
            {firstColour, 500, {{0, 100}, {2, 360}}},
            {0xFF00FF00u, 500, {{1, 660}}},
            {0xFF00FF00u, 900, {{1, -40}}},
        };
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(r.runs[i].fontId, kFontId);
            EXPECT_EQ(r.runs[i].height, 400);
            EXPECT_EQ(r.runs[i].argb, expected[i].argb);
            EXPECT_EQ(r.runs[i].y, expected[i].y);
            ASSERT_EQ(r.runs[i].glyphs.size(), expected[i].glyphs.size());
            for (size_t g = 0; g < expected[i].glyphs.size(); ++g) {
                EXPECT_EQ(r.runs[i].glyphs[g].index, expected[i].glyphs[g].first);
                EXPECT_EQ(r.runs[i].glyphs[g].x, expected[i].glyphs[g].second);
            }
        }
        EXPECT_NE(movie.FindCharacter(kShapeId), nullptr) << "the tags after the text load";

        FontGlyphTable table;
        ASSERT_TRUE(table.Attach(movie.FindCharacter(kFontId)));
        EXPECT_EQ(table.GlyphCount(), 3);
        EXPECT_EQ(table.Em(), kDwzFontEmUnits);
        EXPECT_EQ(table.Code(0), 'A');
        EXPECT_EQ(table.Code(2), 'C');
        EXPECT_EQ(table.Code(3), FontGlyphTable::kNoCode);
        size_t begin = 0, end = 0;
        EXPECT_TRUE(table.GlyphShape(2, &begin, &end));
        EXPECT_LT(begin, end);
        EXPECT_FALSE(table.GlyphShape(3, &begin, &end));
        EXPECT_FALSE(table.Attach(text)) << "a text is not a font";
    }
}

// Damaged records: the text holds nothing (it shows nothing and has no characters), and the tag
// after it loads.
TEST(StaticTextRecordsTest, DamagedRecordsAreRefused) {
    // After the matrix byte (no scale, no skew, no translation) and the bit sizes.
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        bool readable;
    } cases[] = {
        {"no records, only the end", {0x00, 8, 8, 0x00}, true},
        {"an empty record", {0x00, 8, 8, 0x80, 0x00, 0x00}, true},
        {"no end byte", {0x00, 8, 8, 0x80, 0x00}, false},
        {"glyphs before any font", {0x00, 8, 8, 0x80, 0x01, 0x05, 0x10, 0x00}, false},
        {"a glyph cut short", {0x00, 8, 8, 0x88, 0x01, 0x00, 0x90, 0x01, 0x02, 0x05}, false},
        {"a record without its type bit", {0x00, 8, 8, 0x08, 0x01, 0x00, 0x90, 0x01, 0x00, 0x00}, false},
        {"a glyph index of 40 bits", {0x00, 40, 8, 0x80, 0x00, 0x00}, false},
        {"a colour cut short", {0x00, 8, 8, 0x84, 0x10}, false},
        {"nothing at all", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StaticTextRecords r;
        EXPECT_EQ(StaticTextRecords::Read(c.body.data(), c.body.size(), false, &r), c.readable);
        if (!c.readable) EXPECT_TRUE(r.runs.empty());

        DwzWriter w(8, SRECT{0, 400, 0, 400}, 12 << 8);
        DwzBitWriter b;
        b.PutU16(kTextId);
        b.PutRect(SRECT{0, 100, 0, 100});
        b.PutBytes(c.body);
        w.Tag(kTagDefineText, b.Take());
        w.DefineSolidBox(kShapeId, 100, 100, 0xFF0000FFu);
        w.ShowFrame();
        ScriptPlayer movie(nullptr);
        Load(&movie, w.Finish(false));
        SCharacter* text = movie.FindCharacter(kTextId);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->type, SCharacter::kStaticText);
        EXPECT_EQ(text->text != nullptr, c.readable);
        EXPECT_NE(movie.FindCharacter(kShapeId), nullptr);
    }
}

// A pen pushed by huge advances stops at the largest coordinate instead of wrapping round.
TEST(StaticTextRecordsTest, HugeAdvancesDoNotWrapThePen) {
    DwzBitWriter b;
    b.PutMatrix(Moved(0, 0));
    b.PutU8(1);
    b.PutU8(32);
    b.PutU8(kTextRecordType | kTextRecordHasFont);
    b.PutU16(kFontId);
    b.PutU16(240);
    b.PutU8(3);
    for (int i = 0; i < 3; ++i) {
        b.PutBits(0, 1);
        b.PutSBits(0x7FFFFFFF, 32);
    }
    b.FlushBits();
    b.PutU8(0);
    const std::vector<uint8_t> body = b.Take();
    StaticTextRecords r;
    ASSERT_TRUE(StaticTextRecords::Read(body.data(), body.size(), false, &r));
    ASSERT_EQ(r.runs.size(), 1u);
    EXPECT_EQ(r.runs[0].glyphs[1].x, 0x7FFFFFFF);
    EXPECT_EQ(r.runs[0].glyphs[2].x, 0x7FFFFFFF);
}

}  // namespace
