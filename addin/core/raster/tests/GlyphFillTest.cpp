// Glyph fills: the placement lists, the gray and LCD compositors worked by hand, and glyphs that
// FreeType renders composed by the rasterizer beside cairo's and pixman's masks of the same
// coverage.
#include <cairo.h>
#include <ft2build.h>
#include <gtest/gtest.h>
#include <pixman.h>
#include FT_FREETYPE_H
#include FT_LCD_FILTER_H

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "core/BackgroundThreadPool.h"
#include "core/raster/GlyphFillData.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/RRaster.h"
#include "core/raster/testing/RasterCompare.h"
#include "platform/testing/TraceRecorder.h"

namespace {

// Images by glyph number; a glyph it has no image for fails to render.
class TestRenderer final : public GlyphRenderer {
public:
    struct Stored {
        GlyphImage image;
        std::vector<uint32_t> words;
        std::vector<uint8_t> bytes;
        int32_t left = 0, top = 0;
    };

    void AddGray(uint32_t glyph, int32_t left, int32_t top, int32_t w, int32_t h,
                 const std::vector<uint8_t>& rowsTopFirst) {
        Stored& s = m_images[glyph];
        s.left = left, s.top = top;
        s.bytes.resize(static_cast<size_t>(w * h));
        for (int32_t r = 0; r < h; ++r)
            std::memcpy(&s.bytes[static_cast<size_t>((h - 1 - r) * w)], &rowsTopFirst[static_cast<size_t>(r * w)], w);
        s.image = GlyphImage{static_cast<uint16_t>(w), static_cast<uint16_t>(h), s.bytes.data()};
    }
    void AddLcd(uint32_t glyph, int32_t left, int32_t top, int32_t w, int32_t h,
                const std::vector<uint32_t>& rowsTopFirst) {
        Stored& s = m_images[glyph];
        s.left = left, s.top = top;
        s.words.resize(static_cast<size_t>(w * h));
        for (int32_t r = 0; r < h; ++r)
            for (int32_t x = 0; x < w; ++x)
                s.words[static_cast<size_t>((h - 1 - r) * w + x)] = rowsTopFirst[static_cast<size_t>(r * w + x)];
        s.image = GlyphImage{static_cast<uint16_t>(w), static_cast<uint16_t>(h), s.words.data()};
    }
    const GlyphImage* Image(uint32_t glyph) const { return &m_images.at(glyph).image; }

    void RenderPlacement(GlyphFillData*, GlyphPlacement* p) override {
        renders.fetch_add(1);
        auto it = m_images.find(p->glyph);
        if (it == m_images.end()) return;
        const Stored& s = it->second;
        p->left = s.left, p->right = s.left + s.image.width;
        p->top = s.top, p->bottom = s.top + s.image.height;
        p->image = &s.image;
    }
    void ReleaseImage(const GlyphImage*) override { releases.fetch_add(1); }

    std::atomic<int32_t> renders{0};
    std::atomic<int32_t> releases{0};

private:
    std::map<uint32_t, Stored> m_images;
};

GlyphPlacement Placed(const GlyphImage* image, int32_t left, int32_t top, uint32_t color) {
    GlyphPlacement p;
    p.left = left, p.right = left + (image != nullptr ? image->width : 0);
    p.top = top, p.bottom = top + (image != nullptr ? image->height : 0);
    p.color = color;
    p.image = image;
    p.ready = 1;
    return p;
}

RPixel Px(int b, int g, int r, int a) {
    return RPixel{
        {static_cast<uint16_t>(b), static_cast<uint16_t>(g), static_cast<uint16_t>(r), static_cast<uint16_t>(a)}};
}

// A frozen list's fill on a rasterizer whose current row is row.
struct Composer {
    RRaster raster{nullptr};
    RFill fill;
    explicit Composer(uint8_t type, int32_t row) {
        fill.SetType(type);
        fill.raster = &raster;
        raster.rowY = row;
    }
    GlyphFillData* List() { return fill.GlyphList(); }
    ~Composer() { List()->ReleaseGlyphs(); }
};

TEST(GlyphFillDataTest, ListsGrowRelinkAndKeepOneCopyOfEachSettingsRecord) {
    GlyphFillData list;
    EXPECT_EQ(list.capacity, 32);
    GlyphRenderSettings a, b;
    b.values[0] = 0.75f;
    for (int32_t i = 0; i < 33; ++i) {
        GlyphPlacement p;
        p.top = 100 - i;
        list.AddGlyph(p, i % 2 == 0 ? a : b);
    }
    // The 33rd placement doubled the arrays and relinked the index.
    EXPECT_EQ(list.capacity, 64);
    EXPECT_EQ(list.count, 33);
    for (int32_t i = 0; i < 33; ++i) {
        EXPECT_EQ(list.index[i].placement, list.placements + i);
        EXPECT_EQ(list.index[i].key, 100 - i);
    }
    EXPECT_EQ(list.settingsCount, 2);
    EXPECT_EQ(list.Placement(32)->settingsIndex, 0);
    EXPECT_EQ(list.Placement(31)->settingsIndex, 1);
    // A NaN matches nothing, not even itself.
    GlyphRenderSettings odd;
    odd.size = std::nanf("");
    list.AddGlyph(GlyphPlacement{}, odd);
    list.AddGlyph(GlyphPlacement{}, odd);
    EXPECT_EQ(list.settingsCount, 4);
    EXPECT_GE(list.settingsCapacity, 4);
    // Freezing sorts the index by top; the next placement starts a new list.
    list.Freeze();
    EXPECT_LE(list.index[0].key, list.index[1].key);
    EXPECT_EQ(list.index[0].placement->top, 0);
    list.AddGlyphWithSettings(GlyphPlacement{}, 1);
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.frozen, 0);
    list.ReleaseGlyphs();
}

TEST(GlyphFillDataTest, RowListsFollowBandsRenderOnceAndSkipWhatCannotBeRendered) {
    TestRenderer renderer;
    const std::vector<uint8_t> full(4 * 5, 255);
    renderer.AddGray(1, 0, 0, 4, 5, full);
    renderer.AddGray(2, 10, 10, 4, 5, full);
    renderer.AddGray(3, 20, 10, 4, 5, full);
    GlyphCacheLock lock;
    GlyphFillData list;
    list.renderer = &renderer;
    list.cacheLock = &lock;
    // Placements that still need rendering carry only their glyph and a guess of their rows.
    for (uint32_t glyph : {1u, 2u, 3u, 9u}) {
        GlyphPlacement p;
        p.glyph = glyph;
        p.top = glyph == 1 ? 0 : 10;
        p.bottom = p.top + 5;
        list.AddGlyph(p, GlyphRenderSettings{});
    }
    list.Freeze();

    list.PrepareRow(2);
    ASSERT_EQ(list.rowCount, 1);
    EXPECT_EQ(list.RowList()[0].placement->glyph, 1u);
    EXPECT_EQ(list.RowList()[1].placement, nullptr);
    EXPECT_EQ(list.bandTop, 0);
    EXPECT_EQ(list.bandBottom, 10);
    // Inside the band the list stands.
    list.PrepareRow(4);
    EXPECT_EQ(list.rowCount, 1);

    // Glyph 9 cannot be rendered: it is left out. Glyph 1 finished above the row.
    list.PrepareRow(12);
    ASSERT_EQ(list.rowCount, 2);
    EXPECT_EQ(list.RowList()[0].placement->glyph, 2u);
    EXPECT_EQ(list.RowList()[1].placement->glyph, 3u);
    EXPECT_EQ(list.RowList()[1].key, (20 << 16) + 24);
    EXPECT_EQ(list.bandBottom, GlyphFillData::kNoRow);
    const int32_t rendered = renderer.renders.load();

    // Back up: rebuilt from the first placement; images are not rendered again.
    list.PrepareRow(3);
    ASSERT_EQ(list.rowCount, 1);
    EXPECT_EQ(list.RowList()[0].placement->glyph, 1u);
    list.PrepareRow(13);
    // Only the glyph without an image is tried again.
    EXPECT_EQ(renderer.renders.load(), rendered + 1);

    list.ReleaseGlyphs();
    EXPECT_EQ(renderer.releases.load(), 3);
    EXPECT_EQ(list.placements, nullptr);

    GlyphFillData empty;
    empty.Freeze();
    empty.PrepareRow(0);
    EXPECT_EQ(empty.rowCount, 0);
    EXPECT_EQ(empty.RowList()[0].placement, nullptr);
    empty.ReleaseGlyphs();
}

TEST(GlyphCompositeTest, GammaTablesAndContrastCurves) {
    const uint8_t* d = GlyphGammaDecode();
    const uint8_t* e = GlyphGammaEncode();
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[7], 0);
    EXPECT_EQ(d[255], 255);
    EXPECT_EQ(e[254], 254);
    EXPECT_EQ(e[255], 255);
    // Rounded to nearest from the exact powers.
    for (int i = 0; i < 256; ++i) {
        EXPECT_NEAR(d[i], 255 * std::pow(i / 255.0, 1.8), 0.5) << i;
        EXPECT_NEAR(e[i], 255 * std::pow(i / 255.0, 1 / 1.8), 0.5) << i;
    }
    const int32_t at[6] = {1, 16, 64, 128, 192, 254};
    const uint8_t telling[7][6] = {
        {1, 9, 38, 82, 138, 243},   {1, 10, 42, 90, 149, 247},  {1, 15, 59, 120, 183, 253},  {2, 21, 73, 136, 197, 254},
        {3, 26, 82, 145, 202, 254}, {4, 33, 92, 154, 207, 254}, {7, 42, 103, 162, 212, 254},
    };
    for (int32_t level = 1; level <= 7; ++level) {
        const uint8_t* curve = GlyphContrastCurve(level);
        EXPECT_EQ(curve[0], 0);
        EXPECT_EQ(curve[255], 255);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(curve[at[i]], telling[level - 1][i]) << level << " at " << at[i];
        for (int c = 1; c < 256; ++c) EXPECT_LE(curve[c - 1], curve[c]) << level << " at " << c;
    }
    // blue + 6 green + 3 red against the level bounds.
    struct Level {
        uint32_t color;
        uint8_t level;
    };
    for (const Level& c :
         {Level{0xFF000000, 1}, Level{0xFF0000FE, 1}, Level{0xFF0000FF, 2}, Level{0xFF007F00, 2}, Level{0xFF008000, 3},
          Level{0xFF00D400, 3}, Level{0xFF00D500, 4}, Level{0xFF00FF00, 5}, Level{0xFF2AFF00, 5}, Level{0xFF55FF00, 6},
          Level{0xFF00FFFF, 6}, Level{0xFFAAFF00, 7}, Level{0xFFFFFFFF, 7}})
        EXPECT_EQ(GlyphContrastLevel(c.color), c.level) << std::hex << c.color;
}

// One placement composed over a span of pixels, by hand.
TEST(GlyphCompositeTest, GrayCasesByHand) {
    const uint8_t* d = GlyphGammaDecode();
    const uint8_t* e = GlyphGammaEncode();
    struct Case {
        const char* name;
        uint8_t gamma;
        uint8_t level;
        uint32_t color;
        uint8_t coverage;
        RPixel before;
        RPixel after;
    };
    const uint8_t k = GlyphContrastCurve(7)[128];
    const Case cases[] = {
        // X + ((c (C - X a / 256)) / 256), shifts rounding down.
        {"plain half red over grey", 0, 0, 0x80800000, 255, Px(100, 100, 100, 255), Px(50, 50, 177, 255)},
        {"coverage 0 leaves the pixel", 0, 0, 0xFFFFFFFF, 0, Px(1, 2, 3, 4), Px(1, 2, 3, 4)},
        {"gamma white over opaque black", 1, 7, 0xFFFFFFFF, 255, Px(0, 0, 0, 255), Px(254, 254, 254, 255)},
        {"gamma over transparent", 1, 7, 0xFF0000FF, 128, Px(0, 0, 0, 0), Px((255 * k) >> 8, 0, 0, (255 * k) >> 8)},
        // Opaque destination, translucent colour: the target mixes the lane in first.
        {"gamma half over opaque", 1, 3, 0x80404040, 200, Px(200, 10, 0, 255),
         Px(e[d[200] + (((d[(((200 * 128) >> 8) + 64) & 255] - d[200]) * 200) >> 8)],
            e[d[10] + (((d[(((10 * 128) >> 8) + 64) & 255] - d[10]) * 200) >> 8)],
            e[d[0] + (((d[64] - d[0]) * 200) >> 8)], 255)},
    };
    for (const Case& c : cases) {
        Composer composer(RFill::kGlyphGray, 0);
        const std::vector<uint8_t> pixels = {c.coverage};
        const GlyphImage image{1, 1, pixels.data()};
        GlyphPlacement p = Placed(&image, 3, 0, c.color);
        p.gammaBlend = c.gamma, p.contrastLevel = c.level;
        composer.List()->AddGlyph(p, GlyphRenderSettings{});
        composer.List()->Freeze();
        RPixel span[2] = {c.before, c.before};
        GlyphGrayCompositeSpan(&composer.fill, 2, 4, span);
        EXPECT_EQ(span[0], c.before) << c.name;
        EXPECT_EQ(span[1], c.after) << c.name << ": " << span[1].lane[0] << " " << span[1].lane[1] << " "
                                    << span[1].lane[2] << " " << span[1].lane[3];
        composer.List()->placements[0].image = nullptr;
    }
}

TEST(GlyphCompositeTest, LcdWordsRunsAndCarriedCoverage) {
    const uint8_t* d = GlyphGammaDecode();
    const uint8_t* e = GlyphGammaEncode();
    auto gammaOf = [&](int x, int coverage) {
        return static_cast<uint16_t>(e[d[x] + (((255 - d[x]) * coverage) >> 8)]);
    };
    const RPixel grey = Px(60, 90, 120, 255);
    struct Case {
        const char* name;
        uint8_t gamma;
        uint8_t phase;
        std::vector<uint32_t> words;
        int32_t x0;  // the image starts at x 0; the span covers [x0, x0 + 6)
        std::vector<RPixel> expected;
    };
    const Case cases[] = {
        {"an empty run of four leaves four pixels",
         0,
         0,
         {0x03000000, 0, 0, 0, 0x00FF0000},
         0,
         {grey, grey, grey, grey, Px(60, 90, 255, 255), grey}},
        {"plain coverages per channel", 0, 0, {0x00FF8000}, 0, {Px(60, 173, 255, 255), grey, grey, grey, grey, grey}},
        {"a word of zeros in gamma rewrites through the tables",
         1,
         0,
         {0x00000000},
         0,
         {Px(e[d[60]], e[d[90]], e[d[120]], 255), grey, grey, grey, grey, grey}},
        // Phase 1: red takes the previous pixel's blue coverage; the pixel after the image
        // receives the last column's.
        {"phase 1 carries into the pixel after",
         1,
         1,
         {0x00000000, 0x000000FF},
         0,
         {Px(gammaOf(60, 0), gammaOf(90, 0), gammaOf(120, 0), 255),
          Px(gammaOf(60, 0), gammaOf(90, 0), gammaOf(120, 0), 255), Px(60, 90, gammaOf(120, 255), 255), grey, grey,
          grey}},
        // Starting inside the image, the carry comes from the column left of the first read.
        {"phase 2 carries from the column before the span",
         1,
         2,
         {0x0000FF40, 0x00000000},
         1,
         {Px(gammaOf(60, 0), gammaOf(90, 0x40), gammaOf(120, 0xFF), 255), Px(60, gammaOf(90, 0), gammaOf(120, 0), 255),
          grey, grey, grey, grey}},
    };
    for (const Case& c : cases) {
        Composer composer(RFill::kGlyphLcd, 0);
        const GlyphImage image{static_cast<uint16_t>(c.words.size()), 1, c.words.data()};
        GlyphPlacement p = Placed(&image, 0, 0, 0xFFFFFFFF);
        p.gammaBlend = c.gamma, p.lcdPhase = c.phase;
        composer.List()->AddGlyph(p, GlyphRenderSettings{});
        composer.List()->Freeze();
        std::vector<RPixel> span(6, grey);
        GlyphLcdCompositeSpan(&composer.fill, c.x0, c.x0 + 6, span.data());
        for (size_t i = 0; i < span.size(); ++i)
            EXPECT_EQ(span[i], c.expected[i]) << c.name << " pixel " << i << ": " << span[i].lane[0] << " "
                                              << span[i].lane[1] << " " << span[i].lane[2] << " " << span[i].lane[3];
        composer.List()->placements[0].image = nullptr;
    }
}

// The vector rows give the scalar rows' pixels: lanes at the 16-bit limits (the sums saturate),
// every alpha class, empty runs and odd lengths.
TEST(GlyphCompositeTest, PlainRowKernelsMatchTheScalarRows) {
    struct Case {
        const char* name;
        uint32_t color;
        int32_t n;
        std::vector<uint32_t> words;  // LCD words; the gray row takes their low bytes
    };
    const Case cases[] = {
        {"opaque colour, full and partial coverage",
         0xFF204060,
         5,
         {0x00FFFFFF, 0x00808080, 0, 0x00010203, 0x00FF0000}},
        {"transparent colour", 0x00000000, 3, {0x00FFFFFF, 0x00123456, 0x00FFFFFF}},
        {"half alpha, an empty run in the middle",
         0x80402010,
         6,
         {0x00FFFFFF, 0x02FFFFFF, 7, 7, 0x00FF00FF, 0x000000FF}},
        {"an empty run at the end past n", 0xFFFFFFFF, 3, {0x00FF8040, 0x00FFFFFF, 0x05000000}},
        {"one pixel", 0xC0C0C0C0, 1, {0x00FEFDFC}},
    };
    const int16_t extremes[] = {-32768, -32767, -1, 0, 1, 127, 255, 256, 32512, 32767};
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (const Case& c : cases) {
        for (int round = 0; round < 64; ++round) {
            std::vector<RPixel> before(static_cast<size_t>(c.n) + 1);
            for (RPixel& px : before) {
                for (uint16_t& lane : px.lane) {
                    const uint32_t r = next() >> 8;
                    lane = static_cast<uint16_t>(round < 32 ? extremes[r % 10] : static_cast<int16_t>(r & 0xFFFF));
                }
            }
            std::vector<uint8_t> gray;
            for (uint32_t w : c.words) gray.push_back(static_cast<uint8_t>(round % 3 == 0 ? w : w >> 8));
            std::vector<RPixel> scalar = before, vector = before;
            GlyphLcdPlainRowScalar(c.words.data(), c.n, c.color, scalar.data());
            GlyphLcdPlainRow(c.words.data(), c.n, c.color, vector.data());
            EXPECT_EQ(vector, scalar) << c.name << " (LCD) round " << round;
            scalar = before, vector = before;
            GlyphGrayPlainRowScalar(gray.data(), c.n, c.color, scalar.data());
            GlyphGrayPlainRow(gray.data(), c.n, c.color, vector.data());
            EXPECT_EQ(vector, scalar) << c.name << " (gray) round " << round;
        }
    }
}

TEST(GlyphCompositeTest, SpansOfOneRowResumeAndARestartFromTheLeftFindsEverything) {
    Composer composer(RFill::kGlyphGray, 0);
    const std::vector<uint8_t> pixels = {255, 255};
    const GlyphImage image{2, 1, pixels.data()};
    for (int32_t left : {0, 10, 20, 30})
        composer.List()->AddGlyph(Placed(&image, left, 0, 0xFF0000FF), GlyphRenderSettings{});
    composer.List()->Freeze();
    auto paint = [&](int32_t x0, int32_t x1) {
        std::vector<RPixel> span(static_cast<size_t>(x1 - x0));
        GlyphGrayCompositeSpan(&composer.fill, x0, x1, span.data());
        int32_t blue = 0;
        for (const RPixel& p : span) blue += p.lane[0] > 200 ? 1 : 0;
        return blue;
    };
    EXPECT_EQ(paint(0, 12), 4);
    EXPECT_EQ(paint(12, 25), 2);
    EXPECT_EQ(composer.List()->rowCursor, 2);  // past the two placements that end at or before 12
    EXPECT_EQ(paint(25, 40), 2);
    EXPECT_EQ(paint(0, 40), 8);  // further left: from the first placement
    EXPECT_EQ(paint(0x7FFF, 0x7FFF + 4), 0);
    // The next row has nothing.
    composer.raster.rowY = 1;
    EXPECT_EQ(paint(0, 40), 0);
}

// --- Glyphs that FreeType renders, composed by the rasterizer ------------------------------------

struct FtGlyph {
    int32_t width = 0, height = 0, left = 0, top = 0;
    std::vector<uint8_t> gray;  // rows top first
    std::vector<uint32_t> lcd;  // rows top first, b0 = blue's coverage
};

class FreeTypeFont {
public:
    FreeTypeFont() {
        if (FT_Init_FreeType(&m_library) != 0) return;
        if (FT_New_Face(m_library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &m_face) != 0)
            m_face = nullptr;
        if (m_face != nullptr) FT_Set_Pixel_Sizes(m_face, 0, 22);
        FT_Library_SetLcdFilter(m_library, FT_LCD_FILTER_DEFAULT);
    }
    ~FreeTypeFont() {
        if (m_face != nullptr) FT_Done_Face(m_face);
        if (m_library != nullptr) FT_Done_FreeType(m_library);
    }
    bool Ok() const { return m_face != nullptr; }
    FtGlyph Render(char32_t c, bool lcd) {
        FtGlyph g;
        if (FT_Load_Char(m_face, c, FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING) != 0) return g;
        if (FT_Render_Glyph(m_face->glyph, lcd ? FT_RENDER_MODE_LCD : FT_RENDER_MODE_NORMAL) != 0) return g;
        const FT_Bitmap& b = m_face->glyph->bitmap;
        g.width = static_cast<int32_t>(lcd ? b.width / 3 : b.width);
        g.height = static_cast<int32_t>(b.rows);
        g.left = m_face->glyph->bitmap_left, g.top = -m_face->glyph->bitmap_top;
        for (int32_t y = 0; y < g.height; ++y) {
            const uint8_t* row = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
            for (int32_t x = 0; x < g.width; ++x) {
                if (!lcd) {
                    g.gray.push_back(row[x]);
                } else {
                    // Subpixels left to right are red, green, blue: the low byte is blue's.
                    g.lcd.push_back(uint32_t{row[3 * x + 2]} | uint32_t{row[3 * x + 1]} << 8 |
                                    uint32_t{row[3 * x]} << 16);
                }
            }
        }
        return g;
    }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

constexpr int32_t kW = 160, kH = 48;
constexpr char32_t kText[] = U"Quenth glyphs";

struct Laid {
    std::vector<FtGlyph> glyphs;
    std::vector<int32_t> x;
    int32_t baseline = 32;
};

Laid Lay(FreeTypeFont& font, bool lcd) {
    Laid laid;
    int32_t pen = 4;
    for (const char32_t* c = kText; *c != 0; ++c) {
        laid.glyphs.push_back(font.Render(*c, lcd));
        laid.x.push_back(pen);
        pen += 12;
    }
    return laid;
}

// Paints a rectangle over the canvas under a glyph fill of the laid text: over a gradient-like
// background of rectangles (so that the destination differs pixel by pixel), in bands on threads
// when given. The renderer renders the images lazily.
MemoryCanvas PaintText(const Laid& laid, bool lcd, uint32_t color, int32_t aa, int32_t threads, int32_t* used) {
    MemoryCanvas canvas;
    canvas.Allocate(kW, kH);
    std::unique_ptr<BackgroundThreadPool> pool;
    RRaster raster(nullptr);
    if (threads > 0) {
        SetPhysicalCoreCountForTesting(threads + 1);
        pool = std::make_unique<BackgroundThreadPool>(nullptr);
        raster.threadPool = pool.get();
        raster.bandingWork = 0;
    }
    raster.Attach(&canvas, nullptr, aa);
    raster.ResetEdgeTable();
    const uint8_t background[3] = {40, 90, 200};
    raster.SetBackground(background, false, nullptr, 0);

    auto rect = [aa](REdge* e, RFill* f, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        for (int i = 0; i < 2; ++i) {
            const int32_t x = (i == 0 ? x0 : x1) * aa;
            e[i].anchor1 = {x, y0 * aa}, e[i].anchor2 = {x, y1 * aa}, e[i].control = {x, (y0 + y1) * aa / 2};
            e[i].isLine = 1, e[i].fill1 = f, e[i].rule = REdge::kRuleWinding;
            e[i].dir = static_cast<int8_t>(i == 0 ? 1 : -1);
        }
        e[0].next = &e[1];
    };
    // Stripes of colour below the text.
    constexpr int32_t kStripes = 8;
    RFill stripes[kStripes];
    REdge stripeEdges[kStripes][2];
    for (int32_t i = 0; i < kStripes; ++i) {
        stripes[i].SetColor(static_cast<uint8_t>(30 * i), static_cast<uint8_t>(255 - 25 * i), 128, 255);
        rect(stripeEdges[i], &stripes[i], i * kW / kStripes, 0, (i + 1) * kW / kStripes, kH);
        stripes[i].BuildPaint(&raster);
        raster.AddEdges(stripeEdges[i], &stripes[i], nullptr, nullptr);
    }

    TestRenderer renderer;
    GlyphCacheLock lock;
    RFill text;
    text.SetType(lcd ? RFill::kGlyphLcd : RFill::kGlyphGray);
    GlyphFillData* list = text.GlyphList();
    list->renderer = &renderer;
    list->cacheLock = &lock;
    int32_t placed = 0;
    for (size_t i = 0; i < laid.glyphs.size(); ++i) {
        const FtGlyph& g = laid.glyphs[i];
        if (g.width == 0 || g.height == 0) continue;
        ++placed;
        const int32_t left = laid.x[i] + g.left, top = laid.baseline + g.top;
        if (lcd) {
            renderer.AddLcd(static_cast<uint32_t>(i), left, top, g.width, g.height, g.lcd);
        } else {
            renderer.AddGray(static_cast<uint32_t>(i), left, top, g.width, g.height, g.gray);
        }
        GlyphPlacement p;
        p.glyph = static_cast<uint32_t>(i);
        p.top = top, p.bottom = top + g.height;
        p.left = left, p.right = left + g.width;
        p.color = color;
        list->AddGlyph(p, GlyphRenderSettings{});
    }
    REdge textEdges[2];
    rect(textEdges, &text, 0, 0, kW, kH);
    text.BuildPaint(&raster);
    raster.AddEdges(textEdges, &text, nullptr, nullptr);
    raster.Flush();
    if (used != nullptr) *used = raster.lastPaintThreads;
    if (threads > 0) SetPhysicalCoreCountForTesting(0);
    // Each image rendered once, whatever the threads, and given back with the built state.
    EXPECT_EQ(renderer.renders.load(), placed);
    text.FreeCache();
    EXPECT_EQ(renderer.releases.load(), placed);
    return canvas;
}

// The same stripes, with the coverage as cairo's A8 mask (gray) or pixman's component-alpha mask
// (LCD) under a solid source, composed OVER.
MemoryCanvas PaintReference(const Laid& laid, bool lcd, uint32_t color) {
    MemoryCanvas canvas;
    canvas.Allocate(kW, kH);
    cairo_surface_t* target =
        cairo_image_surface_create_for_data(canvas.Bits(), CAIRO_FORMAT_ARGB32, kW, kH, canvas.RowBytes());
    cairo_t* cr = cairo_create(target);
    for (int32_t i = 0; i < 8; ++i) {
        cairo_set_source_rgb(cr, (30 * i) / 255.0, (255 - 25 * i) / 255.0, 128 / 255.0);
        cairo_rectangle(cr, i * kW / 8, 0, kW / 8, kH);
        cairo_fill(cr);
    }
    cairo_surface_flush(target);
    const double a = (color >> 24) / 255.0;
    for (size_t i = 0; i < laid.glyphs.size(); ++i) {
        const FtGlyph& g = laid.glyphs[i];
        if (g.width == 0 || g.height == 0) continue;
        const int32_t left = laid.x[i] + g.left, top = laid.baseline + g.top;
        if (!lcd) {
            const int32_t stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, g.width);
            std::vector<uint8_t> bytes(static_cast<size_t>(stride * g.height));
            for (int32_t y = 0; y < g.height; ++y) std::memcpy(&bytes[y * stride], &g.gray[y * g.width], g.width);
            cairo_surface_t* mask =
                cairo_image_surface_create_for_data(bytes.data(), CAIRO_FORMAT_A8, g.width, g.height, stride);
            // The colour is premultiplied: back to straight for cairo.
            cairo_set_source_rgba(cr, ((color >> 16) & 255) / 255.0 / a, ((color >> 8) & 255) / 255.0 / a,
                                  (color & 255) / 255.0 / a, a);
            cairo_mask_surface(cr, mask, left, top);
            cairo_surface_destroy(mask);
            cairo_surface_flush(target);
        } else {
            std::vector<uint32_t> words(static_cast<size_t>(g.width * g.height));
            for (size_t k = 0; k < words.size(); ++k) {
                // Component alpha: red, green, blue coverages in their channels.
                const uint32_t w = g.lcd[k];
                words[k] = (w & 0xFF) | (w & 0xFF00) | (w & 0xFF0000) | 0xFF000000u;
            }
            pixman_image_t* mask =
                pixman_image_create_bits(PIXMAN_a8r8g8b8, g.width, g.height, words.data(), g.width * 4);
            pixman_image_set_component_alpha(mask, 1);
            const pixman_color_t solid{
                static_cast<uint16_t>(((color >> 16) & 255) * 257), static_cast<uint16_t>(((color >> 8) & 255) * 257),
                static_cast<uint16_t>((color & 255) * 257), static_cast<uint16_t>((color >> 24) * 257)};
            pixman_image_t* source = pixman_image_create_solid_fill(&solid);
            pixman_image_t* dest = pixman_image_create_bits(
                PIXMAN_a8r8g8b8, kW, kH, reinterpret_cast<uint32_t*>(canvas.Bits()), canvas.RowBytes());
            pixman_image_composite32(PIXMAN_OP_OVER, source, mask, dest, 0, 0, 0, 0, left, top, g.width, g.height);
            pixman_image_unref(dest);
            pixman_image_unref(source);
            pixman_image_unref(mask);
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    return canvas;
}

TEST(GlyphPeerTest, FreeTypeCoverageComposesAsCairoAndPixmanMasksDo) {
    FreeTypeFont font;
    ASSERT_TRUE(font.Ok());
    TraceRecorder trace;
    const MemoryCanvas stripes = PaintReference(Laid{}, false, 0);
    struct Case {
        const char* name;
        bool lcd;
        uint32_t color;
        int32_t aa;
    };
    for (const Case& c : {Case{"gray_black", false, 0xFF000000, 4}, Case{"gray_half_white", false, 0x80808080, 1},
                          Case{"gray_orange", false, 0xFFFF8000, 16}, Case{"lcd_black", true, 0xFF000000, 4},
                          Case{"lcd_half_red", true, 0x80800000, 4}}) {
        const Laid laid = Lay(font, c.lcd);
        const MemoryCanvas ours = PaintText(laid, c.lcd, c.color, c.aa, 0, nullptr);
        const MemoryCanvas reference = PaintReference(laid, c.lcd, c.color);
        const rastertest::Comparison cmp = rastertest::Compare(ours, reference);
        // The compositor's shifts lose at most a level or two against exact division.
        if (cmp.maxDiff > 2) rastertest::WriteImages(std::string("glyphs_") + c.name, ours, reference);
        EXPECT_LE(cmp.maxDiff, 2) << c.name;
        EXPECT_GE(cmp.psnr, 45.0) << c.name;
        // The text is there.
        EXPECT_GT(rastertest::Compare(reference, stripes).maxDiff, 60) << c.name;
    }
    EXPECT_EQ(trace.assertFailures(), 0);
}

TEST(GlyphPeerTest, BandsRenderEachImageOnceAndMatchOneThread) {
    FreeTypeFont font;
    ASSERT_TRUE(font.Ok());
    TraceRecorder trace;
    for (bool lcd : {false, true}) {
        const Laid laid = Lay(font, lcd);
        const MemoryCanvas one = PaintText(laid, lcd, 0xFF102030, 4, 0, nullptr);
        int32_t used = 0;
        const MemoryCanvas banded = PaintText(laid, lcd, 0xFF102030, 4, 4, &used);
        EXPECT_GT(used, 0);
        EXPECT_EQ(std::memcmp(one.Bits(), banded.Bits(), static_cast<size_t>(one.RowBytes()) * kH), 0) << lcd;
    }
    EXPECT_EQ(trace.assertFailures(), 0);
}

}  // namespace
