// Font characters over a font file of the text library: glyph indices and outlines beside
// FreeType's reading of the same file, the outline reader's twips and its damaged buffers, and the
// lookup key.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/player/testing/PlayerHooksEnvironment.h"
#include "core/raster/RFill.h"
#include "core/sdisplay/DeviceFontCharacter.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/REdge.h"
#include "core/sobject/SCharacter.h"
#include "dwz/DwzFontWriter.h"
#include "modules/text/Skelv.h"
#include "modules/text/SkelvPathSink.h"
#include "platform/PlayerTrace.h"

namespace {

void* Allocate(SkelvHostOps*, uint64_t size) { return std::malloc(size ? size : 1); }
void* Reallocate(SkelvHostOps*, void* block, uint64_t size) { return std::realloc(block, size ? size : 1); }
void Release(SkelvHostOps*, void* block) { std::free(block); }
SkelvHostOps g_ops{Allocate, Reallocate, Release, nullptr};

std::vector<uint8_t> FontFile() {
    std::ifstream in(kDejaVuSansPath, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// FreeType's unhinted outline of a glyph (segment ends and controls) at 1024 pixels to the em, in twips, y down.
std::vector<SPOINT> FreeTypePoints(uint32_t code, uint32_t* index) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::vector<SPOINT> points;
    if (FT_Init_FreeType(&library) != 0) return points;
    if (FT_New_Face(library, kDejaVuSansPath, 0, &face) == 0) {
        FT_Set_Pixel_Sizes(face, 0, 1024);
        *index = FT_Get_Char_Index(face, code);
        if (FT_Load_Glyph(face, *index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
            // The segments' ends as FreeType decomposes the outline (implied on-curve points
            // included), and the controls.
            auto add = [](const FT_Vector* v, void* user) {
                static_cast<std::vector<SPOINT>*>(user)->push_back(
                    SPOINT{static_cast<int32_t>(v->x * 20 / 64), static_cast<int32_t>(-v->y * 20 / 64)});
                return 0;
            };
            FT_Outline_Funcs funcs{};
            funcs.move_to = add;
            funcs.line_to = add;
            funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
                auto* out = static_cast<std::vector<SPOINT>*>(user);
                out->push_back(SPOINT{static_cast<int32_t>(c->x * 20 / 64), static_cast<int32_t>(-c->y * 20 / 64)});
                out->push_back(SPOINT{static_cast<int32_t>(to->x * 20 / 64), static_cast<int32_t>(-to->y * 20 / 64)});
                return 0;
            };
            funcs.cubic_to = [](const FT_Vector*, const FT_Vector*, const FT_Vector*, void*) { return 1; };
            FT_Outline_Decompose(&face->glyph->outline, &funcs, &points);
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return points;
}

TEST(DeviceFontCharacterTest, GlyphsAndOutlinesAsFreeTypeReadsThem) {
    const std::vector<uint8_t> bytes = FontFile();
    ASSERT_FALSE(bytes.empty());
    DeviceFontCharacter font(&g_ops, bytes.data(), bytes.size());
    for (uint32_t code : {uint32_t{'A'}, uint32_t{'g'}, uint32_t{0xE9}}) {
        SCOPED_TRACE(code);
        uint32_t index = 0;
        const std::vector<SPOINT> expected = FreeTypePoints(code, &index);
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(font.GetGlyphIndex(code), index);
        GeomMatrix scale;
        GeomMatrix::SetScaleFixed(1024 << 16, 1024 << 16, &scale);
        ASSERT_TRUE(font.OpenGlyphOutline(static_cast<uint16_t>(index), scale));
        // Every point the reader gives lies on one of FreeType's points (segment ends and controls)
        // within 12 twips: the library's outlines stand half a pixel of the 1024 higher than
        // FreeType's, and it puts a composite glyph's parts on whole pixels (at 20 pixels to the
        // em, half a pixel of the 1024 is a hundredth of a pixel).
        QuadCurve curve;
        int32_t segments = 0, moves = 0;
        auto near = [&](const SPOINT& p) {
            for (const SPOINT& q : expected)
                if (std::abs(p.x - q.x) <= 12 && std::abs(p.y - q.y) <= 12) return true;
            return false;
        };
        for (int32_t s = font.NextOutlineSegment(nullptr, &curve); s != DeviceFontCharacter::kEnd;
             s = font.NextOutlineSegment(nullptr, &curve)) {
            if (s == DeviceFontCharacter::kMove) {
                ++moves;
                EXPECT_TRUE(near(curve.anchor2)) << curve.anchor2.x << "," << curve.anchor2.y;
                continue;
            }
            ++segments;
            EXPECT_TRUE(near(curve.anchor2)) << curve.anchor2.x << "," << curve.anchor2.y;
        }
        EXPECT_GT(moves, 0);
        EXPECT_GE(segments, 3);
    }
    EXPECT_EQ(font.GetGlyphIndex(0x10FFFF), DeviceFontCharacter::kNoGlyph);

    // As edges through a matrix of 12 pixels to the em (twips to quarter pixels): all inside
    // the glyph's place.
    CorePlayer player;
    DisplayList display(&player);
    RFill fill;
    REdge* edges = nullptr;
    GeomMatrix place;
    GeomMatrix::SetScaleFloat(&place, 12.0f / 1024 * 4 / 20, 12.0f / 1024 * 4 / 20);
    place.tx = 400, place.ty = 400;
    ASSERT_TRUE(font.AddGlyphEdges(&player, &display, &fill, font.GetGlyphIndex('A'), place, &edges));
    int32_t count = 0;
    for (REdge* e = edges; e != nullptr; e = e->next, ++count) {
        EXPECT_GE(e->anchor1.x, 400);
        EXPECT_LE(e->anchor1.x, 400 + 12 * 4);
        EXPECT_LE(e->anchor1.y, 400);
        EXPECT_GE(e->anchor1.y, 400 - 12 * 4);
        EXPECT_EQ(e->fill1, &fill);
    }
    EXPECT_GT(count, 4);
    REdge::FreeList(edges);

    // Rendered at 20 pixels to the em: a coverage bitmap about the glyph's size, unhinted and
    // hinted.
    GeomMatrix pixels;
    GeomMatrix::SetScaleFixed(20 << 16, 20 << 16, &pixels);
    for (int32_t hint : {0, 1}) {
        ASSERT_TRUE(font.RenderGlyphForCache(font.GetGlyphIndex('A'), pixels, 0, hint)) << hint;
        const SkelvGlyphBitmap* glyph = font.LastGlyph();
        ASSERT_NE(glyph, nullptr);
        EXPECT_GE(glyph->width, 12);
        EXPECT_LE(glyph->width, 20);
        EXPECT_GE(glyph->height, 12);
        EXPECT_LE(glyph->height, 20);
        int32_t inked = 0;
        for (int32_t i = 0; i < glyph->rowBytes * glyph->height; ++i) inked += glyph->pixels[i] != 0 ? 1 : 0;
        EXPECT_GT(inked, 20);
    }
}

// A point of 1.0 (16.16) is 20 twips; a command cut short is reported and ends the outline; an
// unknown command ends it too; bytes that are no font give no glyphs.
TEST(DeviceFontCharacterTest, OutlineWordsAndBrokenInput) {
    DeviceFontCharacter font(&g_ops, nullptr, 0);
    std::vector<std::string> traces;
    SetPlayerTraceObserver([&](const char* line) { traces.emplace_back(line); });
    struct Case {
        const char* what;
        std::vector<int32_t> words;
        std::vector<int32_t> results;  // segment kinds read before the end
        size_t asserts;
    } cases[] = {
        {"move, line, quadratic", {1, 0x10000, -0x10000, 2, 0, 0, 3, 0x8000, 0, 0x10000, 0x10000}, {1, 0, 0}, 0},
        {"a line cut short", {1, 0, 0, 2, 0x10000}, {1}, 1},
        {"an unknown command", {1, 0, 0, 7, 0, 0, 2, 0, 0}, {1}, 1},
        {"nothing", {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        traces.clear();
        font.SetOutlineWords(c.words.data(), static_cast<int32_t>(c.words.size()));
        std::vector<int32_t> got;
        QuadCurve curve;
        std::vector<SPOINT> ends;
        for (int32_t s = font.NextOutlineSegment(nullptr, &curve); s != DeviceFontCharacter::kEnd;
             s = font.NextOutlineSegment(nullptr, &curve)) {
            got.push_back(s);
            ends.push_back(curve.anchor2);
        }
        EXPECT_EQ(got, c.results);
        EXPECT_EQ(traces.size(), c.asserts);
        if (std::string(c.what) == "move, line, quadratic") {
            EXPECT_EQ(ends[0].x, 20);
            EXPECT_EQ(ends[0].y, -20);
            EXPECT_EQ(ends[2].x, 20);
            EXPECT_EQ(ends[2].y, 20);
        }
    }
    SetPlayerTraceObserver(nullptr);
    const uint8_t junk[] = {0, 1, 0, 0, 0, 9, 9, 9, 9, 9};
    DeviceFontCharacter broken(&g_ops, junk, sizeof junk);
    EXPECT_EQ(broken.GetGlyphIndex('A'), DeviceFontCharacter::kNoGlyph);
    GeomMatrix scale;
    GeomMatrix::SetScaleFixed(1 << 16, 1 << 16, &scale);
    EXPECT_FALSE(broken.OpenGlyphOutline(1, scale));
    EXPECT_FALSE(broken.RenderGlyphForCache(1, scale, 0, 0));
    for (uintptr_t p : {uintptr_t{0}, uintptr_t{1}, uintptr_t{0x7F0012345678}, ~uintptr_t{0}})
        EXPECT_LE(DeviceFontCharacter::KeyOf(reinterpret_cast<const void*>(p)), 0xFFFFFFu);
    EXPECT_NE(DeviceFontCharacter::KeyOf(reinterpret_cast<const void*>(0x1000)),
              DeviceFontCharacter::KeyOf(reinterpret_cast<const void*>(0x1008)));
}

// A movie's text-library font character gets one device font, kept with it and keyed by its
// font; a font of glyph records and a character without a font file get none that reads.
TEST(DeviceFontCharacterTest, MadeOnceForTextLibraryFontCharacters) {
    const std::vector<uint8_t> bytes = FontFile();
    ASSERT_FALSE(bytes.empty());
    SCharacter engine;
    engine.type = SCharacter::kTextEngineFont;
    engine.data = bytes.data();
    engine.dataLength = static_cast<int32_t>(bytes.size());
    DeviceFontCharacter* font = DeviceFontCharacter::Of(&engine, &g_ops);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(DeviceFontCharacter::Of(&engine, &g_ops), font);
    EXPECT_EQ(font->key(), 0u);
    ASSERT_NE(font->GetFont(), nullptr);
    EXPECT_EQ(font->key(), DeviceFontCharacter::KeyOf(font->GetFont()));
    EXPECT_NE(font->GetGlyphIndex('A'), DeviceFontCharacter::kNoGlyph);

    SCharacter glyphs;
    glyphs.type = SCharacter::kFont;
    glyphs.data = bytes.data();
    glyphs.dataLength = static_cast<int32_t>(bytes.size());
    EXPECT_EQ(DeviceFontCharacter::Of(&glyphs, &g_ops), nullptr);
    EXPECT_EQ(DeviceFontCharacter::Of(&engine, nullptr), nullptr);

    SCharacter empty;
    empty.type = SCharacter::kTextEngineFont;
    DeviceFontCharacter* none = DeviceFontCharacter::Of(&empty, &g_ops);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetFont(), nullptr);
    EXPECT_EQ(none->GetGlyphIndex('A'), DeviceFontCharacter::kNoGlyph);
}

}  // namespace
