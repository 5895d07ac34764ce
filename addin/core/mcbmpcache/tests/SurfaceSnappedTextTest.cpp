// Text fields whose advanced anti-aliased glyphs are drawn into the pixels of a cached surface (a
// clip cached as a bitmap, or the field itself), beside cairo filling FreeType's outlines of the
// same glyphs at the field's pens.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/bmpfilters/PixelCanvas.h"
#include "core/edittext/RichEdit.h"
#include "core/mcbmpcache/BitmapDrawing.h"
#include "core/mcbmpcache/CachedDisplaySurface.h"
#include "core/mcbmpcache/CachedSurfaceHooks.h"
#include "core/raster/RFill.h"
#include "core/saffron/SaffronGlyphFill.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/ObjectEdges.h"
#include "core/sdisplay/testing/EditTextTesting.h"
#include "core/sdisplay/testing/MovieOnCanvas.h"
#include "core/sdisplay/testing/PrivateFontconfigEnvironment.h"
#include "core/sdisplay/testing/SceneCompare.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/REdge.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "dwz/DwzFontWriter.h"
#include "dwz/DwzPlacedScene.h"
#include "dwz/DwzWriter.h"

namespace {

constexpr int32_t kQuality = 2;  // antialias factor 4
constexpr int32_t kStageWidth = 300, kStageHeight = 100;
constexpr uint16_t kFontId = 1, kFieldId = 2, kClipId = 3;
constexpr int32_t kFieldX = 20, kFieldY = 10;  // pixels, inside the clip
constexpr int32_t kFontPixels = 16;
constexpr uint32_t kTextColour = 0x202080;
// The settings record's flags: advanced anti-aliasing, fitted to pixels.
constexpr uint8_t kAdvancedPixelFit = 0x48;
// Glyphs of movie fonts stand half a pixel right of their pens on the renderer's grid.
constexpr double kShapeFontShift = 0.5;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateFontconfigEnvironment);

GeomMatrix Translation(int32_t xTwips, int32_t yTwips) {
    GeomMatrix m;
    GeomMatrix::SetScaleFixed(0x10000, 0x10000, &m);
    m.tx = xTwips, m.ty = yTwips;
    return m;
}

struct Scene {
    int32_t clipX = 0, clipY = 0;  // twips
    bool clipCached = false;
    bool fieldCached = false;
    bool opaque = false;   // the cached one has a white opaque background
    bool blurred = false;  // and a blur of one pixel, which leaves its pixels as they are
    const char* text = "Hello world";
    int32_t fieldHeight = 800;  // twips
    bool advanced = true;       // the field's settings ask for advanced anti-aliasing
    uint8_t fontFlags = 0;      // the font character's style flags
    uint8_t version = 10;
};

// A movie whose clip, placed at the scene's position, holds one field of embedded fonts with
// advanced anti-aliasing.
std::vector<uint8_t> SceneMovie(const Scene& scene) {
    DwzWriter writer(scene.version, SRECT{0, kStageWidth * 20, 0, kStageHeight * 20}, 12 << 8);
    writer.SetBackgroundColor(0xFFFFFF);
    std::string error;
    writer.Tag(kTagDefineFont3,
               DwzFontBodyWithLayout(kFontId, kDejaVuSansPath, "DejaVu Sans", scene.fontFlags, u"Helo wrd", &error));
    EXPECT_TRUE(error.empty()) << error;
    DwzEditText text;
    text.flags = RichEdit::kReadOnly | RichEdit::kEmbeddedFonts | RichEdit::kMultiline;
    text.fontId = kFontId;
    text.height = kFontPixels * 20;
    text.rgba = kTextColour << 8 | 0xFF;
    text.initialText = scene.text;
    writer.DefineEditText(kFieldId, SRECT{0, 4000, 0, scene.fieldHeight}, text);
    if (scene.advanced)
        writer.Tag(kTagCsmTextSettings,
                   {static_cast<uint8_t>(kFieldId), 0, kAdvancedPixelFit, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    auto cachedPlacement = [&](uint16_t depth, uint16_t id, const GeomMatrix& at, bool cached) {
        DwzPlacement placement;
        placement.depth = depth;
        placement.id = id;
        placement.matrix = at;
        if (cached) placement.cacheAsBitmap = true;
        if (cached && scene.opaque) placement.opaqueBackground = 0xFFFFFFFFu;
        if (cached && scene.blurred) placement.filters = std::vector<DwzFilter>{DwzBlurFilter(1, 1)};
        return placement;
    };
    DwzWriter clip(10, SRECT{}, 0);
    clip.PlaceObject2(cachedPlacement(1, kFieldId, Translation(kFieldX * 20, kFieldY * 20), scene.fieldCached));
    clip.ShowFrame();
    writer.DefineSprite(kClipId, clip);
    writer.PlaceObject2(cachedPlacement(1, kClipId, Translation(scene.clipX, scene.clipY), scene.clipCached));
    writer.ShowFrame();
    return writer.Finish(false);
}

int32_t RoundedPixels(int32_t twips) { return static_cast<int32_t>(std::floor(twips / 20.0 + 0.5)); }

class SurfaceSnappedTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        EditTextObject::Install(&host);
        InstallCachedSurfaceHooks();  // what making an engine's player installs
    }
    void TearDown() override {
        EditTextObject::Uninstall();
        player.reset();
    }
    // Plays the scene's first frame; the field.
    SObject* Load(const Scene& scene) {
        player.reset();
        player = std::make_unique<RenderingPlayer>(collector.gc());
        EXPECT_TRUE(
            LoadMovieOnCanvas(player.get(), &player->canvas, SceneMovie(scene), kStageWidth, kStageHeight, kQuality));
        SObject* clip = player->GetDisplayList()->Root()->FindChild(1);
        return clip != nullptr ? clip->FindChild(1) : nullptr;
    }
    bool Draw() { return player->renderer.UpdateScreen(&player->canvas, 0xFFFFFF); }

    TestCollector collector;
    DeviceFieldHost host;
    std::unique_ptr<RenderingPlayer> player;
};

// Cairo's drawing of the scene's text at the pens (stage pixels).
cairo_surface_t* CairoAtPens(const Scene& scene, const TextPens& pens) {
    CairoTextScene expected;
    expected.stageWidth = kStageWidth;
    expected.stageHeight = kStageHeight;
    expected.text = scene.text;
    expected.fontPixels = kFontPixels;
    expected.rgb = kTextColour;
    expected.pens = &pens;
    return DrawCairoTextScene(expected);
}

// Cairo's drawing of the scene's field, its origin on the nearest whole pixel.
cairo_surface_t* CairoText(RichEdit* edit, const Scene& scene) {
    TextPens pens =
        FieldTextPens(edit, RoundedPixels(scene.clipX + kFieldX * 20), RoundedPixels(scene.clipY + kFieldY * 20));
    for (double& x : pens.xs) x += kShapeFontShift;
    return CairoAtPens(scene, pens);
}

// Cairo's drawing of the scene's field filled as outlines: at the field's pens, or, snapped, with
// each pen and the baseline on the nearest whole pixel of the field and then of the stage.
cairo_surface_t* CairoOutlines(RichEdit* edit, const Scene& scene, bool snapped) {
    const int32_t x0 = scene.clipX + kFieldX * 20, y0 = scene.clipY + kFieldY * 20;
    auto onPixel = [&](double twips) { return snapped ? std::floor(twips / 20 + 0.5) * 20 : twips; };
    TextPens pens = FieldTextPens(edit, 0, 0);
    for (double& x : pens.xs) x = onPixel(x0 + onPixel(x * 20)) / 20;
    pens.baseline = onPixel(y0 + onPixel(pens.baseline * 20)) / 20;
    return CairoAtPens(scene, pens);
}

int32_t RecordedGlyphs(const SObject* field) {
    const SaffronGlyphFill* renderer = ObjectEdges::Of(const_cast<SObject*>(field))->advancedGlyphs.renderer.get();
    int32_t count = 0;
    while (renderer != nullptr && renderer->Recorded(static_cast<uint32_t>(count)) != nullptr) ++count;
    return count;
}

// A field drawn into a surface's pixels at a fractional position: its origin stands on the
// nearest whole pixel of the surface, where it also stands when drawn straight onto the stage, and
// its glyphs take grey coverage unless the surface's pixels are opaque.
TEST_F(SurfaceSnappedTextTest, AdvancedGlyphsInACachedSurfaceStandOnItsPixels) {
    struct Case {
        const char* what;
        Scene scene;
        int32_t fillType;
        double minPsnr;
    } cases[] = {
        {"clip on whole pixels", {.clipX = 200, .clipY = 100, .clipCached = true}, RFill::kGlyphGray, 38},
        {"clip a quarter pixel right and down",
         {.clipX = 205, .clipY = 105, .clipCached = true},
         RFill::kGlyphGray,
         38},
        {"clip three quarters right and down", {.clipX = 215, .clipY = 115, .clipCached = true}, RFill::kGlyphGray, 38},
        {"clip at minus three quarters", {.clipX = -15, .clipY = -15, .clipCached = true}, RFill::kGlyphGray, 38},
        {"the field cached itself", {.clipX = 215, .clipY = 115, .fieldCached = true}, RFill::kGlyphGray, 38},
        // Coverage per colour channel beside cairo's grey costs a few decibels.
        {"clip drawn straight", {.clipX = 215, .clipY = 115}, RFill::kGlyphLcd, 36},
        {"clip cached over an opaque background",
         {.clipX = 215, .clipY = 115, .clipCached = true, .opaque = true},
         RFill::kGlyphLcd,
         36},
        {"clip cached over an opaque background, filtered",
         {.clipX = 215, .clipY = 115, .clipCached = true, .opaque = true, .blurred = true},
         RFill::kGlyphGray,
         38},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SObject* field = Load(c.scene);
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(Draw());
        const ObjectEdges* data = ObjectEdges::Of(field);
        ASSERT_FALSE(data->glyphFills.empty());
        EXPECT_EQ(data->glyphFills.front()->type, c.fillType);
        RichEdit* edit = EditTextObject::Get(field);
        ASSERT_NE(edit, nullptr);
        cairo_surface_t* drawn = CairoText(edit, c.scene);
        ASSERT_NE(drawn, nullptr);
        const FrameComparison cmp = CompareWithCairo(player->canvas, drawn);
        cairo_surface_destroy(drawn);
        WriteCanvasPng(player->canvas,
                       std::string(MCBMPCACHE_TEST_OUTPUT) + "/surface-text-" + std::to_string(&c - cases) + ".png");
        std::printf("%s: PSNR %.1f dB\n", c.what, cmp.psnr);
        EXPECT_GE(cmp.psnr, c.minPsnr);
    }
}

// Drawn into a bitmap's pixels (over transparent pixels off screen, then onto the bitmap), the
// field's advanced glyphs take grey coverage and show as on the stage.
TEST_F(SurfaceSnappedTextTest, AFieldDrawnIntoABitmapTakesGreyCoverage) {
    const Scene scene{.clipX = 215, .clipY = 115};
    SObject* field = Load(scene);
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(Draw());
    std::unique_ptr<PixelCanvas> bitmap =
        PixelCanvas::Create(kStageWidth, kStageHeight, Canvas::kFormatPremultipliedAlpha);
    ASSERT_NE(bitmap, nullptr);
    for (int32_t y = 0; y < kStageHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bitmap->BaseBits() + static_cast<size_t>(y) * bitmap->RowBytes());
        std::fill(row, row + kStageWidth, 0xFFFFFFFFu);
    }
    DrawIntoCanvas how;
    how.matrix.kind = GeomMatrix::kFloat;
    how.matrix.Set(1, 0, 0, 1, 0, 0);
    how.clip = bitmap->Bounds();
    how.factor = player->GetDisplayList()->m_antialiasFactor;
    ASSERT_TRUE(DrawNodeIntoCanvas(player->GetDisplayList()->Root(), bitmap.get(), how));
    EXPECT_EQ(ObjectEdges::Of(field)->glyphFills.front()->type, RFill::kGlyphGray);
    MemoryCanvas drawn;
    ASSERT_TRUE(drawn.Allocate(kStageWidth, kStageHeight));
    for (int32_t y = 0; y < kStageHeight; ++y)
        std::memcpy(drawn.Bits() + static_cast<size_t>(y) * drawn.RowBytes(),
                    bitmap->BaseBits() + static_cast<size_t>(y) * bitmap->RowBytes(),
                    static_cast<size_t>(kStageWidth) * 4);
    cairo_surface_t* expected = CairoText(EditTextObject::Get(field), scene);
    ASSERT_NE(expected, nullptr);
    const FrameComparison cmp = CompareWithCairo(drawn, expected);
    cairo_surface_destroy(expected);
    std::printf("drawn into a bitmap: PSNR %.1f dB\n", cmp.psnr);
    EXPECT_GE(cmp.psnr, 38);
}

// Lines of a field that start below the last pixel row of the surface it is drawn into record no
// glyphs: the stage's bottom edge cuts the cached clip, not the field drawn straight.
TEST_F(SurfaceSnappedTextTest, LinesBelowTheSurfacesLastRowRecordNoGlyphs) {
    constexpr int32_t kLineGlyphs = 5;
    // Four lines of five letters from 50 pixels down a stage 100 pixels high; the fourth starts
    // below it.
    Scene scene{.clipX = 0, .clipY = 800, .text = "Hello\rworld\rHello\rworld", .fieldHeight = 2000};
    for (bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached" : "drawn straight");
        scene.clipCached = cached;
        SObject* field = Load(scene);
        ASSERT_NE(field, nullptr);
        RichEdit* edit = EditTextObject::Get(field);
        ASSERT_NE(edit, nullptr);
        ASSERT_EQ(edit->lineCount(), 4);
        const int32_t lastTop = kFieldY * 20 + scene.clipY + edit->bounds().ymin + 3 * edit->GetLineMetrics(0).height;
        ASSERT_GT(lastTop, kStageHeight * 20);
        ASSERT_LT(lastTop - edit->GetLineMetrics(0).height, kStageHeight * 20);
        ASSERT_TRUE(Draw());
        EXPECT_EQ(RecordedGlyphs(field), (cached ? 3 : 4) * kLineGlyphs);
    }
}

// Outlines of a font made for small text stand on whole pixels from version 7, drawn straight or
// into a cached clip's pixels; other fonts, and older movies, keep the field's fractional place.
TEST_F(SurfaceSnappedTextTest, SmallTextOutlinesStandOnWholePixels) {
    struct Case {
        const char* what;
        Scene scene;
        bool snapped;
    } cases[] = {
        {"small text three quarters right and down",
         {.clipX = 215, .clipY = 115, .advanced = false, .fontFlags = kFontSmallText},
         true},
        {"small text at minus three quarters",
         {.clipX = -15, .clipY = -15, .advanced = false, .fontFlags = kFontSmallText},
         true},
        {"small text a quarter right in a cached clip",
         {.clipX = 205, .clipY = 215, .clipCached = true, .advanced = false, .fontFlags = kFontSmallText},
         true},
        {"small text in a version 7 movie",
         {.clipX = 215, .clipY = 115, .advanced = false, .fontFlags = kFontSmallText, .version = 7},
         true},
        {"small text in a version 6 movie",
         {.clipX = 215, .clipY = 115, .advanced = false, .fontFlags = kFontSmallText, .version = 6},
         false},
        {"a font not made for small text", {.clipX = 215, .clipY = 115, .advanced = false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SObject* field = Load(c.scene);
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(Draw());
        ASSERT_NE(ObjectEdges::Of(field)->glyphEdges, nullptr);
        EXPECT_FALSE(ObjectEdges::Of(field)->advancedGlyphs.renderer) << "drawn as outlines";
        RichEdit* edit = EditTextObject::Get(field);
        ASSERT_NE(edit, nullptr);
        cairo_surface_t* drawn = CairoOutlines(edit, c.scene, c.snapped);
        ASSERT_NE(drawn, nullptr);
        const FrameComparison cmp = CompareWithCairo(player->canvas, drawn);
        cairo_surface_destroy(drawn);
        WriteCanvasPng(player->canvas,
                       std::string(MCBMPCACHE_TEST_OUTPUT) + "/small-text-" + std::to_string(&c - cases) + ".png");
        std::printf("%s: PSNR %.1f dB\n", c.what, cmp.psnr);
        EXPECT_GE(cmp.psnr, 38);
    }
}

size_t EdgeCount(const REdge* edges) {
    size_t n = 0;
    for (; edges != nullptr; edges = edges->next) ++n;
    return n;
}

// Outlines of lines that start below the last pixel row of the cached clip the field is drawn
// into are not built: the four-line field builds what its first three lines build.
TEST_F(SurfaceSnappedTextTest, OutlinesOfLinesBelowTheSurfacesLastRowAreNotBuilt) {
    auto edges = [&](const char* text, bool cached) {
        const Scene scene{
            .clipX = 0, .clipY = 800, .clipCached = cached, .text = text, .fieldHeight = 2000, .advanced = false};
        SObject* field = Load(scene);
        EXPECT_NE(field, nullptr);
        EXPECT_TRUE(field != nullptr && Draw());
        return field != nullptr ? EdgeCount(ObjectEdges::Of(field)->glyphEdges) : 0;
    };
    const size_t threeLines = edges("Hello\rworld\rHello", true);
    ASSERT_GT(threeLines, 0u);
    EXPECT_EQ(edges("Hello\rworld\rHello\rworld", true), threeLines);
    EXPECT_GT(edges("Hello\rworld\rHello\rworld", false), threeLines) << "drawn straight, every line is built";
}

}  // namespace
