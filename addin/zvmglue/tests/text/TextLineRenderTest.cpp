// A text line composed by a compiled program, drawn by the display list's renderer, beside cairo's
// drawing of the same glyphs (FreeType outlines of the same font file, unhinted) at HarfBuzz's
// pens.
#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <gtest/gtest.h>
#include <hb.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "InstalledFontFile.h"
#include "MadeDisplayObjects.h"
#include "ScriptRunner.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/Skelv_Support/TextSupport.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/DisplaySetters.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/EditTextPixelCache.h"
#include "core/sdisplay/RenderState.h"
#include "core/sdisplay/TextSObject.h"
#include "core/sdisplay/TextSObjectCacheEntry.h"
#include "core/sdisplay/testing/EditTextTesting.h"
#include "core/sdisplay/testing/SceneCompare.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/PurgeableCache.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/SObject.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/text/TextLineGlue.h"

namespace {

constexpr double kFontPixels = 24;
constexpr uint32_t kColour = 0x802020;
constexpr int32_t kQuality = 2;  // antialias factor 4
const char* const kText = "Hello, Quenth!";

// Where a line stands: the stage's size, the line's origin on it, the quarter turns clockwise
// of its text, and the stage's pixels to each of the stage's own.
struct Placement {
    int32_t stageWidth, stageHeight;
    double x, y;
    int32_t quarterTurns;
    const char* rotation;  // the block's name for the turn
    int32_t zoom = 1;
};
constexpr Placement kFlat{200, 60, 10, 40, 0, "rotate0"};
constexpr Placement kDownThePage{60, 200, 30, 10, 1, "rotate90"};

// The line drawn alone on a display list of its own, over white.
void RenderOnStage(CorePlayer* player, SObject* node, MemoryCanvas* canvas, const Placement& at) {
    DisplayList display(player);
    const int32_t width = at.stageWidth * at.zoom, height = at.stageHeight * at.zoom;
    display.SetCamera(SRECT{0, at.stageWidth * 20, 0, at.stageHeight * 20}, SRECT{0, width, 0, height}, kQuality,
                      DisplayList::kShowAll);
    node->m_parent = display.Root();
    display.Root()->m_bottomChild = node;
    ASSERT_TRUE(canvas->Allocate(width, height));
    DisplayRenderer renderer(&display);
    EXPECT_TRUE(renderer.UpdateScreen(canvas, 0xFFFFFF));
    display.Root()->m_bottomChild = nullptr;
    node->m_parent = nullptr;
}

// Cairo's drawing: HarfBuzz's glyphs and pens of the text, FreeType's unhinted outlines, turned
// about the line's origin; slant leans the glyphs right by that share of their height.
cairo_surface_t* DrawPeerLine(const std::string& path, const Placement& at, double slant, uint32_t colour = kColour) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    hb_blob_t* blob = hb_blob_create(bytes.data(), unsigned(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* hbFace = hb_face_create(blob, 0);
    hb_font_t* hbFont = hb_font_create(hbFace);
    const unsigned upem = hb_face_get_upem(hbFace);
    hb_font_set_scale(hbFont, int(upem), int(upem));
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, kText, -1, 0, -1);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(hbFont, buffer, nullptr, 0);
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
    std::vector<cairo_glyph_t> glyphs;
    double pen = 0;
    for (unsigned i = 0; i < n; ++i) {
        glyphs.push_back({info[i].codepoint, pen + pos[i].x_offset * kFontPixels / upem, 0});
        pen += pos[i].x_advance * kFontPixels / upem;
    }

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    EXPECT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, at.stageWidth * at.zoom, at.stageHeight * at.zoom);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, at.zoom, at.zoom);
    cairo_translate(cr, at.x, at.y);
    cairo_rotate(cr, at.quarterTurns * M_PI / 2);
    cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_NO_HINTING);
    cairo_set_font_face(cr, cairoFace);
    cairo_matrix_t fontMatrix;
    cairo_matrix_init(&fontMatrix, kFontPixels, 0, -slant * kFontPixels, kFontPixels, 0, 0);
    cairo_set_font_matrix(cr, &fontMatrix);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, options);
    cairo_set_source_rgb(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, (colour & 0xFF) / 255.0);
    // As paths: cairo's glyph cache would put each glyph on a whole pixel.
    cairo_glyph_path(cr, glyphs.data(), int(glyphs.size()));
    cairo_fill(cr);
    cairo_font_options_destroy(options);
    cairo_destroy(cr);
    cairo_font_face_destroy(cairoFace);
    cairo_surface_flush(surface);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    hb_buffer_destroy(buffer);
    hb_font_destroy(hbFont);
    hb_face_destroy(hbFace);
    hb_blob_destroy(blob);
    return surface;
}

// The font of a line: its family, its posture, and the lean a peer gives its glyphs.
struct LineFont {
    const char* family;
    const char* posture;
    double slant;
};
constexpr LineFont kUpright{"DejaVu Sans", "normal", 0};

// The canvas beside cairo's drawing (which it frees), both kept as PNGs under the name.
FrameComparison CompareAndKeep(const MemoryCanvas& canvas, cairo_surface_t* expected, const char* name) {
    const FrameComparison cmp = CompareWithCairo(canvas, expected);
    const std::string stem = std::string(ZVMGLUE_TEST_OUTPUT) + "/" + name;
    WriteCanvasPng(canvas, stem + "-rendered.png");
    cairo_surface_write_to_png(expected, (stem + "-cairo.png").c_str());
    cairo_surface_destroy(expected);
    std::printf("%s: PSNR %.1f dB, %.2f %% of pixels within 2 levels\n", name, cmp.psnr, cmp.closeShare * 100);
    return cmp;
}

// A line of the text at the placement, rendered by the display list and drawn by cairo; the PSNR
// and the share of pixels within 2 levels of cairo's. With a device host the line's node gets the
// platform's device; drawn is called with the node after its drawing.
FrameComparison RenderBesidePeer(const Placement& at, const char* name, const LineFont& font = kUpright,
                                 EditTextHost* deviceHost = nullptr,
                                 const std::function<void(SObject*)>& drawn = nullptr) {
    const std::string path = InstalledFontFile(font.family);
    EXPECT_FALSE(path.empty());
    if (deviceHost != nullptr) EditTextObject::Install(deviceHost);
    MadeDisplayObjects made;
    MemoryCanvas canvas;
    ScriptRunOptions options;
    options.after = [&](PlayerZvmCore* core) {
        ASSERT_EQ(made.objects.size(), 1u);
        RenderOnStage(core->player(), made.objects[0]->node(), &canvas, at);
        if (drawn) drawn(made.objects[0]->node());
        DestroyTextSupport();
    };
    ScriptRun run =
        RunPrograms({std::string("import zorvel.text.engine.ElementFormat;\n") +
                     "import zorvel.text.engine.FontDescription;\n"
                     "import zorvel.text.engine.TextBlock;\n"
                     "import zorvel.text.engine.TextElement;\n"
                     "import zorvel.text.engine.TextLine;\n"
                     "var f: ElementFormat = new ElementFormat(new FontDescription('" +
                     font.family + "', 'normal', '" + font.posture + "'), " + std::to_string(kFontPixels) + ", " +
                     std::to_string(kColour) +
                     ");\n"
                     "var b: TextBlock = new TextBlock(new TextElement('" +
                     kText + "', f));\nb.lineRotation = '" + at.rotation +
                     "';\n"
                     "var line: TextLine = b.createTextLine();\n"
                     "line.x = " +
                     std::to_string(at.x) + "; line.y = " + std::to_string(at.y) +
                     ";\n"
                     "trace(Math.max(line.width, line.height) > 100, Math.min(line.width, line.height) > 15);\n"},
                    options);
    FcFini();
    if (deviceHost != nullptr) EditTextObject::Uninstall();
    EXPECT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, std::vector<std::string>{"true true"});
    return CompareAndKeep(canvas, DrawPeerLine(path, at, font.slant), name);
}

// The line's glyphs are drawn in the format's colour where the line's place and the shaping put
// them, as cairo draws the same outlines; a block turned a quarter clockwise draws the same line
// down the page, and turned a half or three quarters the other ways. The renderer's 4x4 samples
// against cairo's exact coverage: edges differ by a level or a few.
TEST(TextLineRender, ALineDrawsItsGlyphsLikeCairo) {
    constexpr Placement kUpsideDown{200, 60, 190, 20, 2, "rotate180"};
    constexpr Placement kUpThePage{60, 200, 30, 190, 3, "rotate270"};
    for (const auto& [at, name] :
         {std::pair{kFlat, "textline"}, std::pair{kDownThePage, "textline-turned"},
          std::pair{kUpsideDown, "textline-upside-down"}, std::pair{kUpThePage, "textline-up-the-page"}}) {
        SCOPED_TRACE(name);
        const FrameComparison cmp = RenderBesidePeer(at, name);
        EXPECT_GE(cmp.psnr, 33);
        EXPECT_GE(cmp.closeShare, 0.9);
    }
}

// Enlarged forty times, the line's first glyphs keep the outlines' exact shape: they are built
// through the drawing's matrix, not kept in whole twips (a twip is two pixels here).
TEST(TextLineRender, AnEnlargedLinesGlyphsKeepTheirExactOutlines) {
    constexpr Placement kEnlarged{30, 32, 2, 28, 0, "rotate0", 40};
    const FrameComparison cmp = RenderBesidePeer(kEnlarged, "textline-enlarged");
    EXPECT_GE(cmp.psnr, 40);
    EXPECT_GE(cmp.closeShare, 0.99);
}

// With the platform's device, a line's glyphs of a system font are drawn by the device into the
// node's offscreen canvas, shown as a bitmap fill: none is an outline of the node's drawing. The
// device places them as cairo does, flat, turned a quarter, and leaning for a synthetic italic.
TEST(TextLineRender, TheDeviceDrawsSystemFontGlyphsLikeCairo) {
    constexpr LineFont kLeaning{"DejaVu Math TeX Gyre", "italic", 0.2};
    struct Case {
        Placement at;
        LineFont font;
        const char* name;
    } cases[] = {{kFlat, kUpright, "textline-device"},
                 {kDownThePage, kUpright, "textline-device-turned"},
                 {kFlat, kLeaning, "textline-device-slanted"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceFieldHost fields;
        bool checked = false;
        const FrameComparison cmp = RenderBesidePeer(c.at, c.name, c.font, &fields, [&](SObject* node) {
            const TextSObject* record = TextSObject::Of(node);
            ASSERT_NE(record, nullptr);
            EXPECT_TRUE(record->DeviceDrawsSystemGlyphs());
            EXPECT_GT(record->lineGlyphs().deviceCount, 0);
            EXPECT_EQ(record->lineGlyphs().embeddedCount, 0);
            EXPECT_NE(record->offscreen(), nullptr) << "the device drew into the offscreen canvas";
            const DrawingCommandList* outlines = DrawingCommandList::Of(node);
            EXPECT_TRUE(outlines == nullptr || outlines->Count() == 0) << "no glyph is an outline";
            checked = true;
        });
        EXPECT_TRUE(checked);
        EXPECT_GE(cmp.psnr, 45);
        EXPECT_GE(cmp.closeShare, 0.95);
    }
}

// A flat line of the text in DejaVu Sans at 24 px, with the device of a field host when one is
// given and the script's extra statements about `line`; visit is called with its node once made.
void WithDejaVuLine(EditTextHost* deviceHost, const std::string& extra,
                    const std::function<void(PlayerZvmCore*, SObject*)>& visit) {
    if (deviceHost != nullptr) EditTextObject::Install(deviceHost);
    MadeDisplayObjects made;
    bool visited = false;
    ScriptRunOptions options;
    options.after = [&](PlayerZvmCore* core) {
        ASSERT_EQ(made.objects.size(), 1u);
        visit(core, made.objects[0]->node());
        visited = true;
        DestroyTextSupport();
    };
    ScriptRun run = RunPrograms({std::string("import zorvel.text.engine.ElementFormat;\n"
                                             "import zorvel.text.engine.FontDescription;\n"
                                             "import zorvel.text.engine.TextBlock;\n"
                                             "import zorvel.text.engine.TextElement;\n"
                                             "var b: TextBlock = new TextBlock(new TextElement('") +
                                 kText + "',\n    new ElementFormat(new FontDescription('DejaVu Sans'), " +
                                 std::to_string(kFontPixels) +
                                 ")));\n"
                                 "var line = b.createTextLine(); line.x = 10; line.y = 40;\n" +
                                 extra},
                                options);
    FcFini();
    if (deviceHost != nullptr) EditTextObject::Uninstall();
    EXPECT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_TRUE(visited);
}

// A line's device-drawn glyphs have no outlines, yet the line is hit where its glyphs stand as
// when they are outlines: on the stem of its first letter, not above the line.
TEST(TextLineRender, ADeviceLineIsHitWhereItsGlyphsStand) {
    const SPOINT kOnTheH{(10 * 20) + 70, 32 * 20};  // 3.5 px into the H (its stem), 8 px above the baseline
    const SPOINT kAbove{100 * 20, 5 * 20};
    for (const bool withDevice : {false, true}) {
        SCOPED_TRACE(withDevice ? "device" : "outlines");
        DeviceFieldHost fields;
        WithDejaVuLine(withDevice ? &fields : nullptr, "", [&](PlayerZvmCore*, SObject* node) {
            ASSERT_EQ(TextSObject::Of(node)->DeviceDrawsSystemGlyphs(), withDevice);
            RenderState state;
            state.matrix = node->m_matrix;
            EXPECT_TRUE(DisplayHitTest::HitTestShape(node, state, kOnTheH, false));
            EXPECT_FALSE(DisplayHitTest::HitTestShape(node, state, kAbove, false));
        });
    }
}

// A line asked to draw its system fonts' glyphs as outlines gives the device none of them: they
// are outlines of the node's drawing (hit and drawn as cairo fills them), and the device draws
// them again once the line no longer asks.
TEST(TextLineRender, ALineAskedForOutlinesDrawsItsDeviceGlyphsAsOutlines) {
    const SPOINT kOnTheH{(10 * 20) + 70, 32 * 20};
    DeviceFieldHost fields;
    WithDejaVuLine(&fields, "", [&](PlayerZvmCore* core, SObject* node) {
        TextSObject* record = TextSObject::Of(node);
        ASSERT_NE(record, nullptr);
        auto* line = static_cast<TextLineObject*>(record->line());
        ASSERT_NE(line, nullptr);
        // The format's colour is black.
        cairo_surface_t* expected = DrawPeerLine(InstalledFontFile("DejaVu Sans"), kFlat, 0, 0);
        for (const bool outlines : {false, true, false}) {
            SCOPED_TRACE(outlines ? "outlines" : "device");
            line->SetDeviceGlyphsAsOutlines(outlines);
            EXPECT_EQ(record->DeviceDrawsSystemGlyphs(), !outlines);
            MemoryCanvas canvas;
            RenderOnStage(core->player(), node, &canvas, kFlat);
            EXPECT_EQ(record->offscreen() != nullptr, !outlines) << "only the device draws offscreen";
            const DrawingCommandList* drawing = DrawingCommandList::Of(node);
            EXPECT_EQ(drawing != nullptr && drawing->Count() > 0, outlines);
            RenderState state;
            state.matrix = node->m_matrix;
            EXPECT_TRUE(DisplayHitTest::HitTestShape(node, state, kOnTheH, false));
            const FrameComparison cmp = CompareWithCairo(canvas, expected);
            std::printf("%s: PSNR %.1f dB\n", outlines ? "outlines" : "device", cmp.psnr);
            EXPECT_GE(cmp.psnr, outlines ? 32 : 45);
        }
        cairo_surface_destroy(expected);
    });
}

// A line keeps drawing its system fonts' glyphs as outlines when its block composes it again
// (narrower, with fewer glyphs).
TEST(TextLineRender, ALineKeepsItsOutlinesThroughARecomposition) {
    DeviceFieldHost fields;
    EditTextObject::Install(&fields);
    MadeDisplayObjects made;
    int32_t firstGlyphs = 0;
    bool checked = false;
    ScriptRunOptions options;
    options.beforeEach = [&](PlayerZvmCore*, size_t index) {
        if (index != 1) return;
        ASSERT_EQ(made.objects.size(), 1u);
        TextSObject* record = TextSObject::Of(made.objects[0]->node());
        ASSERT_NE(record, nullptr);
        firstGlyphs = record->lineGlyphs().deviceCount;
        static_cast<TextLineObject*>(record->line())->SetDeviceGlyphsAsOutlines(true);
    };
    options.after = [&](PlayerZvmCore*) {
        ASSERT_EQ(made.objects.size(), 1u);
        SObject* node = made.objects[0]->node();
        const TextSObject* record = TextSObject::Of(node);
        ASSERT_NE(record, nullptr);
        EXPECT_LT(record->lineGlyphs().deviceCount, firstGlyphs) << "composed again, narrower";
        EXPECT_GT(record->lineGlyphs().deviceCount, 0);
        EXPECT_FALSE(record->DeviceDrawsSystemGlyphs());
        const DrawingCommandList* drawing = DrawingCommandList::Of(node);
        EXPECT_TRUE(drawing != nullptr && drawing->Count() > 0) << "its drawing holds the glyphs' outlines";
        checked = true;
        DestroyTextSupport();
    };
    ScriptRun run = RunPrograms(
        {std::string("import zorvel.text.engine.ElementFormat;\n"
                     "import zorvel.text.engine.FontDescription;\n"
                     "import zorvel.text.engine.TextBlock;\n"
                     "import zorvel.text.engine.TextElement;\n"
                     "import zorvel.text.engine.TextLine;\n"
                     "public class KeptLine { public static var block: TextBlock; public static var line: TextLine; }\n"
                     "KeptLine.block = new TextBlock(new TextElement('") +
             kText + "', new ElementFormat(new FontDescription('DejaVu Sans'), " + std::to_string(kFontPixels) +
             ")));\n"
             "KeptLine.line = KeptLine.block.createTextLine();\n",
         "trace(KeptLine.block.recreateTextLine(KeptLine.line, null, 60) == KeptLine.line);\n"},
        options);
    FcFini();
    EditTextObject::Uninstall();
    EXPECT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, std::vector<std::string>{"true"});
    EXPECT_TRUE(checked);
}

// Under a colour transform the device's glyphs are still drawn offscreen and show through it: a
// line at half alpha is the plain line's drawing halfway to the white stage.
TEST(TextLineRender, TheDevicesGlyphsShowThroughTheColourTransform) {
    auto render = [](const std::string& extra, MemoryCanvas* canvas) {
        DeviceFieldHost fields;
        WithDejaVuLine(&fields, extra, [&](PlayerZvmCore* core, SObject* node) {
            RenderOnStage(core->player(), node, canvas, kFlat);
            EXPECT_NE(TextSObject::Of(node)->offscreen(), nullptr);
        });
    };
    MemoryCanvas plain, half;
    render("", &plain);
    render("line.alpha = 0.5;\n", &half);
    int32_t inked = 0, worst = 0;
    for (int32_t y = 0; y < kFlat.stageHeight; ++y)
        for (int32_t x = 0; x < kFlat.stageWidth; ++x) {
            const uint32_t p = plain.Pixel(x, y), h = half.Pixel(x, y);
            inked += (p & 0xFFFFFF) != 0xFFFFFF ? 1 : 0;
            for (const int shift : {0, 8, 16}) {
                const int32_t expected = (int32_t((p >> shift) & 0xFF) + 255 + 1) / 2;
                worst = std::max(worst, std::abs(int32_t((h >> shift) & 0xFF) - expected));
            }
        }
    EXPECT_GT(inked, 500);
    EXPECT_LE(worst, 2);
}

// A line drawn into bitmap data draws its device's glyphs there too: the bitmap holds as much ink,
// in the same place, as when the glyphs are outlines.
TEST(TextLineRender, BitmapDataDrawsADeviceLinesGlyphs) {
    auto inkOf = [](bool withDevice) {
        DeviceFieldHost fields;
        std::vector<std::string> lines;
        MadeDisplayObjects made;
        ScriptRunOptions options;
        options.after = [&](PlayerZvmCore*) { DestroyTextSupport(); };
        if (withDevice) EditTextObject::Install(&fields);
        ScriptRun run = RunPrograms(
            {std::string("import zorvel.display.BitmapData;\n"
                         "import zorvel.text.engine.ElementFormat;\n"
                         "import zorvel.text.engine.FontDescription;\n"
                         "import zorvel.text.engine.TextBlock;\n"
                         "import zorvel.text.engine.TextElement;\n"
                         "import zorvel.geom.Matrix;\n"
                         "var b: TextBlock = new TextBlock(new TextElement('") +
             kText +
             "',\n    new ElementFormat(new FontDescription('DejaVu Sans'), 24)));\n"
             "var line = b.createTextLine();\n"
             "var bd: BitmapData = new BitmapData(200, 60, false, 0xFFFFFF);\n"
             "bd.draw(line, new Matrix(1, 0, 0, 1, 10, 40));\n"
             "var ink = 0, left = 200, right = 0;\n"
             "for (var y = 0; y < 60; ++y) for (var x = 0; x < 200; ++x)\n"
             "    if (bd.getPixel(x, y) != 0xFFFFFF) { ++ink; left = Math.min(left, x); right = Math.max(right, x); }\n"
             "trace(ink, left, right);\n"},
            options);
        FcFini();
        if (withDevice) EditTextObject::Uninstall();
        EXPECT_EQ(run.uncaught, 0);
        EXPECT_EQ(run.lines.size(), 1u);
        std::vector<int> values;
        if (!run.lines.empty()) {
            int ink = 0, left = 0, right = 0;
            std::sscanf(run.lines[0].c_str(), "%d %d %d", &ink, &left, &right);
            values = {ink, left, right};
        }
        return values;
    };
    const std::vector<int> outlines = inkOf(false), device = inkOf(true);
    ASSERT_EQ(outlines.size(), 3u);
    ASSERT_EQ(device.size(), 3u);
    EXPECT_GT(outlines[0], 500);
    EXPECT_NEAR(device[0], outlines[0], outlines[0] / 10);
    EXPECT_NEAR(device[1], outlines[1], 1);
    EXPECT_NEAR(device[2], outlines[2], 1);
}

// A render pass that records its regions names a text line's drawing as text, whichever way its
// glyphs are drawn.
TEST(TextLineRender, ALinesDrawingIsATextRegion) {
    static std::vector<std::string> s_metrics;
    // The host's installs fill the regions' hooks too: ours go in after them.
    InstallScriptHostHooks();
    const DisplayRenderer::RegionHooks saved = DisplayRenderer::s_regions;
    DisplayRenderer::s_regions.recording = [](const CorePlayer*, uint64_t* now) {
        *now = 0;
        return true;
    };
    DisplayRenderer::s_regions.drawn = [](const CorePlayer*, const char* metric, SObject*, const SRECT&, int32_t,
                                          uint64_t) { s_metrics.emplace_back(metric); };
    DisplayRenderer::s_regions.passDone = nullptr;
    struct Restore {
        DisplayRenderer::RegionHooks hooks;
        ~Restore() { DisplayRenderer::s_regions = hooks; }
    } restore{saved};
    for (const bool withDevice : {false, true}) {
        SCOPED_TRACE(withDevice ? "device" : "outlines");
        s_metrics.clear();
        DeviceFieldHost fields;
        WithDejaVuLine(withDevice ? &fields : nullptr, "", [&](PlayerZvmCore* core, SObject* node) {
            MemoryCanvas canvas;
            RenderOnStage(core->player(), node, &canvas, kFlat);
        });
        EXPECT_EQ(s_metrics, std::vector<std::string>{".rend.update.object.text"});
    }
}

// A line's offscreen canvas is one entry of the player's purgeable memory, beside the fields'
// device pixels: counted at its byte size, kept while the line draws at the same size, made anew
// when the size changes, dropped by a purge or by freeing the node's cache and drawn again the
// same by the next pass, and uncounted when the line goes.
TEST(TextLineRender, TheOffscreenCanvasIsKeptUntilItsSizeChangesOrAPurge) {
    static PurgeableCache* s_cache = nullptr;
    PurgeableCache cache;
    s_cache = &cache;
    InstallScriptHostHooks();
    struct Uninstall {
        decltype(DisplaySetters::s_hooks.playerCache) saved = DisplaySetters::s_hooks.playerCache;
        ~Uninstall() {
            DisplaySetters::s_hooks.playerCache = saved;
            EditTextObject::Uninstall();
        }
    } uninstall;
    DisplaySetters::s_hooks.playerCache = [](const CorePlayer*) { return s_cache; };
    DeviceFieldHost fields;
    EditTextObject::Install(&fields);
    MadeDisplayObjects made;
    bool checked = false;
    ScriptRunOptions options;
    options.after = [&](PlayerZvmCore* core) {
        ASSERT_EQ(made.objects.size(), 1u);
        SObject* node = made.objects[0]->node();
        const TextSObject* record = TextSObject::Of(node);
        ASSERT_NE(record, nullptr);
        DisplayList display(core->player());
        MemoryCanvas canvas;
        auto stage = [&](int32_t zoom) {
            display.SetCamera(SRECT{0, kFlat.stageWidth * 20, 0, kFlat.stageHeight * 20},
                              SRECT{0, kFlat.stageWidth * zoom, 0, kFlat.stageHeight * zoom}, kQuality,
                              DisplayList::kShowAll);
            ASSERT_TRUE(canvas.Allocate(kFlat.stageWidth * zoom, kFlat.stageHeight * zoom));
        };
        node->m_parent = display.Root();
        display.Root()->m_bottomChild = node;
        DisplayRenderer renderer(&display);
        auto draw = [&] {
            display.InvalidateStage();
            EXPECT_TRUE(renderer.UpdateScreen(&canvas, 0xFFFFFF));
            std::vector<uint32_t> pixels;
            for (int32_t y = 0; y < canvas.Height(); ++y)
                for (int32_t x = 0; x < canvas.Width(); ++x) pixels.push_back(canvas.Pixel(x, y));
            return pixels;
        };
        auto bytes = [&] {
            const SBitmap* pixels = record->offscreen();
            return pixels != nullptr ? int64_t{pixels->GetRowBytes()} * pixels->GetHeight() : 0;
        };
        stage(1);
        const std::vector<uint32_t> drawn = draw();
        const SBitmap* first = record->offscreen();
        ASSERT_NE(first, nullptr);
        EXPECT_GT(bytes(), 0);
        EXPECT_EQ(cache.CategoryBytes(TextSObjectCacheEntry::kCategory), bytes());
        const int32_t width = first->GetWidth();

        EXPECT_EQ(draw(), drawn);
        EXPECT_EQ(record->offscreen(), first) << "the same size keeps the canvas";

        cache.m_limit = 0;
        EXPECT_TRUE(cache.MakeRoom(0, nullptr));
        cache.m_limit = INT64_MAX;
        EXPECT_EQ(cache.TotalBytes(), 0);
        EXPECT_EQ(record->offscreen(), nullptr) << "a purge drops the canvas";
        EXPECT_EQ(draw(), drawn) << "the next pass draws it again";
        EXPECT_EQ(cache.CategoryBytes(TextSObjectCacheEntry::kCategory), bytes());

        // A purge asked for while the device draws (the pass's rasterizer reads the canvas) waits.
        struct PurgingHost : DeviceFieldHost {
            bool DrawIntoPixels(Device* device, uint32_t* pixels, int32_t width, int32_t height, int32_t stride,
                                const std::function<void()>& drawGlyphs) override {
                s_cache->m_limit = 0;
                s_cache->MakeRoom(1, nullptr);
                s_cache->m_limit = INT64_MAX;
                return DeviceFieldHost::DrawIntoPixels(device, pixels, width, height, stride, drawGlyphs);
            }
        } purging;
        EditTextObject::Install(&purging);
        EXPECT_EQ(draw(), drawn);
        EditTextObject::Install(&fields);
        EXPECT_NE(record->offscreen(), nullptr) << "no purge inside a pass";
        EXPECT_EQ(cache.CategoryBytes(TextSObjectCacheEntry::kCategory), bytes());

        node->FreeCache();
        EXPECT_EQ(record->offscreen(), nullptr) << "freeing the node's cache drops the canvas";
        EXPECT_EQ(cache.CategoryBytes(TextSObjectCacheEntry::kCategory), 0);
        EXPECT_EQ(draw(), drawn);
        EXPECT_EQ(cache.CategoryBytes(TextSObjectCacheEntry::kCategory), bytes());

        stage(2);
        draw();
        ASSERT_NE(record->offscreen(), nullptr);
        EXPECT_GT(record->offscreen()->GetWidth(), width + width / 2) << "a larger line gets a larger canvas";
        EXPECT_EQ(cache.CategoryBytes(TextSObjectCacheEntry::kCategory), bytes());

        display.Root()->m_bottomChild = nullptr;
        node->m_parent = nullptr;
        checked = true;
        DestroyTextSupport();
    };
    ScriptRun run = RunPrograms({"import zorvel.text.engine.ElementFormat;\n"
                                 "import zorvel.text.engine.FontDescription;\n"
                                 "import zorvel.text.engine.TextBlock;\n"
                                 "import zorvel.text.engine.TextElement;\n"
                                 "var b: TextBlock = new TextBlock(new TextElement('Hello, Quenth!',\n"
                                 "    new ElementFormat(new FontDescription('DejaVu Sans'), 24)));\n"
                                 "var line = b.createTextLine(); line.x = 10; line.y = 40;\n"},
                                options);
    FcFini();
    EXPECT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_TRUE(checked);
    EXPECT_EQ(cache.TotalBytes(), 0) << "a line that goes leaves the cache";
}

// A font without an italic face of its own, asked for in italic, leans its glyphs by a fifth of
// their height, as cairo draws the same outlines through a sheared font matrix; a line turned a
// quarter leans along its own direction.
TEST(TextLineRender, ASyntheticItalicLeansItsGlyphs) {
    constexpr LineFont kLeaning{"DejaVu Math TeX Gyre", "italic", 0.2};
    for (const auto& [at, name] :
         {std::pair{kFlat, "textline-slanted"}, std::pair{kDownThePage, "textline-slanted-turned"}}) {
        SCOPED_TRACE(name);
        const FrameComparison cmp = RenderBesidePeer(at, name, kLeaning);
        EXPECT_GE(cmp.psnr, 33);
        EXPECT_GE(cmp.closeShare, 0.9);
    }
}

// The ink box of a synthetic italic reaches right by the lean of the font's top and left by that
// of its bottom, as FreeType gives the font's box; an upright line of the same font does not.
TEST(TextLineRender, ASyntheticItalicsInkReachesAsFarAsItLeans) {
    constexpr const char* kFamily = "DejaVu Math TeX Gyre";
    const std::string path = InstalledFontFile(kFamily);
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
    // The lean in twips of a point of the font's box at the line's size.
    auto lean = [&](FT_Pos units) { return double(units) * 410 / 2048 * kFontPixels / face->units_per_EM * 20; };
    const double right = lean(face->bbox.yMax), left = lean(face->bbox.yMin);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    MadeDisplayObjects made;
    std::vector<std::vector<int32_t>> ink;
    ScriptRunOptions options;
    options.after = [&](PlayerZvmCore*) {
        for (DisplayObject* object : made.objects)
            if (const TextLineObject* line = TextLineObject::FromObject(object))
                ink.emplace_back(std::begin(line->metrics().inkBounds), std::end(line->metrics().inkBounds));
        DestroyTextSupport();
    };
    std::string program = "import zorvel.text.engine.ElementFormat;\n"
                          "import zorvel.text.engine.FontDescription;\n"
                          "import zorvel.text.engine.TextBlock;\n"
                          "import zorvel.text.engine.TextElement;\n";
    for (const char* posture : {"normal", "italic"})
        program += std::string("new TextBlock(new TextElement('") + kText +
                   "', new ElementFormat(new FontDescription('" + kFamily + "', 'normal', '" + posture + "'), " +
                   std::to_string(kFontPixels) + "))).createTextLine();\n";
    ScriptRun run = RunPrograms({program}, options);
    FcFini();
    EXPECT_EQ(run.uncaught, 0);
    ASSERT_EQ(ink.size(), 2u);
    EXPECT_NEAR(ink[1][1] - ink[0][1], right, 1.5);
    EXPECT_NEAR(ink[1][0] - ink[0][0], left, 1.5);
    EXPECT_EQ(ink[1][2], ink[0][2]);
    EXPECT_EQ(ink[1][3], ink[0][3]);
}

// A line's node is a text line's own: it knows its line, is visible at unit scale, has drawn
// nowhere yet (and once drawn, keeps where on the device), leaves its render option unset, and holds a device of the
// text fields' platform for its device-font glyphs (none when the player has no text fields). A plain sprite has none
// of this.
TEST(TextLineRender, ALinesNodeKeepsItsLineAndADeviceOfItsOwn) {
    for (const bool withFields : {true, false}) {
        SCOPED_TRACE(withFields ? "text fields installed" : "no text fields");
        DeviceFieldHost fields;
        if (withFields) EditTextObject::Install(&fields);
        MadeDisplayObjects made;
        bool checked = false;
        ScriptRunOptions options;
        options.after = [&](PlayerZvmCore* core) {
            ASSERT_EQ(made.objects.size(), 2u);
            SObject* node = made.objects[0]->node();
            const TextSObject* record = TextSObject::Of(node);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->line(), static_cast<void*>(TextLineObject::FromObject(made.objects[0])));
            EXPECT_NE(node->m_flags & SObject::kVisible, 0u);
            EXPECT_EQ(node->m_xScale, 100);
            EXPECT_EQ(node->m_yScale, 100);
            EXPECT_TRUE(SRECT::IsEmpty(record->deviceBounds()));
            MemoryCanvas canvas;
            RenderOnStage(core->player(), node, &canvas, kFlat);
            const SRECT drawn = record->deviceBounds();
            EXPECT_FALSE(SRECT::IsEmpty(drawn));
            EXPECT_EQ((std::vector<int32_t>{drawn.xmin, drawn.xmax, drawn.ymin, drawn.ymax}),
                      (std::vector<int32_t>{node->m_devBounds.xmin, node->m_devBounds.xmax, node->m_devBounds.ymin,
                                            node->m_devBounds.ymax}));
            EXPECT_EQ(record->renderOption(), -1);
            EXPECT_EQ(record->device() != nullptr, withFields);
            EXPECT_EQ(TextSObject::Of(made.objects[1]->node()), nullptr);
            checked = true;
            DestroyTextSupport();
        };
        ScriptRun run = RunPrograms({"import zorvel.display.Sprite;\n"
                                     "import zorvel.text.engine.ElementFormat;\n"
                                     "import zorvel.text.engine.FontDescription;\n"
                                     "import zorvel.text.engine.TextBlock;\n"
                                     "import zorvel.text.engine.TextElement;\n"
                                     "var b: TextBlock = new TextBlock(new TextElement('one',\n"
                                     "    new ElementFormat(new FontDescription('DejaVu Sans'), 12)));\n"
                                     "b.createTextLine();\n"
                                     "new Sprite();\n"},
                                    options);
        FcFini();
        EditTextObject::Uninstall();
        EXPECT_TRUE(run.booted);
        EXPECT_EQ(run.uncaught, 0);
        EXPECT_TRUE(checked);
    }
}

// A line that masks a red square shows the square through its glyphs: as a clip shape the line
// gives its glyphs' outlines with no paint of its own, as cairo fills the same glyphs in red. The
// nodes are script's, with no display list of their own: the mask stands where its list's root
// puts it.
TEST(TextLineRender, ALineAsAMaskClipsByItsGlyphsOutlines) {
    const std::string path = InstalledFontFile(kUpright.family);
    ASSERT_FALSE(path.empty());
    MadeDisplayObjects made;
    MemoryCanvas canvas;
    ScriptRunOptions options;
    options.after = [&](PlayerZvmCore* core) {
        ASSERT_EQ(made.objects.size(), 3u);
        RenderOnStage(core->player(), made.objects[1]->node(), &canvas, kFlat);
        DestroyTextSupport();
    };
    ScriptRun run = RunPrograms(
        {std::string("import zorvel.display.Shape;\n"
                     "import zorvel.display.Sprite;\n"
                     "import zorvel.text.engine.ElementFormat;\n"
                     "import zorvel.text.engine.FontDescription;\n"
                     "import zorvel.text.engine.TextBlock;\n"
                     "import zorvel.text.engine.TextElement;\n"
                     "import zorvel.text.engine.TextLine;\n"
                     "var f: ElementFormat = new ElementFormat(new FontDescription('") +
         kUpright.family + "'), " + std::to_string(kFontPixels) + ", " + std::to_string(kColour) +
         ");\n"
         "var line: TextLine = new TextBlock(new TextElement('" +
         kText +
         "', f)).createTextLine();\n"
         "line.x = " +
         std::to_string(kFlat.x) + "; line.y = " + std::to_string(kFlat.y) +
         ";\n"
         "var c: Sprite = new Sprite();\n"
         "var square: Shape = new Shape();\n"
         "square.graphics.beginFill(0xFF0000); square.graphics.drawRect(0, 0, 200, 60); square.graphics.endFill();\n"
         "c.addChild(square); c.addChild(line); square.mask = line;\n"
         "trace(square.mask == line);\n"},
        options);
    FcFini();
    EXPECT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, std::vector<std::string>{"true"});
    const FrameComparison cmp = CompareAndKeep(canvas, DrawPeerLine(path, kFlat, 0, 0xFF0000), "textline-mask");
    EXPECT_GE(cmp.psnr, 30);
    EXPECT_GE(cmp.closeShare, 0.9);
}

}  // namespace
