// FreeType's bytecode interpreter (its version 35, the one without anti-aliasing rules) as the
// peer for hinted TrueType outlines in render mode 0: the same commands, and points that land where
// FreeType's do.
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvMemoryStream.h"
#include "modules/text/SkelvScaler.h"

#include "TextTestSupport.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

std::vector<uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The points of FreeType's outline in 26.6, in contour order, without contours of one point
// (which draw nothing and which our outlines leave out).
std::vector<int32_t> freetypePoints(const FT_Outline& o) {
    std::vector<int32_t> v;
    for (int c = 0, first = 0; c < o.n_contours; first = o.contours[c++] + 1) {
        if (o.contours[c] == first) continue;
        for (int i = first; i <= o.contours[c]; ++i)
            v.insert(v.end(), {int32_t(o.points[i].x), int32_t(o.points[i].y)});
    }
    return v;
}

// Our outline's end points of every segment (moves, lines, quadratic controls and ends) in 26.6.
std::vector<int32_t> ourPoints(const SkelvGlyphOutline& o) {
    std::vector<int32_t> v;
    for (uint32_t i = 0; i < uint32_t(o.wordCount);) {
        int32_t kind = o.words[i];
        int n = kind == 1 || kind == 2 ? 2 : 4;
        for (int k = 1; k <= n; ++k) v.push_back(o.words[i + uint32_t(k)] >> 10);
        i += uint32_t(n) + 1;
    }
    return v;
}

struct Stats {
    int glyphs = 0, points = 0, exact = 0, nearly = 0, withinOne = 0, advances = 0, advancesEqual = 0;
};

class HintedOutlines : public ::testing::TestWithParam<const char*> {};

TEST_P(HintedOutlines, LandWhereFreeTypesDo) {
    std::vector<uint8_t> bytes = readFile(GetParam());
    if (bytes.empty()) GTEST_SKIP() << GetParam() << " is not installed";
    FT_Library library;
    FT_Face face;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_UInt version = TT_INTERPRETER_VERSION_35;
    ASSERT_EQ(FT_Property_Set(library, "truetype", "interpreter-version", &version), 0);
    ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face), 0);
    CountingHost host;
    SkelvError error = 0;
    SkelvFontStream* stream = SkelvMemoryStream_Create(&host.ops, &error, bytes.data(), bytes.size(), 0, nullptr);
    SkelvFont* font = SkelvFont_Create(&host.ops, &error, stream, 0);
    ASSERT_NE(font, nullptr);
    SkelvScaler* scaler = SkelvScaler_Create(&host.ops, &error, font, &host.ops, 0, 1);
    ASSERT_NE(scaler, nullptr) << std::hex << error;
    SkelvGlyphOutline outline{};
    Stats stats;
    for (int ppem : {9, 12, 16, 24, 33}) {
        ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem)), 0);
        SkelvTransform t{ppem << 16, 0, 0, ppem << 16, 0, 0};
        for (FT_UInt g = 1; g < FT_UInt(face->num_glyphs); g += 3) {
            ASSERT_EQ(FT_Load_Glyph(face, g, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT), 0);
            std::vector<int32_t> ft = freetypePoints(face->glyph->outline);
            SkelvScaler_GetOutline(scaler, &error, g, &t, &outline);
            ASSERT_EQ(error, 0) << std::hex << error << " glyph " << std::dec << g;
            std::vector<int32_t> mine = ourPoints(outline);
            ++stats.glyphs;
            ++stats.advances;
            stats.advancesEqual += (outline.nextX >> 10) == face->glyph->advance.x;
            // Every FreeType point must appear among ours (ours add implied midpoints).
            for (size_t i = 0; i < ft.size(); i += 2) {
                int best = 1 << 30;
                for (size_t j = 0; j + 1 < mine.size(); j += 2)
                    best = std::min(best, std::max(std::abs(mine[j] - ft[i]), std::abs(mine[j + 1] - ft[i + 1])));
                ++stats.points;
                stats.exact += best == 0;
                stats.nearly += best <= 2;
                stats.withinOne += best <= 64;
            }
        }
    }
    std::printf("%d glyphs, %d points: %.2f%% equal, %.2f%% within 2/64, %.2f%% within a pixel; %d of %d advances "
                "equal\n",
                stats.glyphs, stats.points, 100.0 * stats.exact / stats.points, 100.0 * stats.nearly / stats.points,
                100.0 * stats.withinOne / stats.points, stats.advancesEqual, stats.advances);
    // The interpreters round original distances differently (ours scales each one into 26.6
    // before the ratio IP takes; FreeType keeps font units), which moves interpolated points by
    // 1/64 pixel and can tip a later rounding by a pixel. Composite glyphs agree less (about 95%
    // of their points, 97% of their advances): how their own instructions see the placed
    // components differs between the two engines.
    EXPECT_GE(stats.exact, stats.points * 94 / 100);
    EXPECT_GE(stats.nearly, stats.points * 995 / 1000);
    EXPECT_GE(stats.withinOne, stats.points * 999 / 1000);
    EXPECT_GE(stats.advancesEqual, stats.advances * 96 / 100);
    host.ops.Free(&host.ops, outline.words);
    SkelvScaler_Destroy(scaler);
    SkelvFont_Destroy(font);
    stream->Destroy(stream);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    EXPECT_EQ(host.live, 0);
}

INSTANTIATE_TEST_SUITE_P(InstalledFonts, HintedOutlines,
                         ::testing::Values("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                           "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
                                           "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));

}  // namespace
