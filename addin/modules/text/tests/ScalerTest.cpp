// The glyph scaler over a small TrueType font built here: transform limits, glyph ids, outline
// modes, buffer growth and the contour rules of the delivery (off-curve starts, one-point contours).
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvMemoryStream.h"
#include "modules/text/SkelvScaler.h"
#include "modules/text/SkelvTTEngine.h"
#include "modules/text/SkelvTTFragment.h"

#include "TextTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

namespace {

struct Point {
    int32_t x, y;
    bool on;
};

// A simple glyph record from contours of points (16-bit deltas, no repeats).
std::vector<uint8_t> simpleGlyph(const std::vector<std::vector<Point>>& contours) {
    Bytes b;
    int32_t xMin = 32767, yMin = 32767, xMax = -32768, yMax = -32768;
    for (auto& c : contours)
        for (auto& p : c)
            xMin = std::min(xMin, p.x), yMin = std::min(yMin, p.y), xMax = std::max(xMax, p.x),
            yMax = std::max(yMax, p.y);
    b.s16(int16_t(contours.size())).s16(xMin).s16(yMin).s16(xMax).s16(yMax);
    int end = -1;
    for (auto& c : contours) b.u16(uint32_t(end += int(c.size())));
    b.u16(0);
    for (auto& c : contours)
        for (auto& p : c) b.u8(p.on ? 1 : 0);
    int32_t last = 0;
    for (auto& c : contours)
        for (auto& p : c) b.s16(p.x - last), last = p.x;
    last = 0;
    for (auto& c : contours)
        for (auto& p : c) b.s16(p.y - last), last = p.y;
    while (b.size() % 2) b.u8(0);
    return b.data;
}

std::vector<uint8_t> maxpTable(uint32_t glyphs, uint32_t length = 32, uint32_t version = 0x00010000) {
    Bytes b;
    b.u32(version).u16(glyphs).u16(64).u16(8).u16(64).u16(8).u16(2).u16(0).u16(0).u16(0).u16(0).u16(16).u16(0);
    b.u16(4).u16(2);
    b.data.resize(length, 0);
    return b.data;
}

// A maxp of five glyphs with one field changed (1 maxPoints, 2 maxContours, ...).
std::vector<uint8_t> maxpWith(int field, uint32_t value) {
    std::vector<uint8_t> m = maxpTable(5);
    m[4 + 2 * field] = uint8_t(value >> 8), m[5 + 2 * field] = uint8_t(value);
    return m;
}

SfntBuilder glyphFont(const std::vector<std::vector<uint8_t>>& glyphs, uint32_t unitsPerEm, std::vector<uint8_t> maxp);

// Glyphs: 0 a square, 1 empty (space), 2 a circle of four off-curve points, 3 an off-curve start
// with an on-curve end plus a one-point contour, 4 a composite of glyph 0 moved by (100, 0) and
// glyph 2 scaled by a half with its offset scaled too.
SfntBuilder ttFont(uint32_t unitsPerEm = 1000, std::vector<uint8_t> maxp = maxpTable(5)) {
    std::vector<std::vector<uint8_t>> glyphs = {
        simpleGlyph({{{0, 0, true}, {0, 500, true}, {500, 500, true}, {500, 0, true}}}),
        {},
        simpleGlyph({{{0, 250, false}, {250, 500, false}, {500, 250, false}, {250, 0, false}}}),
        simpleGlyph({{{0, 250, false}, {250, 500, true}, {500, 250, false}, {250, 0, true}}, {{900, 900, true}}}),
    };
    Bytes composite;
    composite.s16(-1).s16(0).s16(0).s16(600).s16(500);
    composite.u16(0x0002 | 0x0001 | 0x0020).u16(0).s16(100).s16(0);
    composite.u16(0x0002 | 0x0001 | 0x0008 | 0x0800).u16(2).s16(200).s16(0).s16(0x2000);
    glyphs.push_back(composite.data);
    return glyphFont(glyphs, unitsPerEm, maxp);
}

// A font of the given glyph records with the table set ttFont's glyphs need.
SfntBuilder glyphFont(const std::vector<std::vector<uint8_t>>& glyphs, uint32_t unitsPerEm, std::vector<uint8_t> maxp) {
    Bytes glyf, loca;
    for (auto& g : glyphs) {
        loca.u16(uint32_t(glyf.size() / 2));
        glyf.append(g);
    }
    loca.u16(uint32_t(glyf.size() / 2));
    SfntBuilder b;
    b.tables["head"] = headTable(unitsPerEm, 0, 0, 0);
    b.tables["cmap"] = cmapTable({{3, 1, format4({{'A', 'E', -'A'}})}});
    b.tables["hhea"] = hheaTable(800, -200, 0, uint32_t(glyphs.size()));
    Bytes hmtx;
    for (size_t i = 0; i < glyphs.size(); ++i) hmtx.u16(600 + 10 * uint32_t(i)).s16(0);
    b.tables["hmtx"] = hmtx.data;
    b.tables["maxp"] = maxp;
    b.tables["glyf"] = glyf.data;
    b.tables["loca"] = loca.data;
    return b;
}

struct Fixture {
    CountingHost host;
    std::vector<uint8_t> bytes;
    SkelvError error = 0;
    SkelvFontStream* stream = nullptr;
    SkelvFont* font = nullptr;
    SkelvScaler* scaler = nullptr;
    SkelvGlyphOutline outline{};

    explicit Fixture(SfntBuilder b, int32_t renderMode = 0, bool syntheticBold = false)
        : Fixture(b.font(), renderMode, syntheticBold) {}
    Fixture(std::vector<uint8_t> file, int32_t renderMode, bool syntheticBold) : bytes(std::move(file)) {
        stream = SkelvMemoryStream_Create(&host.ops, &error, bytes.data(), bytes.size(), 0, nullptr);
        SkelvFontRequest bold{nullptr, 0, 1, 0};
        font = syntheticBold ? SkelvFont_CreateWithRequest(&host.ops, &error, stream, 0, &bold)
                             : SkelvFont_Create(&host.ops, &error, stream, 0);
        if (font) scaler = SkelvScaler_Create(&host.ops, &error, font, &host.ops, renderMode, 0);
    }
    ~Fixture() {
        host.ops.Free(&host.ops, outline.words);
        if (scaler) SkelvScaler_Destroy(scaler);
        SkelvFont_Destroy(font);
        if (stream) stream->Destroy(stream);
        EXPECT_EQ(host.live, 0);
    }
    std::vector<int32_t> words() const { return {outline.words, outline.words + outline.wordCount}; }
    // The outline at 10 pixels per em (a 1000-unit font: 1 unit is 1/100 pixel) in whole pixels.
    std::vector<int32_t> pixels(uint32_t glyph, int32_t tx = 0) {
        SkelvTransform t{10 << 16, 0, 0, 10 << 16, tx, 0};
        SkelvScaler_GetOutline(scaler, &error, glyph, &t, &outline);
        std::vector<int32_t> out;
        for (int32_t i = 0; i < outline.wordCount;) {
            int32_t kind = outline.words[i++];
            out.push_back(kind);
            int n = kind == 1 || kind == 2 ? 2 : kind == 3 ? 4 : 6;
            for (int k = 0; k < n; ++k) {
                int64_t v = outline.words[i++];
                out.push_back(int32_t(v * 100 / 65536));
            }
        }
        return out;
    }
};

TEST(SkelvScaler, ContoursAsTheyAreDelivered) {
    Fixture f(ttFont());
    ASSERT_NE(f.scaler, nullptr) << std::hex << f.error;
    EXPECT_EQ(SkelvScaler_GetGlyphCount(f.scaler), 5);
    // A closed square: move, three lines and the closing line; values in 1/100 pixel.
    EXPECT_EQ(f.pixels(0), (std::vector<int32_t>{1, 0, 0, 2, 0, 500, 2, 500, 500, 2, 500, 0, 2, 0, 0}));
    EXPECT_EQ((std::array{f.outline.xMin, f.outline.yMin, f.outline.xMax, f.outline.yMax}),
              (std::array{0, 0, 5 << 16, 5 << 16}));
    EXPECT_EQ(f.outline.nextX, 6 << 16);
    // All off-curve: a move to the midpoint of the first and last points, one quadratic per point
    // ending at the next midpoint, the last ending at the first midpoint.
    EXPECT_EQ(f.pixels(2), (std::vector<int32_t>{1,   125, 125, 3,   0,   250, 125, 375, 3, 250, 500, 375,
                                                 375, 3,   500, 250, 375, 125, 3,   250, 0, 125, 125}));
    // Off-curve start, on-curve end: a move to the last point, which the contour ends on; the
    // one-point contour emits nothing.
    EXPECT_EQ(f.pixels(3), (std::vector<int32_t>{1, 250, 0, 3, 0, 250, 250, 500, 3, 500, 250, 250, 0}));
    EXPECT_EQ(f.error, 0);
}

TEST(SkelvScaler, CompositesPlaceTheirComponents) {
    Fixture f(ttFont());
    ASSERT_NE(f.scaler, nullptr);
    std::vector<int32_t> w = f.pixels(4);
    // The square moved by 100 units (1 pixel), then the circle at half size moved by half of 200.
    EXPECT_EQ(std::vector<int32_t>(w.begin(), w.begin() + 15),
              (std::vector<int32_t>{1, 100, 0, 2, 100, 500, 2, 600, 500, 2, 600, 0, 2, 100, 0}));
    EXPECT_EQ(std::vector<int32_t>(w.begin() + 15, w.begin() + 18), (std::vector<int32_t>{1, 162, 62}));
    EXPECT_EQ(f.outline.moveCount, 2);
    EXPECT_EQ(f.outline.quadCount, 4);
    EXPECT_EQ(f.error, 0);
}

// A composite of count copies of glyph g, each moved by (dx, 0) more than the last.
std::vector<uint8_t> compositeOf(uint32_t g, int count, int32_t dx) {
    Bytes b;
    b.s16(-1).s16(0).s16(0).s16(500).s16(500);
    for (int i = 0; i < count; ++i)
        b.u16(0x0002 | 0x0001 | (i + 1 < count ? 0x0020 : 0)).u16(g).s16(int16_t(dx * i)).s16(0);
    return b.data;
}

TEST(SkelvScaler, CompositesNestAndCountOnlyAsFarAsMaxpAllows) {
    // maxp allows components nested 2 deep and 4 components per composite. Glyph 1 nests the
    // square one level, 2 two levels, 3 three; glyphs 4 and 5 hold 4 and 5 squares.
    std::vector<std::vector<uint8_t>> glyphs = {
        simpleGlyph({{{0, 0, true}, {0, 500, true}, {500, 500, true}, {500, 0, true}}}),
        compositeOf(0, 1, 0),
        compositeOf(1, 1, 0),
        compositeOf(2, 1, 0),
        compositeOf(0, 4, 100),
        compositeOf(0, 5, 100),
    };
    for (int32_t flags : {0, 1}) {
        Fixture f(glyphFont(glyphs, 1000, maxpTable(6)));
        ASSERT_NE(f.scaler, nullptr);
        SkelvScaler_SetRenderFlags(f.scaler, &f.error, flags);
        struct Case {
            uint32_t glyph;
            int32_t error, moves;
        };
        const Case cases[] = {{1, 0, 1}, {2, 0, 1}, {3, 0x01E9340F, 0}, {4, 0, 4}, {5, 0x01E9340F, 0}, {2, 0, 1}};
        for (const auto& c : cases) {
            f.error = 0;
            std::vector<int32_t> w = f.pixels(c.glyph);
            EXPECT_EQ(f.error, c.error) << "glyph " << c.glyph << (flags ? " hinted" : "");
            if (c.error) continue;
            EXPECT_EQ(f.outline.moveCount, c.moves) << "glyph " << c.glyph;
            // The last square lies 100 units right of the one before it.
            EXPECT_EQ(std::vector<int32_t>(w.end() - 15, w.end() - 12),
                      (std::vector<int32_t>{1, 100 * (c.moves - 1), 0}))
                << "glyph " << c.glyph;
        }
    }
}

TEST(SkelvScaler, AGlyphReadsNoMoreComponentsThanTheCapAtAllLevels) {
    // Glyph k uses glyph k-1 twice: 2^k squares from 2^(k+1) - 2 component records. maxp lets
    // components nest 16 deep, so only the cap on the records of one glyph stops the doubling.
    constexpr uint32_t kLevels = 11;
    std::vector<std::vector<uint8_t>> glyphs = {
        simpleGlyph({{{0, 0, true}, {0, 500, true}, {500, 500, true}, {500, 0, true}}})};
    for (uint32_t k = 1; k <= kLevels; ++k) glyphs.push_back(compositeOf(k - 1, 2, 0));
    std::vector<uint8_t> maxp = maxpTable(kLevels + 1);
    const auto field = [&](int f, uint32_t v) { maxp[4 + 2 * f] = uint8_t(v >> 8), maxp[5 + 2 * f] = uint8_t(v); };
    field(3, 4096);  // composite points
    field(4, 1024);  // composite contours
    field(13, 16);   // component depth
    for (int32_t flags : {0, 1}) {
        Fixture f(glyphFont(glyphs, 1000, maxp));
        ASSERT_NE(f.scaler, nullptr);
        SkelvScaler_SetRenderFlags(f.scaler, &f.error, flags);
        for (uint32_t k = 1; k <= kLevels; ++k) {
            SCOPED_TRACE("glyph " + std::to_string(k) + (flags ? " hinted" : ""));
            f.error = 0;
            (void)f.pixels(k);
            const bool withinCap = (int64_t(2) << k) - 2 <= kSkelvTTMaxGlyphComponents;
            EXPECT_EQ(f.error, withinCap ? 0 : 0x01E9340F);
            if (withinCap) EXPECT_EQ(f.outline.moveCount, 1 << k);
        }
    }
    // The font that made 2^16 empty components for a glyph: its deep glyphs fail at the cap.
    std::ifstream in(std::string(SKELV_FONT_CORPUS) + "/font-composite-2x20-empty.ttf", std::ios::binary);
    Fixture hostile(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), 0, false);
    ASSERT_NE(hostile.scaler, nullptr);
    int32_t failed = 0;
    for (uint32_t g = 0; g < SkelvScaler_GetGlyphCount(hostile.scaler); ++g) {
        hostile.error = 0;
        (void)hostile.pixels(g);
        failed += hostile.error != 0;
        EXPECT_TRUE(hostile.error == 0 || hostile.error == 0x01E9340F) << "glyph " << g;
    }
    EXPECT_GT(failed, 0);
}

TEST(SkelvScaler, ACompositeTakesTheFittedAdvanceOfTheComponentGivingItsMetrics) {
    // Glyph 5 is glyph 0 (600 units wide) with its metrics, in a composite 640 units wide. At 15
    // pixels those are 9 and 9.6 pixels; hinted, the composite keeps the component's 9, where its
    // own width would round to 10.
    SfntBuilder b = ttFont(1000, maxpTable(6));
    Bytes glyf{b.tables["glyf"]}, loca;
    Bytes composite;
    composite.s16(-1).s16(0).s16(0).s16(500).s16(500);
    composite.u16(0x0002 | 0x0001 | 0x0200).u16(0).s16(0).s16(0);
    const std::vector<uint8_t>& oldLoca = b.tables["loca"];
    loca.data.assign(oldLoca.begin(), oldLoca.end());
    glyf.append(composite.data);
    loca.u16(uint32_t(glyf.size() / 2));
    b.tables["glyf"] = glyf.data;
    b.tables["loca"] = loca.data;
    b.tables["hhea"] = hheaTable(800, -200, 0, 6);
    Bytes hmtx;
    for (int i = 0; i < 5; ++i) hmtx.u16(600 + 10 * uint32_t(i)).s16(0);
    hmtx.u16(640).s16(0);
    b.tables["hmtx"] = hmtx.data;
    for (int32_t flags : {0, 1}) {
        Fixture f(b);
        ASSERT_NE(f.scaler, nullptr) << std::hex << f.error;
        SkelvScaler_SetRenderFlags(f.scaler, &f.error, flags);
        SkelvTransform t{15 << 16, 0, 0, 15 << 16, 0, 0};
        SkelvScaler_GetOutline(f.scaler, &f.error, 5, &t, &f.outline);
        ASSERT_EQ(f.error, 0) << std::hex << f.error;
        EXPECT_EQ(f.outline.nextX, 9 << 16) << (flags ? "hinted" : "unhinted");
    }
}

TEST(SkelvScaler, EmptyGlyphsAndGlyphIds) {
    Fixture f(ttFont());
    ASSERT_NE(f.scaler, nullptr);
    SkelvTransform t{12 << 16, 0, 0, 12 << 16, 3 << 16, 7 << 16};
    SkelvScaler_GetOutline(f.scaler, &f.error, 1, &t, &f.outline);
    EXPECT_EQ(f.error, 0);
    EXPECT_EQ(f.outline.wordCount, 0);
    EXPECT_EQ((std::array{f.outline.xMin, f.outline.yMin, f.outline.xMax, f.outline.yMax}), (std::array{0, 0, 0, 0}));
    EXPECT_EQ(f.outline.nextX, (3 << 16) + int32_t(610 * 12 * 65536LL / 1000 / 1024 * 1024));
    EXPECT_EQ(f.outline.nextY, 7 << 16);
    SkelvScaler_GetOutline(f.scaler, &f.error, 5, &t, &f.outline);  // the glyph count itself
    EXPECT_EQ(f.error, 0x00913403);
    EXPECT_EQ(f.outline.nextX, t.tx);
    f.error = 0;
    SkelvScaler_GetOutline(f.scaler, &f.error, 4, &t, &f.outline);
    EXPECT_EQ(f.error, 0);
}

TEST(SkelvScaler, TransformLimits) {
    Fixture f(ttFont());
    ASSERT_NE(f.scaler, nullptr);
    struct Case {
        SkelvTransform t;
        int32_t error;
    };
    const Case cases[] = {
        {{0x07D00000, 0, 0, 0x10000, 0, 0}, 0},
        {{0x07D00001, 0, 0, 0x10000, 0, 0}, 0x01203111},
        {{0x10000, 0, 0, -0x07D00001, 0, 0}, 0x01203111},
        {{0x10000, 0, 0, 0x10000, 0x5DC00000, 0}, 0},
        {{0x10000, 0, 0, 0x10000, 0x5DC00001, 0}, 0x01203111},
    };
    for (const auto& c : cases) {
        SkelvError e = 0;
        SkelvScaler_GetOutline(f.scaler, &e, 0, &c.t, &f.outline);
        EXPECT_EQ(e, c.error) << std::hex << c.t.a << " " << c.t.d << " " << c.t.tx;
    }
}

TEST(SkelvScaler, AdvancesBeyondThirtyTwoBitsSaturate) {
    // 16 units per em at 2,000 pixels: glyph 1's 610-unit advance is 76,250 pixels, beyond 16.16;
    // the next origin stays at the largest value instead of wrapping (also a third of it in LCD).
    for (int32_t mode : {0, 1, 2}) {
        Fixture f(ttFont(16), mode);
        ASSERT_NE(f.scaler, nullptr) << std::hex << f.error;
        SkelvScaler_SetRenderFlags(f.scaler, &f.error, mode == 0 ? 1 : 0);
        SkelvTransform t{0x07D00000, 0, 0, 0x07D00000, 1 << 16, 0};
        SkelvScaler_GetOutline(f.scaler, &f.error, 1, &t, &f.outline);
        ASSERT_EQ(f.error, 0) << std::hex << f.error;
        EXPECT_EQ(f.outline.nextX, INT32_MAX) << mode;
        SkelvGlyphBitmap b{};
        SkelvScaler_RenderGlyph(f.scaler, &f.error, 1, &t, &b);
        ASSERT_EQ(f.error, 0) << std::hex << f.error;
        EXPECT_EQ(b.nextX, mode == 2 ? (1 << 16) + (INT32_MAX / 3 + 1) : INT32_MAX) << mode;
        f.host.ops.Free(&f.host.ops, b.pixels);
    }
}

TEST(SkelvScaler, RotationAndMirroring) {
    Fixture f(ttFont());
    ASSERT_NE(f.scaler, nullptr);
    // A quarter turn: x goes to y. The square's corner (500, 0) lands at (0, 5) pixels.
    SkelvTransform quarter{0, 10 << 16, -(10 << 16), 0, 0, 0};
    SkelvScaler_GetOutline(f.scaler, &f.error, 0, &quarter, &f.outline);
    EXPECT_EQ(f.words()[10], 0) << ::testing::PrintToString(f.words());
    EXPECT_EQ(f.words()[11], 5 << 16);
    // y grows downwards: d negated.
    SkelvTransform down{10 << 16, 0, 0, -(10 << 16), 0, 0};
    SkelvScaler_GetOutline(f.scaler, &f.error, 0, &down, &f.outline);
    EXPECT_EQ(f.words()[4], 0);
    EXPECT_EQ(f.words()[5], -(5 << 16));
    EXPECT_EQ(f.outline.yMin, -(5 << 16));
    // A rotation by an angle with 3-4-5 sides keeps lengths.
    SkelvTransform turned{6 << 16, 8 << 16, -(8 << 16), 6 << 16, 0, 0};
    SkelvScaler_GetOutline(f.scaler, &f.error, 0, &turned, &f.outline);
    std::vector<int32_t> w = f.words();
    EXPECT_NEAR(w[7], -(1 << 16), 4);  // (500, 500) goes to (-1, 7) pixels
    EXPECT_NEAR(w[8], 7 << 16, 4);
    EXPECT_EQ(f.error, 0);
}

// A font that asks for whole-pixel sizes is scaled at 11 pixels for 10.5; a turned glyph keeps
// that size, so half a turn gives the upright glyph mirrored through the origin.
TEST(SkelvScaler, AWholePixelFontKeepsItsRoundedSizeWhenTurned) {
    SfntBuilder font = ttFont();
    font.tables["head"] = headTable(1000, 0, 0, 3 | 8);
    Fixture f(font);
    ASSERT_NE(f.scaler, nullptr);
    const int32_t size = 21 << 15;
    SkelvTransform upright{size, 0, 0, size, 0, 0}, half{-size, 0, 0, -size, 0, 0};
    SkelvScaler_GetOutline(f.scaler, &f.error, 0, &upright, &f.outline);
    const std::array box{f.outline.xMin, f.outline.yMin, f.outline.xMax, f.outline.yMax};
    EXPECT_EQ(box[2], 11 << 15);  // 500 units at 11 pixels per em
    SkelvScaler_GetOutline(f.scaler, &f.error, 0, &half, &f.outline);
    EXPECT_NEAR(f.outline.xMin, -box[2], 2);
    EXPECT_NEAR(f.outline.yMin, -box[3], 2);
    EXPECT_EQ(f.error, 0);
}

TEST(SkelvScaler, OutlineModesAndBufferGrowth) {
    Fixture f(ttFont());
    ASSERT_NE(f.scaler, nullptr);
    SkelvTransform t{10 << 16, 0, 0, 10 << 16, 0, 0};
    f.outline.words = static_cast<int32_t*>(f.host.ops.Allocate(&f.host.ops, 4));
    f.outline.capacity = 4;
    SkelvScaler_GetOutline(f.scaler, &f.error, 2, &t, &f.outline);
    EXPECT_EQ(f.outline.wordCount, 3 + 4 * 5);
    EXPECT_EQ(f.outline.capacity, uint64_t(f.outline.wordCount) * 4);  // resized once, exactly

    // A buffer with room is written in place and kept; one whose last free words number fewer
    // than a cubic's seven takes the rest in the overflow and is resized to exactly the glyph.
    const std::vector<int32_t> glyph = f.words();
    struct Room {
        uint64_t words;
        uint64_t capacityAfter;
    };
    for (const Room& room : {Room{1000, 4000}, Room{25, 23 * 4}}) {
        f.host.ops.Free(&f.host.ops, f.outline.words);
        f.outline.words = static_cast<int32_t*>(f.host.ops.Allocate(&f.host.ops, room.words * 4));
        f.outline.capacity = room.words * 4;
        const int32_t* before = f.outline.words;
        SkelvScaler_GetOutline(f.scaler, &f.error, 2, &t, &f.outline);
        EXPECT_EQ(f.words(), glyph) << room.words;
        EXPECT_EQ(f.outline.capacity, room.capacityAfter) << room.words;
        if (room.words == 1000) EXPECT_EQ(f.outline.words, before);
    }

    SkelvScaler_SetOutlineMode(f.scaler, &f.error, 2);
    SkelvScaler_GetOutline(f.scaler, &f.error, 2, &t, &f.outline);
    EXPECT_EQ(f.outline.quadCount, 0);
    EXPECT_EQ(f.outline.cubicCount, 4);
    std::vector<int32_t> w = f.words();
    // The first quadratic (1.25, 1.25) (0, 2.5) (1.25, 3.75) raised: controls a third of the way.
    EXPECT_EQ(w[4], 27307);
    EXPECT_EQ(w[5], 163840 - 27307);
    EXPECT_EQ(w[6], 27307);
    EXPECT_EQ(w[8], 81920);

    SkelvScaler_SetOutlineMode(f.scaler, &f.error, 3);
    SkelvScaler_GetOutline(f.scaler, &f.error, 2, &t, &f.outline);
    EXPECT_EQ(f.outline.quadCount + f.outline.cubicCount, 0);
    EXPECT_GT(f.outline.lineCount, 8);
    w = f.words();
    EXPECT_EQ(w[w.size() - 2], w[1]);  // the last line ends exactly at the start
    EXPECT_EQ(w[w.size() - 1], w[2]);

    SkelvScaler_SetOutlineMode(f.scaler, &f.error, 4);
    EXPECT_EQ(f.error, 0x03613103);
}

TEST(SkelvScaler, CreationChecks) {
    struct Case {
        const char* what;
        SfntBuilder font;
        int32_t renderMode;
        int32_t error;
    };
    SfntBuilder noMaxp = ttFont();
    noMaxp.tables.erase("maxp");
    const Case cases[] = {
        {"render mode 3", ttFont(), 3, 0x034E3103},
        {"maxp of 31 bytes", ttFont(1000, maxpTable(5, 31)), 0, 0x03323407},
        {"maxp of 33 bytes", ttFont(1000, maxpTable(5, 33)), 0, 0x03323407},
        {"maxp version 0.5", ttFont(1000, maxpTable(5, 32, 0x00005000)), 0, 0x03323407},
        {"no maxp", noMaxp, 0, 0x032B3405},
    };
    for (const auto& c : cases) {
        Fixture f(c.font, c.renderMode);
        EXPECT_EQ(f.scaler, nullptr) << c.what;
        EXPECT_EQ(f.error, c.error) << c.what;
    }
    // The first outline sets up the size: a font outside the engine's limits fails there.
    const struct {
        const char* what;
        SfntBuilder font;
        int32_t error;
    } sizes[] = {
        {"unitsPerEm 15", ttFont(15), 0x00CC3407},
        {"unitsPerEm 16", ttFont(16), 0},
        {"unitsPerEm 16384", ttFont(16384), 0},
        {"unitsPerEm 16385", ttFont(16385), 0x00CC3407},
        {"maxPoints 0xFFF8", ttFont(1000, maxpWith(1, 0xFFF8)), 0x00CC3407},
        {"maxPoints 19000", ttFont(1000, maxpWith(1, 19000)), 0},
        {"maxCompositePoints 20000: a work area above 512,000 bytes", ttFont(1000, maxpWith(3, 20000)), 0x00CC3407},
        {"maxContours 0x8000", ttFont(1000, maxpWith(2, 0x8000)), 0x00CC3407},
        {"maxCompositeContours 0x7FFF", ttFont(1000, maxpWith(4, 0x7FFF)), 0},
    };
    for (const auto& c : sizes) {
        Fixture f(c.font);
        ASSERT_NE(f.scaler, nullptr) << c.what;
        SkelvTransform t{10 << 16, 0, 0, 10 << 16, 0, 0};
        for (int attempt = 0; attempt < 2; ++attempt) {  // a failed set-up fails again
            f.error = 0;
            SkelvScaler_GetOutline(f.scaler, &f.error, 0, &t, &f.outline);
            EXPECT_EQ(f.error, c.error) << c.what;
        }
    }
}

TEST(SkelvTTEngine, CallsRefuseMissingBlocksCallbacksAndOutOfOrderSteps) {
    Fixture f(ttFont());
    ASSERT_NE(f.scaler, nullptr);
    SkelvTTState* tt = &f.scaler->tt;
    f.pixels(0);  // the scaler's own set-up fills the input the engine is handed
    ASSERT_EQ(f.error, 0);
    ASSERT_EQ(SkelvTTEngine_StateSize(), 644);
    std::vector<uint64_t> block(644 / 8 + 1);
    SkelvTTEngineInput base = tt->input;
    base.stateBlock = block.data();
    base.glyphId = 0;
    enum Call { kOpen, kTransform, kGlyph, kFit };
    auto call = [&](Call c, SkelvTTEngineInput* in) {
        SkelvTTEngineOutput out{};
        switch (c) {
        case kOpen: return SkelvTTEngine_OpenFont(in, &out);
        case kTransform: return SkelvTTEngine_SetTransform(in, &out, tt);
        case kGlyph: return SkelvTTEngine_SetGlyph(in, &out);
        default: return SkelvTTEngine_GridFit(in, &out, tt, 0);
        }
    };
    struct Case {
        const char* what;
        int steps;  // calls that succeed first, in order
        Call call;
        void (*change)(SkelvTTEngineInput*);
        int32_t code;
    };
    const Case cases[] = {
        {"no state block", 0, kOpen, [](SkelvTTEngineInput* in) { in->stateBlock = nullptr; }, 0x1001},
        {"no state block, fitting", 3, kFit, [](SkelvTTEngineInput* in) { in->stateBlock = nullptr; }, 0x1001},
        {"no get callback", 0, kOpen, [](SkelvTTEngineInput* in) { in->getFragment = nullptr; }, 0x1008},
        {"no release callback", 1, kGlyph, [](SkelvTTEngineInput* in) { in->releaseFragment = nullptr; }, 0x100D},
        {"no glyph area", 1, kTransform, [](SkelvTTEngineInput* in) { in->glyphArea = nullptr; }, 0x1003},
        {"no size area", 2, kGlyph, [](SkelvTTEngineInput* in) { in->sizeArea = nullptr; }, 0x1003},
        {"opening needs no areas", 0, kOpen, [](SkelvTTEngineInput* in) { in->sizeArea = nullptr; }, 0},
        {"transform before opening", 0, kTransform, nullptr, 0x1005},
        {"glyph before transform", 1, kGlyph, nullptr, 0x1005},
        {"fitting before glyph", 2, kFit, nullptr, 0x1005},
        {"glyph count itself", 2, kGlyph, [](SkelvTTEngineInput* in) { in->glyphId = 5; }, 0x100A},
        {"last glyph", 2, kGlyph, [](SkelvTTEngineInput* in) { in->glyphId = 4; }, 0},
        {"the whole sequence", 3, kFit, nullptr, 0},
    };
    const int32_t states[] = {2, 6, 14, 30};
    for (const auto& c : cases) {
        std::fill(block.begin(), block.end(), 0);
        SkelvTTEngineInput in = base;
        for (int i = 0; i < c.steps; ++i) {
            ASSERT_EQ(call(Call(i), &in), 0) << c.what << " step " << i;
            EXPECT_EQ(SkelvTTEngine_State(&in), states[i]) << c.what;
        }
        if (c.change) c.change(&in);
        EXPECT_EQ(call(c.call, &in), c.code) << c.what;
        // A refused call leaves the state as it was.
        in.stateBlock = block.data();
        EXPECT_EQ(SkelvTTEngine_State(&in), c.code ? (c.steps ? states[c.steps - 1] : 0) : states[c.call]) << c.what;
    }
    // The fitted glyph reports its advance: 600 units at 10 pixels per em.
    SkelvTTEngineInput in = base;
    SkelvTTEngineOutput out{};
    std::fill(block.begin(), block.end(), 0);
    ASSERT_EQ(SkelvTTEngine_OpenFont(&in, &out), 0);
    EXPECT_EQ(out.stateSize, 644u);
    EXPECT_GT(out.glyphAreaSize, 0u);
    EXPECT_GT(out.sizeAreaSize, 1024u);
    ASSERT_EQ(SkelvTTEngine_SetTransform(&in, &out, tt), 0);
    ASSERT_EQ(SkelvTTEngine_SetGlyph(&in, &out), 0);
    ASSERT_EQ(SkelvTTEngine_GridFit(&in, &out, tt, 0), 0);
    EXPECT_EQ(out.advanceX, 6 << 16);
    EXPECT_EQ(out.advanceY, 0);
}

TEST(SkelvTTEngine, OpeningChecksUnitsPerEmAndMaxpLimits) {
    const struct {
        const char* what;
        SfntBuilder font;
        int32_t code;
    } cases[] = {
        {"unitsPerEm 15", ttFont(15), 0x140E},
        {"unitsPerEm 16384", ttFont(16384), 0},
        {"maxPoints 0xFFF8", ttFont(1000, maxpWith(1, 0xFFF8)), 0x1400},
        {"maxContours 0x8000", ttFont(1000, maxpWith(2, 0x8000)), 0x1400},
        {"a per-glyph area past 512,000 bytes", ttFont(1000, maxpWith(12, 0xFFFF)), 0x1400},
        {"a hundred component elements", ttFont(1000, maxpWith(12, 100)), 0},
    };
    for (const auto& c : cases) {
        Fixture f(c.font);
        ASSERT_NE(f.scaler, nullptr) << c.what;
        f.pixels(0);  // fills the input (and fails the size set-up where the font is refused)
        std::vector<uint64_t> block(644 / 8 + 1);
        SkelvTTEngineInput in = f.scaler->tt.input;
        in.stateBlock = block.data();
        SkelvTTEngineOutput out{};
        EXPECT_EQ(SkelvTTEngine_OpenFont(&in, &out), c.code) << c.what;
        EXPECT_EQ(SkelvTTEngine_State(&in), c.code ? 0 : 2) << c.what;
    }
}

TEST(SkelvScaler, BitmapsInTheThreeModes) {
    Fixture grey(ttFont(), 1);
    ASSERT_NE(grey.scaler, nullptr);
    SkelvGlyphBitmap b{};
    // The square (5 x 5 pixels at 10 ppem) at a fractional origin, rows growing downwards.
    SkelvTransform t{10 << 16, 0, 0, -(10 << 16), (3 << 16) + 0x8000, 20 << 16};
    SkelvScaler_RenderGlyph(grey.scaler, &grey.error, 0, &t, &b);
    ASSERT_EQ(grey.error, 0);
    EXPECT_EQ((std::array{b.width, b.height, b.left, b.top, b.rowBytes}), (std::array{6, 5, 3, 15, 6}));
    EXPECT_EQ(b.pixels[0], 128);
    EXPECT_EQ(b.pixels[1], 255);
    EXPECT_EQ(b.pixels[5], 128);
    EXPECT_EQ(b.nextX, t.tx + (6 << 16));
    std::vector<uint8_t> first(b.pixels, b.pixels + 30);
    // A whole pixel further: only the position changes.
    t.tx += 7 << 16, t.ty -= 2 << 16;
    SkelvScaler_RenderGlyph(grey.scaler, &grey.error, 0, &t, &b);
    EXPECT_EQ((std::array{b.left, b.top}), (std::array{10, 13}));
    EXPECT_EQ(std::vector<uint8_t>(b.pixels, b.pixels + 30), first);
    SkelvScaler_RenderGlyph(grey.scaler, &grey.error, 1, &t, &b);  // the space
    EXPECT_EQ((std::array{b.width, b.height}), (std::array{0, 0}));
    EXPECT_EQ(grey.error, 0);
    grey.host.ops.Free(&grey.host.ops, b.pixels);

    Fixture lcd(ttFont(), 2);
    SkelvGlyphBitmap l{};
    SkelvTransform u{10 << 16, 0, 0, -(10 << 16), 0x4000, 0};
    SkelvScaler_RenderGlyph(lcd.scaler, &lcd.error, 0, &u, &l);
    ASSERT_EQ(lcd.error, 0);
    EXPECT_EQ(l.rowBytes, 3 * l.width);
    EXPECT_EQ((std::array{l.left, l.width}), (std::array{-1, 7}));
    SkelvScaler_SetRenderFlags(lcd.scaler, &lcd.error, 4);  // unfiltered: the same box
    SkelvScaler_RenderGlyph(lcd.scaler, &lcd.error, 0, &u, &l);
    EXPECT_EQ((std::array{l.left, l.width}), (std::array{-1, 7}));
    lcd.host.ops.Free(&lcd.host.ops, l.pixels);

    // Monochrome: a glyph 9 pixels wide gives 2 bytes a row, the second with one pixel.
    Fixture mono(ttFont(), 0);
    SkelvGlyphBitmap m{};
    SkelvTransform v{18 << 16, 0, 0, -(18 << 16), 0, 0};
    SkelvScaler_RenderGlyph(mono.scaler, &mono.error, 0, &v, &m);
    ASSERT_EQ(mono.error, 0);
    EXPECT_EQ((std::array{m.width, m.rowBytes}), (std::array{9, 2}));
    EXPECT_EQ((std::array{m.pixels[0], m.pixels[1]}), (std::array<uint8_t, 2>{0xFF, 0x80}));
    mono.host.ops.Free(&mono.host.ops, m.pixels);
}

TEST(SkelvScaler, SyntheticBoldWidensStemsAndRaisesTops) {
    SfntBuilder b = ttFont();
    std::vector<uint8_t> bytes = b.font();
    CountingHost host;
    SkelvError error = 0;
    SkelvFontStream* stream = SkelvMemoryStream_Create(&host.ops, &error, bytes.data(), bytes.size(), 0, nullptr);
    SkelvFontRequest bold{nullptr, 0, 1, 0};
    SkelvFont* font = SkelvFont_CreateWithRequest(&host.ops, &error, stream, 0, &bold);
    SkelvScaler* scaler = SkelvScaler_Create(&host.ops, &error, font, &host.ops, 1, 0);
    ASSERT_NE(scaler, nullptr) << std::hex << error;
    SkelvGlyphOutline outline{};
    SkelvTransform t{10 << 16, 0, 0, 10 << 16, 0, 0};
    SkelvScaler_GetOutline(scaler, &error, 0, &t, &outline);
    ASSERT_EQ(error, 0);
    // Half a pixel out on each side (at least half a pixel's worth), 0.1 pixel times two on top.
    EXPECT_EQ((std::array{outline.xMin, outline.yMin, outline.xMax, outline.yMax}),
              (std::array{-(1 << 15), 0, (11 << 16) / 2, 5 * 65536 + 2 * 6554}));
    // The same square drawn the other way round gets the same widening.
    SkelvScaler_GetOutline(scaler, &error, 4, &t, &outline);
    EXPECT_EQ(error, 0);
    EXPECT_LT(outline.xMin, 1 << 16);
    host.ops.Free(&host.ops, outline.words);
    SkelvScaler_Destroy(scaler);
    SkelvFont_Destroy(font);
    stream->Destroy(stream);
    EXPECT_EQ(host.live, 0);
}

// Sets the font's glyf and loca (short offsets) to simple one-contour glyphs, each with its
// instructions, and hhea to their count.
void setProgrammedGlyphs(SfntBuilder& b, const std::vector<std::vector<Point>>& contours,
                         const std::vector<std::vector<uint8_t>>& programs) {
    Bytes glyf, loca;
    for (size_t i = 0; i < contours.size(); ++i) {
        std::vector<uint8_t> g = simpleGlyph({contours[i]});
        g[13] = uint8_t(programs[i].size());  // the instruction length after the one end point
        g.insert(g.begin() + 14, programs[i].begin(), programs[i].end());
        if (g.size() % 2) g.push_back(0);
        loca.u16(uint32_t(glyf.size() / 2));
        glyf.append(g);
    }
    loca.u16(uint32_t(glyf.size() / 2));
    b.tables["glyf"] = glyf.data;
    b.tables["loca"] = loca.data;
    b.tables["hhea"] = hheaTable(800, -200, 0, uint32_t(contours.size()));
}

// Three squares reaching 513 units in x and y, with instructions: 0 rounds point 2 along x
// only, 1 fails (POP of an empty stack), 2 rounds point 2 along x and along y.
SfntBuilder hintedFont() {
    const std::vector<std::vector<uint8_t>> programs = {
        {0x01, 0xB0, 0x02, 0x2F, 0x31}, {0x21}, {0x01, 0xB0, 0x02, 0x2F, 0x31, 0x00, 0xB0, 0x02, 0x2F, 0x30}};
    SfntBuilder b = ttFont(1000, maxpTable(3));
    const std::vector<Point> square = {{0, 0, true}, {0, 513, true}, {513, 513, true}, {513, 0, true}};
    setProgrammedGlyphs(b, {square, square, square}, programs);
    return b;
}

TEST(SkelvTTEngine, ASizeWhoseAreaCannotBeHadFailsItsGlyphAndIsSetUpAgainForTheNext) {
    Fixture f(hintedFont());
    ASSERT_NE(f.scaler, nullptr);
    SkelvScaler_SetRenderFlags(f.scaler, &f.error, 1);
    SkelvTransform t{10 << 16, 0, 0, 10 << 16, 0, 0};
    f.host.failAt = f.host.allocations;  // the per-size area, first thing the set-up allocates
    SkelvScaler_GetOutline(f.scaler, &f.error, 0, &t, &f.outline);
    EXPECT_EQ(f.error, 0x00CC3407);
    f.host.failAt = -1;
    f.error = 0;
    std::vector<int32_t> again = f.pixels(0);
    EXPECT_EQ(f.error, 0);
    Fixture fresh(hintedFont());
    SkelvScaler_SetRenderFlags(fresh.scaler, &fresh.error, 1);
    EXPECT_EQ(again, fresh.pixels(0));  // hinted as if the failure never happened
}

TEST(SkelvTTEngine, FailingFontAndCvtProgramsTurnHintingOffForTheSizeWithoutAnError) {
    // Glyph 2's program rounds its corner to 5 pixels both ways; unhinted it lies at 5.13.
    auto reference = [](int32_t flags) {
        Fixture f(hintedFont());
        SkelvScaler_SetRenderFlags(f.scaler, &f.error, flags);
        return f.pixels(2);
    };
    const std::vector<int32_t> hinted = reference(1), unhinted = reference(0);
    ASSERT_NE(hinted, unhinted);
    const std::vector<uint8_t> pop = {0x21};  // POP of an empty stack
    const struct {
        const char* what;
        const char* table;
        std::vector<uint8_t> program;
        bool fails;
    } cases[] = {
        {"a font program that succeeds", "fpgm", {0xB0, 0x00}, false},
        {"a failing font program", "fpgm", pop, true},
        {"a failing CVT program", "prep", pop, true},
    };
    for (const auto& c : cases) {
        SfntBuilder b = hintedFont();
        b.tables[c.table] = c.program;
        Fixture f(b);
        ASSERT_NE(f.scaler, nullptr) << c.what;
        SkelvScaler_SetRenderFlags(f.scaler, &f.error, 1);
        SkelvTTState* tt = &f.scaler->tt;
        for (int glyph = 0; glyph < 2; ++glyph) {  // the second glyph restores the CVT program's result
            std::vector<int32_t> got = f.pixels(2);
            EXPECT_EQ(f.error, 0) << c.what;
            EXPECT_EQ(got, c.fails ? unhinted : hinted) << c.what << ", glyph " << glyph;
            EXPECT_EQ((tt->runFlags & 0x400) != 0, c.fails) << c.what << ", glyph " << glyph;
        }
        if (std::string(c.table) != "fpgm") continue;
        // The font program runs as the transform is set, before any glyph.
        std::vector<uint64_t> block(644 / 8 + 1);
        SkelvTTEngineInput in = tt->input;
        in.stateBlock = block.data();
        SkelvTTEngineOutput out{};
        ASSERT_EQ(SkelvTTEngine_OpenFont(&in, &out), 0);
        tt->runFlags = 0;
        ASSERT_EQ(SkelvTTEngine_SetTransform(&in, &out, tt), 0) << c.what;
        EXPECT_EQ((tt->runFlags & 0x400) != 0, c.fails) << c.what;
    }
}

// A host that knows the size of every block it handed out.
struct SizedHost {
    SkelvHostOps ops{};
    std::map<const void*, uint64_t> sizes;
    SizedHost() {
        ops.Allocate = [](SkelvHostOps* o, uint64_t size) -> void* {
            void* p = std::malloc(size ? size : 1);
            reinterpret_cast<SizedHost*>(o)->sizes[p] = size;
            return p;
        };
        ops.Reallocate = [](SkelvHostOps* o, void* block, uint64_t size) -> void* {
            auto* self = reinterpret_cast<SizedHost*>(o);
            self->sizes.erase(block);
            void* p = std::realloc(block, size ? size : 1);
            self->sizes[p] = size;
            return p;
        };
        ops.Free = [](SkelvHostOps* o, void* block) {
            reinterpret_cast<SizedHost*>(o)->sizes.erase(block);
            std::free(block);
        };
    }
};

TEST(SkelvTTEngine, TheAreasAreAllocatedAtTheSizesOpeningReportsFromMaxp) {
    struct Areas {
        uint64_t state, glyph, size;
    };
    auto areas = [](std::vector<uint8_t> maxp) {
        SizedHost host;
        std::vector<uint8_t> bytes = ttFont(1000, maxp).font();
        SkelvError error = 0;
        SkelvFontStream* stream = SkelvMemoryStream_Create(&host.ops, &error, bytes.data(), bytes.size(), 0, nullptr);
        SkelvFont* font = SkelvFont_Create(&host.ops, &error, stream, 0);
        SkelvScaler* scaler = SkelvScaler_Create(&host.ops, &error, font, &host.ops, 0, 1);
        EXPECT_NE(scaler, nullptr);
        SkelvGlyphOutline outline{};
        Areas got{};
        for (int32_t ppem : {10, 12}) {  // each size gets areas of its own
            SkelvTransform t{ppem << 16, 0, 0, ppem << 16, 0, 0};
            SkelvScaler_GetOutline(scaler, &error, 4, &t, &outline);
            EXPECT_EQ(error, 0);
            const SkelvTTState& tt = scaler->tt;
            EXPECT_EQ(host.sizes[tt.input.stateBlock], tt.output.stateSize);
            EXPECT_EQ(host.sizes[tt.input.glyphArea], tt.output.glyphAreaSize);
            EXPECT_EQ(host.sizes[tt.input.sizeArea], tt.output.sizeAreaSize);
            got = {tt.output.stateSize, tt.output.glyphAreaSize, tt.output.sizeAreaSize};
        }
        host.ops.Free(&host.ops, outline.words);
        SkelvScaler_Destroy(scaler);
        SkelvFont_Destroy(font);
        stream->Destroy(stream);
        EXPECT_TRUE(host.sizes.empty());
        return got;
    };
    const Areas plain = areas(maxpTable(5));
    EXPECT_EQ(plain.state, 644u);
    EXPECT_GT(plain.size, 1024u);
    // Storage words live in the per-size area, stack entries in the per-glyph one.
    const Areas storage = areas(maxpWith(7, 1000)), stack = areas(maxpWith(10, 1016));
    EXPECT_EQ(storage.glyph, plain.glyph);
    EXPECT_GE(storage.size, plain.size + 4000);
    EXPECT_GE(stack.glyph, plain.glyph + 4000);
    EXPECT_EQ(stack.size, plain.size);
}

TEST(SkelvTTEngine, APerspectiveColumnIsFoldedIntoTheScale) {
    Fixture f(ttFont());
    ASSERT_NE(f.scaler, nullptr);
    f.pixels(0);
    ASSERT_EQ(f.error, 0);
    SkelvTTState* tt = &f.scaler->tt;
    // 1.0 in the column against a translation of 10000 pixels takes 10000 / 2^14 off the diagonal.
    constexpr int32_t kTen = 10 << 16, kFar = 10000 << 16, kFolded = kTen - 40000;
    const struct {
        const char* what;
        int32_t matrix[3][3];
        int32_t plain[2][2];
    } cases[] = {
        {"first column", {{kTen, 0, 1 << 16}, {0, kTen, 0}, {kFar, 0, 1 << 30}}, {{kFolded, 0}, {0, kTen}}},
        {"second column", {{kTen, 0, 0}, {0, kTen, 1 << 16}, {0, kFar, 1 << 30}}, {{kTen, 0}, {0, kFolded}}},
    };
    auto fit = [&](const int32_t(*m)[3]) {
        std::vector<uint64_t> block(644 / 8 + 1);
        SkelvTTEngineInput in = tt->input;
        in.stateBlock = block.data();
        std::memcpy(in.matrix, m, sizeof in.matrix);
        in.glyphId = 0;
        SkelvTTEngineOutput out{};
        EXPECT_EQ(SkelvTTEngine_OpenFont(&in, &out), 0);
        EXPECT_EQ(SkelvTTEngine_SetTransform(&in, &out, tt), 0);
        EXPECT_EQ(SkelvTTEngine_SetGlyph(&in, &out), 0);
        EXPECT_EQ(SkelvTTEngine_GridFit(&in, &out, tt, 0), 0);
        return std::array{out.advanceX, out.verticalAdvanceY};
    };
    const int32_t square[3][3] = {{kTen, 0, 0}, {0, kTen, 0}, {0, 0, 1 << 30}};
    const std::array<int32_t, 2> upright = fit(square);
    for (const auto& c : cases) {
        const int32_t plain[3][3] = {
            {c.plain[0][0], c.plain[0][1], 0}, {c.plain[1][0], c.plain[1][1], 0}, {0, 0, 1 << 30}};
        std::array<int32_t, 2> folded = fit(c.matrix), expected = fit(plain);
        EXPECT_EQ(folded, expected) << c.what;
        EXPECT_NE(folded, upright) << c.what;
    }
}

TEST(SkelvScaler, HintingAsTheRenderFlagsAsk) {
    // Point 2 unhinted lies at 5.125 pixels (328 in 26.6); rounded, at 5.
    constexpr int32_t kUnhinted = 328 << 10, kRounded = 320 << 10;
    struct Case {
        int32_t renderMode, flags;
        uint32_t glyph;
        int32_t xMax, yMax, advance;
    } cases[] = {
        {0, 0, 2, kUnhinted, kUnhinted, 406528},   // no hinting asked
        {0, 1, 0, kRounded, kUnhinted, 6 << 16},   // x alone hints in render mode 0
        {0, 1, 1, kUnhinted, kUnhinted, 399360},   // a failing program draws the glyph unhinted
        {0, 1, 2, kRounded, kRounded, 6 << 16},    // 6.2 pixels hinted to 6
        {1, 1, 0, kUnhinted, kUnhinted, 6 << 16},  // grey: a glyph never hinted along y stays unhinted
        {1, 1, 2, kUnhinted, kRounded, 409600},    // grey: x rounds to 1/16 pixel, the advance to 1/8
    };
    for (const Case& c : cases) {
        Fixture f(hintedFont(), c.renderMode);
        ASSERT_NE(f.scaler, nullptr) << std::hex << f.error;
        SkelvScaler_SetRenderFlags(f.scaler, &f.error, c.flags);
        SkelvTransform t{10 << 16, 0, 0, 10 << 16, 0, 0};
        SkelvScaler_GetOutline(f.scaler, &f.error, c.glyph, &t, &f.outline);
        ASSERT_EQ(f.error, 0) << std::hex << f.error;
        EXPECT_EQ(f.outline.xMax, c.xMax) << "mode " << c.renderMode << " glyph " << c.glyph;
        EXPECT_EQ(f.outline.yMax, c.yMax) << "mode " << c.renderMode << " glyph " << c.glyph;
        EXPECT_EQ(f.outline.nextX, c.advance) << "mode " << c.renderMode << " glyph " << c.glyph;
    }
}

TEST(SkelvScaler, TableFragmentsAreMappedIntoReusedRecords) {
    Fixture f(ttFont());
    ASSERT_NE(f.scaler, nullptr) << std::hex << f.error;
    SkelvScaler* s = f.scaler;
    const std::vector<uint8_t> glyf = ttFont().tables["glyf"];
    auto get = [&](const char* tag, uint64_t offset, uint64_t length) {
        return SkelvScaler_TTGetFragment(SkelvTag(tag[0], tag[1], tag[2], tag[3]), offset, length, s);
    };
    // Tags outside the seven, and tables the font lacks, are refused.
    for (const char* tag : {"head", "hdmx", "prep"}) {
        s->error = 0;
        EXPECT_EQ(get(tag, 0, 2), nullptr) << tag;
        EXPECT_EQ(s->error, 0x1753403) << tag;
    }
    s->error = 0;
    const uint8_t* a = get("glyf", 0, 10);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(std::equal(a, a + 10, glyf.begin()));
    const uint8_t* b = get("glyf", 4, 6);  // a second record while the first is held
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(std::equal(b, b + 6, glyf.begin() + 4));
    // A range the table cannot give whole is no fragment, and no error; its (third) record is
    // free again.
    EXPECT_EQ(get("glyf", glyf.size() - 4, 8), nullptr);
    EXPECT_EQ(s->error, 0);
    int64_t allocations = f.host.allocations;
    SkelvScaler_TTReleaseFragment(a, s);
    EXPECT_NE(get("loca", 0, 4), nullptr);
    EXPECT_NE(get("maxp", 0, 32), nullptr);
    EXPECT_EQ(f.host.allocations, allocations + 0);  // the freed records were reused
    EXPECT_NE(get("glyf", 0, 2), nullptr);
    EXPECT_EQ(f.host.allocations, allocations + 1);  // all three in use: a fourth
    EXPECT_EQ(s->error, 0);
    SkelvScaler_TTReleaseFragment(glyf.data(), s);  // a pointer no record holds
    EXPECT_EQ(s->error, 0x1B23401);
    s->error = 0;
    // Records that cannot be allocated; what stays mapped is unmapped when the scaler goes.
    f.host.failAt = f.host.allocations;
    EXPECT_EQ(get("glyf", 0, 2), nullptr);
    EXPECT_EQ(s->error, 0x1893401);
    SkelvScaler_TTFreeFragments(s);
    s->error = 0;
    f.host.failAt = f.host.allocations;
    EXPECT_EQ(get("glyf", 0, 2), nullptr);
    EXPECT_EQ(s->error, 0x17C3401);
    s->error = 0;
    f.host.failAt = -1;
    EXPECT_NE(get("glyf", 0, 2), nullptr);
    SkelvTransform t{10 << 16, 0, 0, 10 << 16, 0, 0};
    SkelvScaler_GetOutline(s, &f.error, 2, &t, &f.outline);  // glyphs load beside a held fragment
    EXPECT_EQ(f.error, 0) << std::hex << f.error;
    EXPECT_GT(f.outline.wordCount, 0);
}

TEST(SkelvScaler, AGlyphAtAnotherOriginIsTheSameGlyphMovedAndAllocatesNothing) {
    // Hinted: only the origin changed, so nothing is set up again and the fitted points move by
    // the whole pixels of the new origin.
    Fixture f(hintedFont());
    ASSERT_NE(f.scaler, nullptr) << std::hex << f.error;
    SkelvScaler_SetRenderFlags(f.scaler, &f.error, 1);
    SkelvTransform t{10 << 16, 0, 0, 10 << 16, 0, 0};
    SkelvScaler_GetOutline(f.scaler, &f.error, 2, &t, &f.outline);
    ASSERT_EQ(f.error, 0) << std::hex << f.error;
    std::vector<int32_t> first = f.words();
    int64_t allocations = f.host.allocations;
    t.tx = 3 << 16, t.ty = -(2 << 16);
    SkelvScaler_GetOutline(f.scaler, &f.error, 2, &t, &f.outline);
    ASSERT_EQ(f.error, 0) << std::hex << f.error;
    EXPECT_EQ(f.host.allocations, allocations);
    std::vector<int32_t> moved = f.words();
    ASSERT_EQ(moved.size(), first.size());
    for (size_t i = 0; i < first.size();) {
        size_t n = first[i] == 1 || first[i] == 2 ? 2 : 4;
        for (size_t k = 1; k <= n; k += 2)
            EXPECT_EQ((std::array{moved[i + k], moved[i + k + 1]}),
                      (std::array{first[i + k] + (3 << 16), first[i + k + 1] - (2 << 16)}));
        i += n + 1;
    }
}

TEST(SkelvScaler, ScaledComponentsAreHintedAtTheSizeTheirMatrixGivesThem) {
    // Glyph 3 is glyph 2 (a square 513 units high whose program rounds its corner both ways) at half
    // size. At 10 pixels the component is hinted at 5: 2.565 pixels round to 3, which at half size
    // and twice the pixels stay 3 (hinted at 10 and then halved it would be 2.5).
    SfntBuilder b = hintedFont();
    b.tables["maxp"] = maxpTable(4);
    b.tables["hhea"] = hheaTable(800, -200, 0, 4);
    Bytes glyf{b.tables["glyf"]}, loca{b.tables["loca"]};
    Bytes composite;
    composite.s16(-1).s16(0).s16(0).s16(257).s16(257);
    composite.u16(0x0002 | 0x0001 | 0x0008).u16(2).s16(0).s16(0).s16(0x2000);
    glyf.append(composite.data);
    loca.u16(uint32_t(glyf.size() / 2));
    b.tables["glyf"] = glyf.data;
    b.tables["loca"] = loca.data;
    const struct {
        int32_t flags, top;
    } cases[] = {{1, 3 << 16}, {0, 168100}};  // 256.5 units at 10 pixels: 2.565 pixels
    for (const auto& c : cases) {
        Fixture f(b);
        ASSERT_NE(f.scaler, nullptr) << std::hex << f.error;
        SkelvScaler_SetRenderFlags(f.scaler, &f.error, c.flags);
        SkelvTransform t{10 << 16, 0, 0, 10 << 16, 0, 0};
        SkelvScaler_GetOutline(f.scaler, &f.error, 3, &t, &f.outline);
        ASSERT_EQ(f.error, 0) << std::hex << f.error;
        EXPECT_NEAR(f.outline.yMax, c.top, 1 << 10) << (c.flags ? "hinted" : "unhinted");
        EXPECT_NEAR(f.outline.xMax, c.top, 1 << 10) << (c.flags ? "hinted" : "unhinted");
    }
}

TEST(SkelvScaler, GreyCompositesFitTheirOwnMovesBackOntoTheirComponents) {
    // Glyph 3 places glyph 0 (its corner rounds along x) and shifts all its points a pixel right
    // (touching point 0 along y too). In grey the refit takes the shift back onto the placed
    // component; in monochrome it stays, after the component's own 1/8 pixel to the left.
    SfntBuilder b = hintedFont();
    b.tables["maxp"] = maxpTable(4);
    b.tables["hhea"] = hheaTable(800, -200, 0, 4);
    Bytes glyf{b.tables["glyf"]}, loca{b.tables["loca"]};
    const std::vector<uint8_t> program = {0x01, 0xB0, 0x04, 0x17, 0xB4, 0x00, 0x01, 0x02,
                                          0x03, 0x40, 0x38, 0x00, 0xB0, 0x00, 0x2F};
    Bytes composite;
    composite.s16(-1).s16(0).s16(0).s16(513).s16(513);
    composite.u16(0x0002 | 0x0001 | 0x0100).u16(0).s16(0).s16(0);
    composite.u16(uint32_t(program.size())).append(program);
    if (composite.size() % 2) composite.u8(0);
    glyf.append(composite.data);
    loca.u16(uint32_t(glyf.size() / 2));
    b.tables["glyf"] = glyf.data;
    b.tables["loca"] = loca.data;
    const struct { int32_t renderMode, xMin; } cases[] = {{1, 0}, {0, (1 << 16) - (8 << 10)}};
    for (const auto& c : cases) {
        Fixture f(b, c.renderMode);
        ASSERT_NE(f.scaler, nullptr) << std::hex << f.error;
        SkelvScaler_SetRenderFlags(f.scaler, &f.error, 1);
        SkelvTransform t{10 << 16, 0, 0, 10 << 16, 0, 0};
        SkelvScaler_GetOutline(f.scaler, &f.error, 3, &t, &f.outline);
        ASSERT_EQ(f.error, 0) << std::hex << f.error;
        EXPECT_EQ(f.outline.xMin, c.xMin) << "render mode " << c.renderMode;
    }
}

TEST(SkelvScaler, CompositeInstructionsPastTheRecordFailTheGlyph) {
    // Glyph 3 places glyph 0 and announces instructions: a length that fits loads, hinted or not;
    // one running past the record (or no length at all) fails the glyph either way.
    const std::vector<uint8_t> program = {0xB0, 0x00, 0x2F, 0x00};
    const struct {
        const char* what;
        int32_t length;  // -1: the record ends after the component
        int32_t error;
    } cases[] = {{"fits", 4, 0}, {"past the record", 40, 0x01E9340F}, {"no length", -1, 0x01E9340F}};
    for (const auto& c : cases) {
        SfntBuilder b = hintedFont();
        b.tables["maxp"] = maxpTable(4);
        b.tables["hhea"] = hheaTable(800, -200, 0, 4);
        Bytes glyf{b.tables["glyf"]}, loca{b.tables["loca"]};
        Bytes composite;
        composite.s16(-1).s16(0).s16(0).s16(513).s16(513);
        composite.u16(0x0002 | 0x0001 | 0x0100).u16(0).s16(0).s16(0);
        if (c.length >= 0) composite.u16(uint32_t(c.length)).append(program);
        glyf.append(composite.data);
        loca.u16(uint32_t(glyf.size() / 2));
        b.tables["glyf"] = glyf.data;
        b.tables["loca"] = loca.data;
        for (int32_t flags : {0, 1}) {
            Fixture f(b);
            ASSERT_NE(f.scaler, nullptr) << std::hex << f.error;
            SkelvScaler_SetRenderFlags(f.scaler, &f.error, flags);
            SkelvTransform t{10 << 16, 0, 0, 10 << 16, 0, 0};
            SkelvScaler_GetOutline(f.scaler, &f.error, 3, &t, &f.outline);
            EXPECT_EQ(f.error, c.error) << c.what << (flags ? " hinted" : "");
        }
    }
}

TEST(SkelvScaler, HintedGlyphsLandOnWholePixels) {
    // Glyph 2's corner sits on its origin, which is 0.7 pixel right and up. Hinted, the corner
    // follows point 2's rounding 1/8 pixel down (IUP) and the origin moves to a whole pixel.
    constexpr int32_t kFraction = 45875, kWhole = (1 << 16) - (8 << 10);
    struct Case {
        const char* what;
        int32_t renderMode, flags;
        int32_t xMin, yMin;
    } cases[] = {
        {"monochrome hinted: both ways", 0, 1, kWhole, kWhole},
        {"grey hinted: rows only", 1, 1, kFraction, kWhole},
        {"unhinted: both fractions kept", 0, 0, kFraction, kFraction},
        {"grey unhinted", 1, 0, kFraction, kFraction},
    };
    for (const Case& c : cases) {
        Fixture f(hintedFont(), c.renderMode);
        ASSERT_NE(f.scaler, nullptr) << std::hex << f.error;
        SkelvScaler_SetRenderFlags(f.scaler, &f.error, c.flags);
        SkelvTransform t{10 << 16, 0, 0, 10 << 16, kFraction, kFraction};
        SkelvScaler_GetOutline(f.scaler, &f.error, 2, &t, &f.outline);
        ASSERT_EQ(f.error, 0) << std::hex << f.error;
        EXPECT_EQ(f.outline.xMin, c.xMin) << c.what;
        EXPECT_EQ(f.outline.yMin, c.yMin) << c.what;
    }
}

TEST(SkelvScaler, HintedGlyphsKeepWholePixelHeightsUnderSyntheticBold) {
    // 0.1 pixel of bold upwards doubles to 0.2 on top edges: a glyph its own instructions fitted
    // keeps whole pixels (the 0.2 truncates away); one whose program failed is drawn unhinted with it.
    struct Case {
        uint32_t glyph;
        int32_t yMax;
    } cases[] = {{2, 5 << 16}, {1, (328 << 10) + 2 * 6554}};
    for (const Case& c : cases) {
        Fixture f(hintedFont(), 0, true);
        ASSERT_NE(f.scaler, nullptr) << std::hex << f.error;
        SkelvScaler_SetRenderFlags(f.scaler, &f.error, 1);
        SkelvTransform t{10 << 16, 0, 0, 10 << 16, 0, 0};
        SkelvScaler_GetOutline(f.scaler, &f.error, c.glyph, &t, &f.outline);
        EXPECT_EQ(f.error, 0) << std::hex << f.error;
        EXPECT_EQ(f.outline.yMax, c.yMax) << "glyph " << c.glyph;
    }
}

// Two zigzags of eight points 280 units high, with a CVT program that stores the size in
// storage word 0 and glyph programs that raise the top point by that many 1/64 pixels (and touch
// point 0 along y, so that they count as hinting across the rows). Glyph 0 runs 1000 units wide
// (its contours travel 8 em along x), glyph 1 only 100.
SfntBuilder denseFont() {
    const std::vector<uint8_t> program = {0x00, 0xB1, 0x07, 0x00, 0x43, 0x38, 0xB0, 0x00, 0x2E};
    SfntBuilder b = ttFont();
    Bytes maxp;
    maxp.u32(0x00010000).u16(2).u16(64).u16(8).u16(64).u16(8).u16(2).u16(0).u16(4).u16(0).u16(0).u16(16).u16(64);
    maxp.u16(4).u16(2);
    b.tables["maxp"] = maxp.data;
    b.tables["prep"] = {0xB0, 0x00, 0x4B, 0x42};  // storage[0] = MPPEM
    std::vector<std::vector<Point>> zigzags;
    for (int32_t width : {1000, 100}) {
        std::vector<Point> zigzag;
        for (int32_t i = 0; i < 8; ++i) zigzag.push_back({(i % 2) * width, i * 40, true});
        zigzags.push_back(zigzag);
    }
    setProgrammedGlyphs(b, zigzags, {program, program});
    return b;
}

TEST(SkelvScaler, DetailedGlyphsAtSmallGreySizesAreHintedAtTwiceTheScale) {
    // The top point at 8 pixels: 280 units are 143/64 pixel, raised by the size (8/64). From the
    // doubled transform: 287/64 at 16 pixels raised by 16/64, then halved (303/128 pixel); the CVT
    // program ran again for the doubled size, or the raise would be 8/64 at 16 pixels.
    constexpr int32_t kNormal = 151 << 10, kDoubled = 303 << 9;
    struct Case {
        const char* what;
        int32_t renderMode, ppem;
        std::vector<uint32_t> glyphs;
        std::vector<int32_t> yMax;
    } cases[] = {
        {"grey: the wide zigzag is too detailed, the narrow one starts from the normal size again",
         1,
         8,
         {0, 1, 0},
         {kDoubled, kNormal, kDoubled}},
        {"LCD", 2, 8, {0}, {kDoubled}},
        {"monochrome never doubles", 0, 8, {0}, {kNormal}},
        {"above 32 pixels the glyph is not tested", 1, 33, {0}, {624 << 10}},
    };
    for (const Case& c : cases) {
        Fixture f(denseFont(), c.renderMode);
        ASSERT_NE(f.scaler, nullptr) << std::hex << f.error;
        SkelvScaler_SetRenderFlags(f.scaler, &f.error, 1);
        SkelvTransform t{c.ppem << 16, 0, 0, c.ppem << 16, 0, 0};
        for (size_t i = 0; i < c.glyphs.size(); ++i) {
            SkelvScaler_GetOutline(f.scaler, &f.error, c.glyphs[i], &t, &f.outline);
            ASSERT_EQ(f.error, 0) << std::hex << f.error;
            EXPECT_EQ(f.outline.yMax, c.yMax[i]) << c.what << ", glyph " << i;
            // Whatever scale hinted it, the glyph comes out at the size asked for.
            int32_t width = int32_t(int64_t(c.glyphs[i] == 0 ? 1000 : 100) * c.ppem * 65536 / 1000);
            EXPECT_NEAR(f.outline.xMax, width, 1 << 13) << c.what << ", glyph " << i;
        }
    }
}

// Each glyph starts from a clean work area whatever the glyphs before it wrote there: after
// larger glyphs, composites and hinted ones, a glyph's outline and grey bitmap are those a new
// scaler gives it, hinted and not.
TEST(SkelvScaler, AGlyphIsTheSameWhateverGlyphsCameBefore) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    if (file.empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
    auto load = [](Fixture& f, uint32_t glyph, bool bitmap) {
        SkelvTransform t{14 << 16, 0, 0, -(14 << 16), 0, 0};
        std::vector<int32_t> out;
        if (bitmap) {
            SkelvGlyphBitmap b{};
            SkelvScaler_RenderGlyph(f.scaler, &f.error, glyph, &t, &b);
            out = {b.width, b.height, b.left, b.top, b.nextX};
            for (int32_t row = 0; row < b.height; ++row)
                out.insert(out.end(), b.pixels + row * b.rowBytes, b.pixels + row * b.rowBytes + b.width);
            f.host.ops.Free(&f.host.ops, b.pixels);
        } else {
            SkelvScaler_GetOutline(f.scaler, &f.error, glyph, &t, &f.outline);
            out = f.words();
            out.push_back(f.outline.nextX);
        }
        return out;
    };
    for (int32_t renderMode : {0, 1})
        for (int32_t flags : {0, 1}) {
            Fixture shared(file, renderMode, false);
            ASSERT_NE(shared.scaler, nullptr) << std::hex << shared.error;
            SkelvScaler_SetRenderFlags(shared.scaler, &shared.error, flags);
            std::vector<uint32_t> glyphs;
            for (uint32_t g = 0; g < SkelvScaler_GetGlyphCount(shared.scaler); g += 211) glyphs.push_back(g);
            glyphs.insert(glyphs.end(), glyphs.rbegin(), glyphs.rend());
            for (uint32_t g : glyphs)
                for (bool bitmap : {false, true}) {
                    Fixture fresh(file, renderMode, false);
                    SkelvScaler_SetRenderFlags(fresh.scaler, &fresh.error, flags);
                    std::vector<int32_t> expected = load(fresh, g, bitmap);
                    ASSERT_EQ(fresh.error, 0) << std::hex << fresh.error;
                    EXPECT_EQ(load(shared, g, bitmap), expected)
                        << "mode " << renderMode << " flags " << flags << " glyph " << g << (bitmap ? " bitmap" : "");
                    ASSERT_EQ(shared.error, 0) << std::hex << shared.error;
                }
        }
}

}  // namespace
