// Bitmap display objects from compiled programs, drawn by the display list's renderer beside
// cairo's drawing of the same bitmap data's pixels placed by the same matrix.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "MadeDisplayObjects.h"
#include "PixelCompare.h"
#include "ScriptRunner.h"
#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "zvmglue/display/BitmapObjectGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

constexpr int32_t kSize = 48;

// The run's i-th display object as the Bitmap it is.
BitmapObject* BitmapAt(const MadeDisplayObjects& made, size_t i) {
    return static_cast<BitmapObject*>(made.objects.at(i));
}  // pixels
constexpr uint32_t kWhite = 0xFFFFFFFFu;

using Image = std::vector<uint32_t>;

// The bitmap's node drawn alone on a new display list over white: a node of the list takes the
// node's character and matrix.
Image RenderOnStage(CorePlayer* player, BitmapObject* bitmap) {
    DisplayList display(player);
    display.SetCamera(SRECT{0, kSize * 20, 0, kSize * 20}, SRECT{0, kSize, 0, kSize}, 4, DisplayList::kShowAll);
    auto* node = new SObject(player, &display);
    node->m_parent = display.Root();
    display.Root()->m_bottomChild = node;
    node->m_character = bitmap->node()->m_character;
    node->m_matrix = bitmap->node()->m_matrix;
    MemoryCanvas canvas;
    EXPECT_TRUE(canvas.Allocate(kSize, kSize));
    DisplayRenderer renderer(&display);
    renderer.UpdateScreen(&canvas, 0xFFFFFF);
    Image out;
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x) out.push_back(canvas.Pixel(x, y) | 0xFF000000u);
    node->m_character = nullptr;  // the script object's
    return out;
}

// Cairo's drawing of the pixels the bitmap data holds now, through the node's matrix (pixels),
// over white (its place rounded to whole pixels when snapped); none: white only.
Image CairoReference(BitmapObject* bitmap, cairo_filter_t filter, bool snapped) {
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(target);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    BitmapDataObject* data = bitmap->bitmapData();
    PixelCanvas* pixels = data != nullptr && data->bitmap() != nullptr ? data->bitmap()->Canvas() : nullptr;
    if (pixels != nullptr) {
        const int32_t w = pixels->CanvasWidth(), h = pixels->CanvasHeight();
        cairo_surface_t* source = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_surface_flush(source);
        auto* bits = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(source));
        const int32_t stride = cairo_image_surface_get_stride(source) / 4;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) bits[y * stride + x] = pixels->Pixel(x, y);
        cairo_surface_mark_dirty(source);
        const GeomMatrix& m = bitmap->node()->m_matrix;
        cairo_matrix_t matrix;
        const double tx = snapped ? std::nearbyint(m.tx / 20.0) : m.tx / 20.0;
        const double ty = snapped ? std::nearbyint(m.ty / 20.0) : m.ty / 20.0;
        cairo_matrix_init(&matrix, m.GetA(), m.GetB(), m.GetC(), m.GetD(), tx, ty);
        cairo_transform(cr, &matrix);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_clip(cr);
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), filter);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        cairo_surface_destroy(source);
    }
    cairo_destroy(cr);
    cairo_surface_flush(target);
    const auto* bits = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(target));
    const int32_t stride = cairo_image_surface_get_stride(target) / 4;
    Image out;
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x) out.push_back(bits[y * stride + x] | 0xFF000000u);
    cairo_surface_destroy(target);
    return out;
}

size_t Painted(const Image& image) {
    return static_cast<size_t>(std::count_if(image.begin(), image.end(), [](uint32_t p) { return p != kWhite; }));
}

// A bitmap data of w x h with translucent and opaque pixels of many colours.
const char* const kPattern =
    "import zorvel.display.*;\n"
    "import zorvel.geom.*;\n"
    "function pattern(w: int, h: int, transparent: Boolean) {\n"
    "    var bd = new BitmapData(w, h, transparent, 0);\n"
    "    for (var y: int = 0; y < h; y++)\n"
    "        for (var x: int = 0; x < w; x++)\n"
    "            bd.setPixel32(x, y, (((x * 37 + y * 11) & 0xFF | 0x30) << 24) | ((x * 40) & 0xFF) << 16 |\n"
    "                                 ((y * 60) & 0xFF) << 8 | ((x * y * 13) & 0xFF));\n"
    "    return bd;\n"
    "}\n";

}  // namespace

// What a Bitmap draws on a display list is cairo's drawing of its bitmap data's current pixels:
// placed, scaled and rotated; after the pixels change under it; after its bitmap data is replaced
// or disposed; smoothed; and opaque.
TEST(BitmapDisplay, DrawsItsBitmapDataAsCairoDoes) {
    MadeDisplayObjects made;
    struct Case {
        const char* what;
        cairo_filter_t filter;
        int32_t tolerance;  // the largest channel difference
        bool blank;
        bool snapped;
    };
    const Case cases[] = {
        {"placed and scaled", CAIRO_FILTER_NEAREST, 0, false, false},
        {"pixels written after it was shown", CAIRO_FILTER_NEAREST, 0, false, false},
        {"bitmap data replaced", CAIRO_FILTER_NEAREST, 0, false, false},
        {"bitmap data disposed", CAIRO_FILTER_NEAREST, 0, true, false},
        {"smoothed and scaled by 2.5", CAIRO_FILTER_BILINEAR, 2, false, false},
        {"opaque, snapped to whole pixels", CAIRO_FILTER_NEAREST, 0, false, true},
        {"rotated by 90 degrees", CAIRO_FILTER_NEAREST, 0, false, false},
    };
    std::vector<Image> drawn, reference;
    std::vector<uint64_t> reported;
    ScriptRunOptions options;
    // Content that samples bitmaps at pixel centres, as cairo does.
    options.dwzVersion = 13;
    options.after = [&](PlayerZvmCore* core) {
        ASSERT_EQ(made.objects.size(), std::size(cases));
        for (size_t i = 0; i < std::size(cases); ++i) {
            drawn.push_back(RenderOnStage(core->player(), BitmapAt(made, i)));
            reference.push_back(CairoReference(BitmapAt(made, i), cases[i].filter, cases[i].snapped));
            BitmapDataObject* data = BitmapAt(made, i)->bitmapData();
            reported.push_back(data != nullptr && data->bitmap() != nullptr ? data->bitmap()->ReportedBytes() : 0);
        }
    };
    ScriptRun run = RunPrograms({std::string(kPattern) +
                                 "var b0 = new Bitmap(pattern(7, 5, true));\n"
                                 "b0.x = 3; b0.y = 2; b0.scaleX = 3; b0.scaleY = 2;\n"
                                 "var d1 = new BitmapData(8, 6, true, 0x80FF0000);\n"
                                 "var b1 = new Bitmap(d1);\n"
                                 "b1.x = 10; b1.y = 4; b1.scaleX = 2; b1.scaleY = 3;\n"
                                 "d1.setPixel32(1, 1, 0xFF00FF00);\n"
                                 "d1.fillRect(new Rectangle(3, 2, 4, 3), 0xC00000FF);\n"
                                 "d1.copyPixels(pattern(3, 3, true), new Rectangle(0, 0, 3, 3), new Point(5, 0));\n"
                                 "d1.lock(); d1.setPixel32(0, 5, 0xFFFFFF00); d1.unlock();\n"
                                 "var b2 = new Bitmap(new BitmapData(4, 4, false, 0x123456));\n"
                                 "b2.bitmapData = pattern(9, 7, true); b2.x = 20; b2.y = 20; b2.scaleX = 2;\n"
                                 "var d3 = pattern(6, 6, true);\n"
                                 "var b3 = new Bitmap(d3); b3.x = 5; b3.y = 5;\n"
                                 "d3.dispose();\n"
                                 "var b4 = new Bitmap(pattern(8, 8, true), \"auto\", true);\n"
                                 "b4.x = 4; b4.y = 4; b4.scaleX = 2.5; b4.scaleY = 2.5;\n"
                                 "trace(b4.smoothing, b4.pixelSnapping);\n"
                                 "var b5 = new Bitmap(pattern(10, 10, false), \"always\");\n"
                                 "b5.x = 6.3; b5.y = 29.6;\n"
                                 "trace(b5.pixelSnapping, b5.bitmapData.transparent);\n"
                                 "var b6 = new Bitmap(pattern(6, 4, true));\n"
                                 "b6.rotation = 90; b6.x = 40; b6.y = 10; b6.scaleX = 2; b6.scaleY = 2;\n"},
                                options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"true auto", "always false"}));
    ASSERT_EQ(drawn.size(), std::size(cases));
    // Each bitmap data object reports its pixels to the collector (a disposed one until it goes).
    EXPECT_EQ(reported,
              (std::vector<uint64_t>{7 * 5 * 4, 8 * 6 * 4, 9 * 7 * 4, 6 * 6 * 4, 8 * 8 * 4, 10 * 10 * 4, 6 * 4 * 4}));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        if (cases[i].blank) {
            EXPECT_EQ(Painted(drawn[i]), 0u);
            continue;
        }
        EXPECT_GT(Painted(drawn[i]), 20u);
        EXPECT_LE(LargestChannelDifference(drawn[i], reference[i], 3), cases[i].tolerance);
    }
}

// The properties' rules and errors, as one script.
TEST(BitmapDisplay, PropertiesAndErrors) {
    MadeDisplayObjects made;
    SRECT bounds;
    int32_t snapping = -1;
    ScriptRunOptions options;
    options.after = [&](PlayerZvmCore*) {
        ASSERT_GE(made.objects.size(), 2u);
        bounds = BitmapAt(made, 1)->shown()->character().bounds;
        snapping = BitmapAt(made, 1)->shown()->character().pixelSnapping;
    };
    ScriptRun run = RunPrograms(
        {"import zorvel.display.*;\n"
         "import zorvel.geom.*;\n"
         "function tryIt(f: Function): void {\n"
         "    try { f(); trace(\"ok\"); } catch (e: Error) { trace(e.errorID); }\n"
         "}\n"
         "var empty = new Bitmap();\n"
         "trace(empty.bitmapData, empty.width, empty.height, empty.pixelSnapping, empty.smoothing);\n"
         "var data = new BitmapData(10, 20);\n"
         "var b = new Bitmap(data, \"never\");\n"
         "trace(b.bitmapData == data, b.width, b.height, b.pixelSnapping);\n"
         "b.scaleX = 2; trace(b.width);\n"
         "tryIt(function (): void { b.pixelSnapping = null; });\n"
         "tryIt(function (): void { b.pixelSnapping = \"sometimes\"; });\n"
         "tryIt(function (): void { new Bitmap(data, null); });\n"
         "var gone = new BitmapData(2, 2); gone.dispose();\n"
         "tryIt(function (): void { b.bitmapData = gone; });\n"
         "trace(b.bitmapData == data);\n"
         "b.pixelSnapping = \"always\"; b.smoothing = true;\n"
         "trace(b.pixelSnapping, b.smoothing);\n"
         "var solid = new BitmapData(4, 4, false, 0);\n"
         "trace(solid.hitTest(new Point(0, 0), 1, b, new Point(2, 2)), solid.hitTest(new Point(0, 0), 1, b,\n"
         "      new Point(20, 20)));\n"
         "b.bitmapData = null; trace(b.bitmapData, b.width);\n"
         "b.bitmapData = data;\n"},
        options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"null 0 0 auto false", "true 10 20 never", "20", "2007", "2008",
                                                   "2007", "2015", "true", "always true", "true false", "null 0"}));
    EXPECT_EQ(bounds, MakeRect(0, 0, 200, 400));
    EXPECT_EQ(snapping, ShownBitmap::kSnapAlways);
}
