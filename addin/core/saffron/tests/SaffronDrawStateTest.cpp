// Glyph layout of a text object's draw state: positions snapped so images are shared, sizes and
// grid fitting, bounds; glyphs painted through the rasterizer.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <cmath>

#include "core/raster/GlyphFillData.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/RRaster.h"
#include "core/saffron/SaffronDrawState.h"
#include "core/saffron/SaffronShapeFont.h"
#include "core/saffron/testing/FontOutlines.h"
#include "core/saffron/testing/ShapeFontWriter.h"
#include "platform/testing/TraceRecorder.h"

namespace {

constexpr int32_t kW = 200, kH = 60;

struct Scene {
    explicit Scene(int movieVersion = 10) : fill(context, lock, 10, movieVersion) {}
    SaffronContext context;
    GlyphCacheLock lock;
    SaffronGlyphFill fill;
};

SaffronFontSource Source(FontOutlines& font, bool cff) {
    SaffronFontSource s;
    s.digest = 99;
    s.emKey = cff ? 1024 : 0;
    s.cff = cff;
    s.name = "DejaVu Sans";
    s.outline = [&font](uint32_t code, SaffronGlyphOutline* outline) { return font.Load(code, outline); };
    return s;
}

// Paints the fill and counts the distinct images it held.
size_t PaintAndCountImages(Scene& scene, RFill& text) {
    MemoryCanvas canvas;
    canvas.Allocate(kW, kH);
    RRaster raster(nullptr);
    raster.Attach(&canvas, nullptr, 1);
    raster.ResetEdgeTable();
    const uint8_t white[3] = {255, 255, 255};
    raster.SetBackground(white, false, nullptr, 0);
    REdge edges[2];
    for (int i = 0; i < 2; ++i) {
        const int32_t x = i == 0 ? 0 : kW;
        edges[i].anchor1 = {x, 0}, edges[i].anchor2 = {x, kH}, edges[i].control = {x, kH / 2};
        edges[i].isLine = 1, edges[i].fill1 = &text, edges[i].rule = REdge::kRuleWinding;
        edges[i].dir = static_cast<int8_t>(i == 0 ? 1 : -1);
    }
    edges[0].next = &edges[1];
    text.BuildPaint(&raster);
    raster.AddEdges(edges, &text, nullptr, nullptr);
    raster.Flush();
    scene.lock.Lock();
    const size_t held = scene.fill.heldImages();
    scene.lock.Unlock();
    text.FreeCache();
    return held;
}

TEST(SaffronDrawState, PositionsSnapSoEqualFractionsShareAnImage) {
    FontOutlines font(kDejaVuSans);
    ASSERT_TRUE(font.ok());
    TraceRecorder trace;
    TextLineGlyphRenderer renderer;
    renderer.antiAliasType = TextLineGlyphRenderer::kAdvanced;
    renderer.gridFitType = TextLineGlyphRenderer::kNone;
    // x in twips: 10.3 and 25.3 px both snap to a quarter of .25; 25.45 snaps to .5.
    const struct {
        int32_t second;
        size_t images;
    } cases[] = {{506, 1}, {509, 2}};
    for (const auto& c : cases) {
        Scene scene;
        SaffronFontSource source = Source(font, true);
        SaffronDrawState state(scene.context, scene.fill, SaffronMatrix{}, 1, renderer, 10);
        RFill text;
        EXPECT_EQ(state.GetGlyphFill(text, true), 0);
        EXPECT_EQ(text.type, RFill::kGlyphGray);
        ASSERT_TRUE(state.DrawGlyph(source, text.GlyphList(), 'e', 0xFF000000, 320, 206, 800, false));
        ASSERT_TRUE(state.DrawGlyph(source, text.GlyphList(), 'e', 0xFF000000, 320, c.second, 800, false));
        EXPECT_EQ(text.GlyphList()->count, 2);
        EXPECT_EQ(PaintAndCountImages(scene, text), c.images) << c.second;
    }
    EXPECT_EQ(trace.assertFailures(), 0);
}

TEST(SaffronDrawState, RotationSizeAndGridFit) {
    FontOutlines font(kDejaVuSans);
    ASSERT_TRUE(font.ok());
    TextLineGlyphRenderer renderer;
    renderer.antiAliasType = TextLineGlyphRenderer::kAdvanced;
    renderer.gridFitType = TextLineGlyphRenderer::kNone;
    SaffronFontSource source = Source(font, false);
    // Rotations of the twips-to-pixels matrix: 30 degrees keeps the exact position, 90 snaps it.
    for (double degrees : {30.0, 90.0}) {
        Scene scene;
        const double r = degrees * M_PI / 180.0, s = 65536.0 / 20.0;
        SaffronMatrix m;
        m.a = static_cast<int32_t>(std::lround(std::cos(r) * s));
        m.b = static_cast<int32_t>(std::lround(-std::sin(r) * s));
        m.c = static_cast<int32_t>(std::lround(std::sin(r) * s));
        m.d = static_cast<int32_t>(std::lround(std::cos(r) * s));
        m.tx = 100, m.ty = 30;
        SaffronDrawState state(scene.context, scene.fill, m, 1, renderer, 10);
        RFill text;
        state.GetGlyphFill(text, false);
        EXPECT_EQ(text.type, RFill::kGlyphGray) << "rotated text is grey";
        ASSERT_TRUE(state.DrawGlyph(source, text.GlyphList(), 'H', 0xFF000000, 400, 113, 7, false));
        const SaffronGlyphPlacement* p = scene.fill.Recorded(0);
        ASSERT_NE(p, nullptr);
        const float exactX = state.a * 113 + state.c * 7 + 100;
        if (degrees == 30.0) {
            EXPECT_FLOAT_EQ(p->x, exactX);
        } else {
            EXPECT_FLOAT_EQ(p->x * 4, std::round(p->x * 4));
            EXPECT_NE(p->x, exactX);
        }
        EXPECT_EQ(p->size, 80);  // 20 px in quarters
        text.FreeCache();
    }
    // Han glyphs fitted to pixels in a version 10 movie are hinted from their outlines; with
    // subpixel fitting, or in an older movie, they are not; Latin glyphs never are.
    struct Case {
        int32_t gridFit;
        int movieVersion;
        uint16_t code;
        uint8_t expected;
    };
    for (const Case& c : {Case{1, 10, 0x6C34, 3}, Case{2, 10, 0x6C34, 2}, Case{1, 9, 0x6C34, 1}, Case{1, 10, 'H', 1},
                          Case{1, 10, 0x3042, 3}}) {
        Scene scene(c.movieVersion);
        TextLineGlyphRenderer fitted = renderer;
        fitted.gridFitType = c.gridFit;
        SaffronFontSource han = Source(font, false);
        // Any outline serves: only the recorded fitting is looked at.
        han.outline = [&font](uint32_t, SaffronGlyphOutline* outline) { return font.Load('H', outline); };
        SaffronDrawState state(scene.context, scene.fill, SaffronMatrix{}, 1, fitted, c.movieVersion);
        RFill text;
        state.GetGlyphFill(text, false);
        ASSERT_TRUE(state.DrawGlyph(han, text.GlyphList(), c.code, 0xFF000000, 300, 100, 600, false));
        EXPECT_EQ(scene.fill.Recorded(0)->gridFit, c.expected) << c.code << " fit " << c.gridFit;
        text.FreeCache();
    }
}

TEST(SaffronDrawState, OversizedAndEmptyGlyphsAreSkippedAndBoundsGrow) {
    FontOutlines font(kDejaVuSans);
    ASSERT_TRUE(font.ok());
    TraceRecorder trace;
    TextLineGlyphRenderer renderer;
    Scene scene;
    SaffronFontSource source = Source(font, false);
    SaffronDrawState state(scene.context, scene.fill, SaffronMatrix{}, 1, renderer, 10);
    RFill text;
    state.GetGlyphFill(text, false);
    EXPECT_FALSE(state.DrawGlyph(source, text.GlyphList(), 'H', 0xFF000000, 1100 * 20, 100, 22000, false));
    EXPECT_FALSE(state.DrawGlyph(source, text.GlyphList(), ' ', 0xFF000000, 400, 100, 600, false));
    EXPECT_TRUE(state.DrawGlyph(source, text.GlyphList(), 'H', 0xFF000000, 400, 100, 600, true));
    EXPECT_EQ(text.GlyphList()->count, 0);
    EXPECT_EQ(PaintAndCountImages(scene, text), 0u);

    // Sixteen twips a pixel (exact in 16.16): each side grows by 60 twips, then out to pixels.
    SaffronMatrix sixteenth;
    sixteenth.a = sixteenth.d = 0x10000 / 16;
    SaffronDrawState bounds(scene.context, scene.fill, sixteenth, 1, renderer, 10);
    SRECT twips;
    twips.xmin = 200, twips.xmax = 400, twips.ymin = 100, twips.ymax = 300;
    const SRECT px = bounds.ComputeBounds(twips);
    EXPECT_EQ(px.xmin, 8);
    EXPECT_EQ(px.xmax, 29);
    EXPECT_EQ(px.ymin, 2);
    EXPECT_EQ(px.ymax, 23);
    EXPECT_TRUE(SRECT::IsEmpty(bounds.ComputeBounds(SRECT{})));
    EXPECT_EQ(trace.assertFailures(), 0);
}

TEST(SaffronDrawState, MovieFontGlyphsAreDrawnAndBrokenFontsAbort) {
    TraceRecorder trace;
    // A 20 px square in twentieths (the font's em is 1024 units).
    ShapeBits bits;
    bits.MoveTo(0, -20480);
    bits.LineBy(20480, 0);
    bits.LineBy(0, 20480);
    bits.LineBy(-20480, 0);
    bits.LineBy(0, -20480);
    const std::vector<uint8_t> data = ShapeFontData({bits.End()}, {'A'}, true, false);
    SaffronShapeFont font;
    font.data = data.data();
    font.length = data.size();
    font.glyphCount = 1;
    font.flags = SaffronShapeFont::kWideOffsets;
    font.recordKind = 75;
    bool aborted = false;
    SaffronFontSource source = SaffronShapeFontSource(font, &aborted);
    EXPECT_NE(source.digest, 0u);
    const uint8_t nameRecord[] = {0, 0, 4, 'S', 'a', 'n', 's'};
    ASSERT_TRUE(SaffronShapeFontName(nameRecord, sizeof nameRecord, &source.name));
    EXPECT_EQ(source.name, "Sans");
    std::string name;
    EXPECT_FALSE(SaffronShapeFontName(nameRecord, sizeof nameRecord - 1, &name));

    TextLineGlyphRenderer renderer;
    Scene scene;
    SaffronDrawState state(scene.context, scene.fill, SaffronMatrix{}, 1, renderer, 10);
    RFill text;
    state.GetGlyphFill(text, true);
    ASSERT_TRUE(state.DrawGlyph(source, text.GlyphList(), 'A', 0xFF000000, 400, 400, 800, false));
    EXPECT_EQ(PaintAndCountImages(scene, text), 1u);
    EXPECT_FALSE(aborted);

    // The code table's offset with its top bit set: every glyph aborts and none is drawn.
    std::vector<uint8_t> broken = data;
    broken[7] |= 0x80;
    font.data = broken.data();
    bool brokenAborted = false;
    SaffronFontSource bad = SaffronShapeFontSource(font, &brokenAborted);
    EXPECT_TRUE(brokenAborted);
    brokenAborted = false;
    bad.digest = 5;
    RFill other;
    state.GetGlyphFill(other, true);
    EXPECT_FALSE(state.DrawGlyph(bad, other.GlyphList(), 'A', 0xFF000000, 400, 400, 800, false));
    EXPECT_TRUE(brokenAborted);
    EXPECT_EQ(other.GlyphList()->count, 0);
    EXPECT_EQ(trace.assertFailures(), 0);
}

TEST(SaffronDrawState, HanAndHiraganaAsIcuAssignsThem) {
    int mismatches = 0;
    for (UChar32 c = 0; c <= 0x323AF; ++c) {
        UErrorCode error = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(c, &error);
        const bool icu = U_SUCCESS(error) && (script == USCRIPT_HAN || script == USCRIPT_HIRAGANA);
        const bool ours = SaffronIsHanOrHiragana(static_cast<uint32_t>(c));
        // Code points an older ICU does not know yet may be ours.
        if (icu != ours && !(ours && u_charType(c) == U_UNASSIGNED)) {
            if (++mismatches < 10) ADD_FAILURE() << std::hex << c;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
