// FreeType as the peer for unhinted TrueType outlines: the same command stream (moves, lines and
// quadratics in the same order) with the same points, at sizes from 9 to 72 pixels per em.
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

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

std::vector<uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// FreeType's decomposition written as our command words, in 26.6.
std::vector<int32_t> freetypeCommands(FT_Outline* outline) {
    std::vector<int32_t> words;
    FT_Outline_Funcs funcs{};
    funcs.move_to = [](const FT_Vector* to, void* user) {
        auto* w = static_cast<std::vector<int32_t>*>(user);
        w->insert(w->end(), {1, int32_t(to->x), int32_t(to->y)});
        return 0;
    };
    funcs.line_to = [](const FT_Vector* to, void* user) {
        auto* w = static_cast<std::vector<int32_t>*>(user);
        w->insert(w->end(), {2, int32_t(to->x), int32_t(to->y)});
        return 0;
    };
    funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
        auto* w = static_cast<std::vector<int32_t>*>(user);
        w->insert(w->end(), {3, int32_t(c->x), int32_t(c->y), int32_t(to->x), int32_t(to->y)});
        return 0;
    };
    funcs.cubic_to = [](const FT_Vector*, const FT_Vector*, const FT_Vector*, void*) { return 1; };
    FT_Outline_Decompose(outline, &funcs, &words);
    return words;
}

struct OutlineCompare {
    int glyphs = 0, points = 0, inexact = 0;
};

// FreeType emits a contour of one point as a move and a line to the same point; we emit nothing.
std::vector<int32_t> withoutSinglePoints(const std::vector<int32_t>& ft) {
    std::vector<int32_t> out;
    for (size_t i = 0; i < ft.size();) {
        size_t n = ft[i] == 1 || ft[i] == 2 ? 3 : 5;
        bool single = ft[i] == 1 && i + 6 <= ft.size() && ft[i + 3] == 2 && ft[i + 4] == ft[i + 1] &&
                      ft[i + 5] == ft[i + 2] && (i + 6 == ft.size() || ft[i + 6] == 1);
        if (single) {
            i += 6;
            continue;
        }
        out.insert(out.end(), ft.begin() + int64_t(i), ft.begin() + int64_t(i + n));
        i += n;
    }
    return out;
}

// Our stream in 26.6; kinds must match one for one, and points equal FreeType's within the
// tolerance: scaled coordinates that are exactly a negative half of 1/64 pixel round up here and
// away from zero in FreeType, once for the point, once for the origin (phantom point) it is placed
// by and once per level of composition, and midpoints of two off-curve
// points are halves that FreeType truncates. inexact counts the points that differ at all.
void compareStreams(const std::vector<int32_t>& ftAll, const SkelvGlyphOutline& ours, FT_UInt glyph, int ppem,
                    int tolerance, OutlineCompare* stats) {
    std::vector<int32_t> ft = withoutSinglePoints(ftAll);
    std::vector<int32_t> mine(ours.words, ours.words + ours.wordCount);
    // FreeType closes a contour that ends on-curve with a line back to its start; so do we, but a
    // contour that starts at its last point gets no zero-length line from us.
    size_t i = 0, j = 0;
    while (i < ft.size() && j < mine.size()) {
        int32_t kind = ft[i];
        ASSERT_EQ(mine[j], kind) << "glyph " << glyph << " at " << ppem << " ppem, word " << j;
        int n = kind == 1 || kind == 2 ? 2 : 4;
        for (int k = 1; k <= n; ++k) {
            int32_t ourValue = mine[j + size_t(k)] >> 10;
            int32_t diff = std::abs(ourValue - ft[i + size_t(k)]);
            ASSERT_LE(diff, tolerance) << "glyph " << glyph << " at " << ppem << " ppem, word " << j + size_t(k);
            stats->inexact += diff != 0 || (mine[j + size_t(k)] & 0x3FF) != 0;
            ++stats->points;
        }
        i += size_t(n) + 1, j += size_t(n) + 1;
    }
    ASSERT_EQ(i, ft.size()) << "glyph " << glyph << " at " << ppem << ": " << ::testing::PrintToString(ft) << " vs "
                            << ::testing::PrintToString(mine);
    ASSERT_EQ(j, mine.size()) << "glyph " << glyph << " at " << ppem;
}

class UnhintedOutlines : public ::testing::TestWithParam<const char*> {};

TEST_P(UnhintedOutlines, EqualFreeTypes) {
    std::vector<uint8_t> bytes = readFile(GetParam());
    if (bytes.empty()) GTEST_SKIP() << GetParam() << " is not installed";
    FT_Library library;
    FT_Face face;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face), 0);
    CountingHost host;
    SkelvError error = 0;
    SkelvFontStream* stream = SkelvMemoryStream_Create(&host.ops, &error, bytes.data(), bytes.size(), 0, nullptr);
    SkelvFont* font = SkelvFont_Create(&host.ops, &error, stream, 0);
    ASSERT_NE(font, nullptr);
    SkelvScaler* scaler = SkelvScaler_Create(&host.ops, &error, font, &host.ops, 0, 0);
    ASSERT_NE(scaler, nullptr) << std::hex << error;
    EXPECT_EQ(SkelvScaler_GetGlyphCount(scaler), face->num_glyphs);
    SkelvGlyphOutline outline{};
    OutlineCompare stats;
    for (int ppem : {9, 12, 16, 24, 33, 48, 72}) {
        ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem)), 0);
        SkelvTransform t{ppem << 16, 0, 0, ppem << 16, 0, 0};
        for (FT_UInt g = 0; g < FT_UInt(face->num_glyphs); g += 5) {
            ASSERT_EQ(FT_Load_Glyph(face, g, FT_LOAD_NO_RECURSE | FT_LOAD_NO_SCALE), 0);
            bool composite = face->glyph->format == FT_GLYPH_FORMAT_COMPOSITE;
            ASSERT_EQ(FT_Load_Glyph(face, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
            std::vector<int32_t> ft = freetypeCommands(&face->glyph->outline);
            SkelvScaler_GetOutline(scaler, &error, g, &t, &outline);
            ASSERT_EQ(error, 0) << std::hex << error << " glyph " << std::dec << g;
            int tolerance = composite ? 3 : 2;
            compareStreams(ft, outline, g, ppem, tolerance, &stats);
            if (HasFatalFailure()) return;
            ASSERT_EQ(outline.nextY, 0);
            // The advance is the difference of two scaled phantom points; FreeType scales the width.
            ASSERT_LE(std::abs((outline.nextX >> 10) - face->glyph->advance.x), 1) << "glyph " << g << " at " << ppem;
            ++stats.glyphs;
        }
    }
    std::printf("%d glyphs, %d points, %d within 1/64 pixel but not equal\n", stats.glyphs, stats.points,
                stats.inexact);
    host.ops.Free(&host.ops, outline.words);
    SkelvScaler_Destroy(scaler);
    SkelvFont_Destroy(font);
    stream->Destroy(stream);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    EXPECT_EQ(host.live, 0);
}

INSTANTIATE_TEST_SUITE_P(InstalledFonts, UnhintedOutlines,
                         ::testing::Values("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                           "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
                                           "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));

}  // namespace

namespace {

// Coverage against FreeType's grey rendering of the same unhinted outline, on the union of both
// boxes; the peak signal-to-noise ratio over all glyphs of one size.
class GreyCoverage : public ::testing::TestWithParam<const char*> {};

TEST_P(GreyCoverage, IsCloseToFreeTypes) {
    std::vector<uint8_t> bytes = readFile(GetParam());
    if (bytes.empty()) GTEST_SKIP() << GetParam() << " is not installed";
    FT_Library library;
    FT_Face face;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face), 0);
    CountingHost host;
    SkelvError error = 0;
    SkelvFontStream* stream = SkelvMemoryStream_Create(&host.ops, &error, bytes.data(), bytes.size(), 0, nullptr);
    SkelvFont* font = SkelvFont_Create(&host.ops, &error, stream, 0);
    SkelvScaler* scaler = SkelvScaler_Create(&host.ops, &error, font, &host.ops, 1, 0);
    ASSERT_NE(scaler, nullptr) << std::hex << error;
    SkelvGlyphBitmap bitmap{};
    for (int ppem : {9, 12, 16, 24, 48, 72}) {
        ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem)), 0);
        SkelvTransform t{ppem << 16, 0, 0, -(ppem << 16), 0, 0};  // rows grow downwards
        double squared = 0;
        int64_t count = 0;
        for (FT_UInt g = 1; g < FT_UInt(face->num_glyphs); g += 7) {
            ASSERT_EQ(FT_Load_Glyph(face, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
            ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
            const FT_Bitmap& fb = face->glyph->bitmap;
            SkelvScaler_RenderGlyph(scaler, &error, g, &t, &bitmap);
            ASSERT_EQ(error, 0) << std::hex << error;
            int32_t fl = face->glyph->bitmap_left, ft = -face->glyph->bitmap_top;
            int32_t left = std::min(fl, bitmap.left), top = std::min(ft, bitmap.top);
            int32_t right = std::max(fl + int32_t(fb.width), bitmap.left + bitmap.width);
            int32_t bottom = std::max(ft + int32_t(fb.rows), bitmap.top + bitmap.height);
            for (int32_t y = top; y < bottom; ++y) {
                for (int32_t x = left; x < right; ++x) {
                    auto theirs = [&]() -> int {
                        int32_t bx = x - fl, by = y - ft;
                        if (bx < 0 || by < 0 || bx >= int32_t(fb.width) || by >= int32_t(fb.rows)) return 0;
                        return fb.buffer[by * fb.pitch + bx];
                    };
                    auto ours = [&]() -> int {
                        int32_t bx = x - bitmap.left, by = y - bitmap.top;
                        if (bx < 0 || by < 0 || bx >= bitmap.width || by >= bitmap.height) return 0;
                        return bitmap.pixels[by * bitmap.rowBytes + bx];
                    };
                    double d = ours() - theirs();
                    squared += d * d;
                    ++count;
                }
            }
        }
        double psnr = 10 * std::log10(255.0 * 255.0 / (squared / double(count)));
        std::printf("%d ppem: %.1f dB over %lld pixels\n", ppem, psnr, static_cast<long long>(count));
        // Curves are flattened about as finely as FreeType's rasterizer flattens them (quadratics
        // finer than cubics); coarser flattening cost most at the smallest sizes.
        EXPECT_GE(psnr, 35.0) << ppem << " ppem";
    }
    host.ops.Free(&host.ops, bitmap.pixels);
    SkelvScaler_Destroy(scaler);
    SkelvFont_Destroy(font);
    stream->Destroy(stream);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    EXPECT_EQ(host.live, 0);
}

INSTANTIATE_TEST_SUITE_P(InstalledFonts, GreyCoverage,
                         ::testing::Values("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                           "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
                                           "/usr/share/fonts/opentype/freefont/FreeSans.otf",
                                           "/usr/share/fonts/opentype/freefont/FreeSerif.otf",
                                           "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
                                           "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf"));

}  // namespace

namespace {

// CFF outlines: FreeType's unhinted cubics against ours, point for point within 1/64 pixel
// (the scaling of our font matrix rounds through 16.16 em units).
class CompactOutlines : public ::testing::TestWithParam<const char*> {};

std::vector<int32_t> freetypeCubics(FT_Outline* outline) {
    std::vector<int32_t> words;
    FT_Outline_Funcs funcs{};
    funcs.move_to = [](const FT_Vector* to, void* user) {
        static_cast<std::vector<int32_t>*>(user)->insert(static_cast<std::vector<int32_t>*>(user)->end(),
                                                         {1, int32_t(to->x), int32_t(to->y)});
        return 0;
    };
    funcs.line_to = [](const FT_Vector* to, void* user) {
        static_cast<std::vector<int32_t>*>(user)->insert(static_cast<std::vector<int32_t>*>(user)->end(),
                                                         {2, int32_t(to->x), int32_t(to->y)});
        return 0;
    };
    funcs.conic_to = [](const FT_Vector*, const FT_Vector*, void*) { return 1; };
    funcs.cubic_to = [](const FT_Vector* a, const FT_Vector* b, const FT_Vector* to, void* user) {
        static_cast<std::vector<int32_t>*>(user)->insert(
            static_cast<std::vector<int32_t>*>(user)->end(),
            {4, int32_t(a->x), int32_t(a->y), int32_t(b->x), int32_t(b->y), int32_t(to->x), int32_t(to->y)});
        return 0;
    };
    FT_Outline_Decompose(outline, &funcs, &words);
    return words;
}

// The same commands, and points within 1/64 pixel of FreeType's.
void compareCubics(const std::vector<int32_t>& ft, const SkelvGlyphOutline& outline, FT_UInt g, int ppem) {
    std::vector<int32_t> mine(outline.words, outline.words + outline.wordCount);
    ASSERT_EQ(mine.size(), ft.size()) << "glyph " << g << " at " << ppem << ": " << ::testing::PrintToString(ft)
                                      << " vs " << ::testing::PrintToString(mine);
    for (size_t i = 0; i < ft.size();) {
        ASSERT_EQ(mine[i], ft[i]) << "glyph " << g << " word " << i;
        size_t n = ft[i] == 4 ? 6 : 2;
        for (size_t k = 1; k <= n; ++k)
            ASSERT_LE(std::abs((mine[i + k] >> 10) - ft[i + k]), 1)
                << "glyph " << g << " word " << i + k << ::testing::PrintToString(ft) << " vs "
                << ::testing::PrintToString(mine);
        i += n + 1;
    }
}

TEST_P(CompactOutlines, EqualFreeTypes) {
    std::vector<uint8_t> bytes = readFile(GetParam());
    if (bytes.empty()) GTEST_SKIP() << GetParam() << " is not installed";
    FT_Library library;
    FT_Face face;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face), 0);
    CountingHost host;
    SkelvError error = 0;
    SkelvFontStream* stream = SkelvMemoryStream_Create(&host.ops, &error, bytes.data(), bytes.size(), 0, nullptr);
    SkelvFont* font = SkelvFont_Create(&host.ops, &error, stream, 0);
    ASSERT_NE(font, nullptr);
    SkelvScaler* scaler = SkelvScaler_Create(&host.ops, &error, font, &host.ops, 1, 0);
    ASSERT_NE(scaler, nullptr) << std::hex << error;
    EXPECT_EQ(SkelvScaler_GetGlyphCount(scaler), face->num_glyphs);
    SkelvGlyphOutline outline{};
    int glyphs = 0;
    for (int ppem : {9, 16, 33, 72}) {
        ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem)), 0);
        SkelvTransform t{ppem << 16, 0, 0, ppem << 16, 0, 0};
        for (FT_UInt g = 0; g < FT_UInt(face->num_glyphs); g += 5) {
            ASSERT_EQ(FT_Load_Glyph(face, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
            std::vector<int32_t> ft = freetypeCubics(&face->glyph->outline);
            SkelvScaler_GetOutline(scaler, &error, g, &t, &outline);
            ASSERT_EQ(error, 0) << std::hex << error << " glyph " << std::dec << g;
            compareCubics(ft, outline, g, ppem);
            if (HasFatalFailure()) return;
            ASSERT_LE(std::abs((outline.nextX >> 10) - face->glyph->advance.x), 1) << "glyph " << g;
            ++glyphs;
        }
    }
    EXPECT_GT(glyphs, 100);
    host.ops.Free(&host.ops, outline.words);
    SkelvScaler_Destroy(scaler);
    SkelvFont_Destroy(font);
    stream->Destroy(stream);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    EXPECT_EQ(host.live, 0);
}

INSTANTIATE_TEST_SUITE_P(InstalledFonts, CompactOutlines,
                         ::testing::Values("/usr/share/fonts/opentype/freefont/FreeSans.otf",
                                           "/usr/share/fonts/opentype/freefont/FreeSerifBoldItalic.otf"));

}  // namespace

namespace {

TEST(BuiltinFont, OpensHereAndInFreeType) {
    CountingHost host;
    SkelvError error = 0;
    SkelvFontStream* stream = SkelvMemoryStream_CreateBuiltin(&host.ops, &error);
    ASSERT_NE(stream, nullptr);
    SkelvFont* font = SkelvFont_Create(&host.ops, &error, stream, 0);
    ASSERT_NE(font, nullptr) << std::hex << error;
    int32_t a, d, g;
    SkelvFont_GetLineMetrics(font, &a, &d, &g);
    EXPECT_EQ((std::array{a, d, g}), (std::array{678, -322, 200}));
    EXPECT_EQ(SkelvFont_GetGlyph(&error, font, 'A'), 0u);
    EXPECT_EQ(SkelvFont_GetVerticalOrigin(&error, font, 0), 700);
    EXPECT_EQ(SkelvFont_GetCapHeight(font), 615);
    SkelvScaler* scaler = SkelvScaler_Create(&host.ops, &error, font, &host.ops, 1, 0);
    ASSERT_NE(scaler, nullptr) << std::hex << error;
    EXPECT_EQ(SkelvScaler_GetGlyphCount(scaler), 1);
    SkelvGlyphOutline outline{};
    SkelvTransform t{1000 << 16, 0, 0, 1000 << 16, 0, 0};     // one pixel per font unit
    SkelvScaler_GetOutline(scaler, &error, 7, &t, &outline);  // beyond the count: glyph 0
    ASSERT_EQ(error, 0);
    EXPECT_EQ(outline.moveCount, 5);
    // 0.001 is 1073742 / 2^30 in the font matrix, a little more than a thousandth.
    EXPECT_NEAR(outline.nextX, 500 << 16, 16);
    EXPECT_EQ((std::array{outline.xMin, outline.yMin}), (std::array{0, 0}));
    EXPECT_NEAR(outline.xMax, 500 << 16, 16);
    EXPECT_NEAR(outline.yMax, 700 << 16, 16);

    // FreeType reads the same bytes: one glyph whose outline has the same points.
    uint64_t length = 0;
    const uint8_t* bytes = static_cast<SkelvMemoryStream*>(static_cast<void*>(stream))->bytes;
    length = static_cast<SkelvMemoryStream*>(static_cast<void*>(stream))->length;
    EXPECT_EQ(length, 724u);
    FT_Library library;
    FT_Face face;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Memory_Face(library, bytes, FT_Long(length), 0, &face), 0);
    EXPECT_EQ(face->num_glyphs, 1);
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 1000), 0);
    ASSERT_EQ(FT_Load_Glyph(face, 0, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    EXPECT_EQ(face->glyph->outline.n_contours, 5);
    std::vector<int32_t> ft = freetypeCubics(&face->glyph->outline);
    std::vector<int32_t> mine(outline.words, outline.words + outline.wordCount);
    ASSERT_EQ(mine.size(), ft.size());
    for (size_t i = 0; i < ft.size(); ++i)
        if (ft[i] > 4 || (i % 3 != 0)) EXPECT_LE(std::abs((mine[i] >> 10) - ft[i]), 1) << i;
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    host.ops.Free(&host.ops, outline.words);
    SkelvScaler_Destroy(scaler);
    SkelvFont_Destroy(font);
    stream->Destroy(stream);
    EXPECT_EQ(host.live, 0);
}

}  // namespace

namespace {

// Fonts made by fontTools (tests/data/make-synthetic-fonts.py) beside FreeType, every glyph: the
// loaders' composite paths, glyph programs that never end, and charstrings through subroutines.
struct PeerFont {
    std::vector<uint8_t> bytes;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    CountingHost host;
    SkelvError error = 0;
    SkelvFontStream* stream = nullptr;
    SkelvFont* font = nullptr;
    SkelvGlyphOutline outline{};

    explicit PeerFont(const std::string& path) : bytes(readFile(path.c_str())) {
        if (bytes.empty()) return;
        EXPECT_EQ(FT_Init_FreeType(&library), 0);
        FT_UInt version = TT_INTERPRETER_VERSION_35;
        EXPECT_EQ(FT_Property_Set(library, "truetype", "interpreter-version", &version), 0);
        EXPECT_EQ(FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face), 0);
        stream = SkelvMemoryStream_Create(&host.ops, &error, bytes.data(), bytes.size(), 0, nullptr);
        font = SkelvFont_Create(&host.ops, &error, stream, 0);
    }
    ~PeerFont() {
        if (outline.words) host.ops.Free(&host.ops, outline.words);
        SkelvFont_Destroy(font);
        if (stream) stream->Destroy(stream);
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
        EXPECT_EQ(host.live, 0);
    }
    FT_UInt Glyph(const char* name) { return FT_Get_Name_Index(face, name); }
};

constexpr int kSyntheticSizes[] = {9, 12, 16, 24, 33, 48, 72};
using ScalerOf = std::unique_ptr<SkelvScaler, decltype(&SkelvScaler_Destroy)>;

// Unhinted, every glyph as FreeType outlines it unhinted. Hinted in monochrome, glyphs land
// exactly where FreeType's version 35 interpreter puts them, and the two glyph programs that
// never end stop at the interpreter's budgets and leave their glyphs unhinted, with no error.
TEST(SyntheticGlyf, CompositesAndEndlessProgramsEqualFreeTypesOutlines) {
    PeerFont f(dataPath("synthetic-glyf.ttf"));
    ASSERT_NE(f.font, nullptr) << std::hex << f.error;
    for (int32_t hinted : {0, 1}) {
        ScalerOf scaler(SkelvScaler_Create(&f.host.ops, &f.error, f.font, &f.host.ops, 0, hinted), SkelvScaler_Destroy);
        ASSERT_NE(scaler, nullptr) << std::hex << f.error;
        OutlineCompare stats;
        for (int ppem : kSyntheticSizes) {
            ASSERT_EQ(FT_Set_Pixel_Sizes(f.face, 0, FT_UInt(ppem)), 0);
            SkelvTransform t{ppem << 16, 0, 0, ppem << 16, 0, 0};
            for (FT_UInt g = 1; g < FT_UInt(f.face->num_glyphs); ++g) {
                char name[32];
                FT_Get_Glyph_Name(f.face, g, name, sizeof name);
                std::string n = name;
                bool endless = n == "looping" || n == "recursing";
                // Components under a matrix are hinted at the size the matrix gives them, where
                // FreeType hints them at the glyph's size and transforms the result.
                if (hinted && (n == "scaled" || n == "xyscaled" || n == "turned" || n == "nested")) continue;
                bool peerHinted = hinted && !endless;
                ASSERT_EQ(FT_Load_Glyph(f.face, g,
                                        (peerHinted ? FT_LOAD_TARGET_MONO | FT_LOAD_NO_AUTOHINT : FT_LOAD_NO_HINTING) |
                                            FT_LOAD_NO_BITMAP),
                          0)
                    << name;
                std::vector<int32_t> ft = freetypeCommands(&f.face->glyph->outline);
                SkelvScaler_GetOutline(scaler.get(), &f.error, g, &t, &f.outline);
                ASSERT_EQ(f.error, 0) << std::hex << f.error << " " << name;
                SCOPED_TRACE(name);
                compareStreams(ft, f.outline, g, ppem, peerHinted ? 0 : 3, &stats);
                if (HasFatalFailure()) return;
                ASSERT_LE(std::abs((f.outline.nextX >> 10) - f.face->glyph->advance.x), 1) << name << " " << ppem;
                ++stats.glyphs;
            }
        }
        EXPECT_EQ(stats.glyphs, (hinted ? 9 : 13) * int(std::size(kSyntheticSizes)));
    }
}

TEST(SyntheticCff, SubroutinesToTenLevelsEqualFreeTypesOutlinesAndTheEleventhFails) {
    PeerFont f(dataPath("synthetic-cff.otf"));
    ASSERT_NE(f.font, nullptr) << std::hex << f.error;
    ScalerOf scaler(SkelvScaler_Create(&f.host.ops, &f.error, f.font, &f.host.ops, 1, 0), SkelvScaler_Destroy);
    ASSERT_NE(scaler, nullptr) << std::hex << f.error;
    for (int ppem : kSyntheticSizes) {
        ASSERT_EQ(FT_Set_Pixel_Sizes(f.face, 0, FT_UInt(ppem)), 0);
        SkelvTransform t{ppem << 16, 0, 0, ppem << 16, 0, 0};
        for (const char* name : {"local", "global", "nine", "ten"}) {
            ASSERT_EQ(FT_Load_Glyph(f.face, f.Glyph(name), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0) << name;
            std::vector<int32_t> ft = freetypeCubics(&f.face->glyph->outline);
            ASSERT_FALSE(ft.empty()) << name;
            SkelvScaler_GetOutline(scaler.get(), &f.error, f.Glyph(name), &t, &f.outline);
            ASSERT_EQ(f.error, 0) << std::hex << f.error << " " << name;
            SCOPED_TRACE(name);
            compareCubics(ft, f.outline, f.Glyph(name), ppem);
            if (HasFatalFailure()) return;
            EXPECT_LE(std::abs((f.outline.nextX >> 10) - f.face->glyph->advance.x), 1) << name;
        }
        // FreeType nests deeper; here the eleventh level fails the glyph, and the scaler goes on.
        SkelvError e = 0;
        SkelvScaler_GetOutline(scaler.get(), &e, f.Glyph("eleven"), &t, &f.outline);
        EXPECT_EQ(e, 0x31F2C0F) << std::hex << e;
    }
}

}  // namespace
