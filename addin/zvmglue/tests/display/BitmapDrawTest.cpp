// BitmapData's colour transform, filters and drawing from compiled programs: colour transforms
// against their formula, filters against the filter engine applied to the same pixels from C++,
// and drawings of shapes and bitmaps against cairo's drawing of the same scene.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "MadeDisplayObjects.h"
#include "PixelCompare.h"
#include "ScriptRunner.h"
#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/BlurBitmapFilter.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "zvmglue/display/BitmapObjectGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

// The Bitmaps a run makes: the script wraps each result in one.
struct Shown : MadeDisplayObjects {
    std::vector<BitmapObject*> Bitmaps() const {
        std::vector<BitmapObject*> out;
        for (DisplayObject* o : objects)
            if (auto* b = dynamic_cast<BitmapObject*>(o); b != nullptr) out.push_back(b);
        return out;
    }
};

std::vector<uint32_t> PixelsOf(BitmapObject* bitmap) {
    PixelCanvas* canvas = bitmap->bitmapData()->bitmap()->Canvas();
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < canvas->CanvasHeight(); ++y)
        for (int32_t x = 0; x < canvas->CanvasWidth(); ++x) out.push_back(canvas->Pixel(x, y));
    return out;
}

// Script helpers: bitmaps of pseudo-random pixels from a seed, and a Bitmap around a result.
const char* const kHelpers = "import zorvel.display.*;\n"
                             "import zorvel.geom.*;\n"
                             "import zorvel.filters.*;\n"
                             "function noisy(w: int, h: int, transparent: Boolean, seed: uint) {\n"
                             "    var bd = new BitmapData(w, h, transparent, 0);\n"
                             "    for (var y: int = 0; y < h; y++)\n"
                             "        for (var x: int = 0; x < w; x++) {\n"
                             "            seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF;\n"
                             "            bd.setPixel32(x, y, seed);\n"
                             "        }\n"
                             "    return bd;\n"
                             "}\n"
                             // The Bitmaps stay referenced: the test reads them after the run,
                             // and a collection may come before.
                             "var shownBitmaps: Array = [];\n"
                             "function show(bd) { shownBitmaps.push(new Bitmap(bd)); return bd; }\n"
                             "function tryIt(f: Function): void {\n"
                             "    try { f(); trace(\"ok\"); } catch (e: Error) { trace(e.errorID); }\n"
                             "}\n";

uint32_t Transform(uint32_t c, int32_t mul, int32_t add) {
    return static_cast<uint32_t>(std::clamp(((static_cast<int32_t>(c) * mul) >> 8) + add, 0, 255));
}

}  // namespace

// An opaque bitmap's colours inside the rectangle follow (c x multiplier) >> 8 + offset, clamped;
// its alpha stays 0xFF whatever the alpha terms say, and the pixels outside stay.
TEST(BitmapDraw, ColorTransformFollowsItsFormula) {
    Shown shown;
    std::vector<uint32_t> before, after;
    ScriptRunOptions options;
    options.after = [&](PlayerZvmCore*) {
        const auto bitmaps = shown.Bitmaps();
        ASSERT_EQ(bitmaps.size(), 2u);
        before = PixelsOf(bitmaps[0]);
        after = PixelsOf(bitmaps[1]);
    };
    ScriptRun run = RunPrograms({std::string(kHelpers) +
                                 "var a = noisy(12, 9, false, 7);\n"
                                 "show(a.clone());\n"
                                 "var t = {redMultiplier: 0.5, greenMultiplier: 1.75, blueMultiplier: -0.25,\n"
                                 "         alphaMultiplier: 0.5, redOffset: 20, greenOffset: -30, blueOffset: 300,\n"
                                 "         alphaOffset: -10};\n"
                                 "a.colorTransform(new Rectangle(2, 1, 7, 6), t);\n"
                                 "show(a);\n"
                                 "tryIt(function (): void { a.colorTransform(null, t); });\n"
                                 "tryIt(function (): void { a.colorTransform(a.rect, null); });\n"
                                 "var gone = new BitmapData(2, 2); gone.dispose();\n"
                                 "tryIt(function (): void { gone.colorTransform(new Rectangle(0, 0, 1, 1), t); });\n"},
                                options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"2007", "2007", "2015"}));
    ASSERT_EQ(before.size(), 12u * 9u);
    ASSERT_EQ(after.size(), before.size());
    for (int32_t y = 0; y < 9; ++y) {
        for (int32_t x = 0; x < 12; ++x) {
            const uint32_t c = before[y * 12 + x];
            uint32_t expected = c;
            if (x >= 2 && x < 9 && y >= 1 && y < 7) {
                expected = 0xFF000000u | Transform((c >> 16) & 0xFF, 128, 20) << 16 |
                           Transform((c >> 8) & 0xFF, 448, -30) << 8 | Transform(c & 0xFF, -64, 300);
            }
            ASSERT_EQ(after[y * 12 + x], expected) << x << "," << y;
        }
    }
}

// applyFilter writes what the filter engine makes of the source rectangle, placed at the point
// (its reach included), and generateFilterRect reports the engine's output rectangle; a bitmap
// that filters itself gives what filtering a copy gives.
TEST(BitmapDraw, ApplyFilterPlacesTheEnginesOutput) {
    Shown shown;
    std::vector<std::vector<uint32_t>> results;
    ScriptRunOptions options;
    options.after = [&](PlayerZvmCore*) {
        for (BitmapObject* b : shown.Bitmaps()) results.push_back(PixelsOf(b));
    };
    ScriptRun run =
        RunPrograms({std::string(kHelpers) +
                     "var src = show(noisy(20, 16, true, 99));\n"
                     "var dst = new BitmapData(40, 30, true, 0x20FF0000);\n"
                     "var blur = new BlurFilter(4, 6, 2);\n"
                     "dst.applyFilter(src, new Rectangle(3, 2, 12, 10), new Point(9, 7), blur);\n"
                     "show(dst);\n"
                     "var r = dst.generateFilterRect(new Rectangle(3, 2, 12, 10), blur);\n"
                     "trace(r.x, r.y, r.width, r.height);\n"
                     "var r2 = dst.generateFilterRect(new Rectangle(-5, -5, 10, 10), blur);\n"
                     "trace(r2.x, r2.y, r2.width, r2.height);\n"
                     "var self = noisy(20, 16, true, 99);\n"
                     "var copy = self.clone();\n"
                     "self.applyFilter(self, self.rect, new Point(0, 0), blur);\n"
                     "copy.applyFilter(copy.clone(), copy.rect, new Point(0, 0), blur);\n"
                     "show(self); show(copy);\n"
                     "tryIt(function (): void { dst.applyFilter(src, src.rect, new Point(0, 0), null); });\n"
                     "tryIt(function (): void { dst.applyFilter(null, src.rect, new Point(0, 0), blur); });\n"
                     "tryIt(function (): void { dst.applyFilter(src, src.rect, new Point(0x7FFFFFF0, 0), blur); });\n"
                     "tryIt(function (): void { dst.generateFilterRect(src.rect, null); });\n"},
                    options);
    ASSERT_TRUE(run.booted);
    // The blur's reach for 4 x 6 at quality 2, from the engine.
    BlurBitmapFilter blur;
    blur.blurX = 4;
    blur.blurY = 6;
    blur.quality = 2;
    SRECT out;
    const SRECT area = MakeRect(3, 2, 15, 12);
    blur.CalcFilterRect(MakeRect(0, 0, 40, 30), area, &out, 1, {});
    SRECT clipped;
    blur.CalcFilterRect(MakeRect(0, 0, 40, 30), MakeRect(0, 0, 5, 5), &clipped, 1, {});
    auto text = [](const SRECT& r) {
        return std::to_string(r.xmin) + " " + std::to_string(r.ymin) + " " + std::to_string(r.xmax - r.xmin) + " " +
               std::to_string(r.ymax - r.ymin);
    };
    EXPECT_EQ(run.lines, (std::vector<std::string>{text(out), text(clipped), "2007", "2007", "2015", "2007"}));
    ASSERT_EQ(results.size(), 4u);

    // The engine's output of the source rectangle, placed so that its corner lands at (9, 7).
    auto source = PixelCanvas::Create(20, 16, 1);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 20; ++x) source->SetPixel(x, y, results[0][y * 20 + x]);
    SRECT own;
    blur.CalcFilterRect(source->Bounds(), area, &own, 1, {});
    auto filtered = PixelCanvas::Create(own.xmax - own.xmin, own.ymax - own.ymin, 1);
    ASSERT_TRUE(blur.Apply(source.get(), area, filtered.get(), own, source->Bounds(), {}));
    const uint32_t background = 0x20200000u;  // 0x20FF0000 premultiplied
    for (int32_t y = 0; y < 30; ++y) {
        for (int32_t x = 0; x < 40; ++x) {
            const int32_t fx = x - 9 + area.xmin - own.xmin, fy = y - 7 + area.ymin - own.ymin;
            const bool inside = fx >= 0 && fy >= 0 && fx < filtered->CanvasWidth() && fy < filtered->CanvasHeight();
            const uint32_t expected = inside ? filtered->Pixel(fx, fy) : background;
            ASSERT_EQ(results[1][y * 40 + x], expected) << x << "," << y;
        }
    }
    EXPECT_EQ(results[2], results[3]);
}

namespace {

// Cairo's drawing of the scene the draw test's program draws: rectangles of a colour (after the
// colour transform) over pixels given, through the matrix, inside the clip.
std::vector<uint32_t> CairoScene(const std::vector<uint32_t>& under, int32_t w, int32_t h) {
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_flush(target);
    auto* bits = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target));
    const int32_t stride = cairo_image_surface_get_stride(target) / 4;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) bits[y * stride + x] = under[y * w + x];
    cairo_surface_mark_dirty(target);
    cairo_t* cr = cairo_create(target);
    cairo_rectangle(cr, 0, 0, 20, h);  // the clip rectangle
    cairo_clip(cr);
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, 2, 0, 0, 2, 3, 4);
    cairo_transform(cr, &matrix);
    // 0xFF8000 at alpha 0.75 (stored as 191) with red x 0.5 and blue + 40.
    cairo_set_source_rgba(cr, 127 / 255.0, 128 / 255.0, 40 / 255.0, 191 / 255.0);
    cairo_rectangle(cr, 2, 3, 10, 6);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 0, 128 / 255.0, 40 / 255.0, 1);
    cairo_rectangle(cr, 1, 10, 4, 3);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) out.push_back(bits[y * stride + x]);
    cairo_surface_destroy(target);
    return out;
}

// Cairo's drawing of a bitmap's pixels scaled by 3 x 2 and moved by (1, 2), nearest pixels, over
// pixels given.
std::vector<uint32_t> CairoBitmap(const std::vector<uint32_t>& under, int32_t w, int32_t h,
                                  const std::vector<uint32_t>& pixels, int32_t pw, int32_t ph) {
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_t* source = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_surface_flush(target);
    cairo_surface_flush(source);
    auto* t = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target));
    auto* s = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(source));
    const int32_t ts = cairo_image_surface_get_stride(target) / 4, ss = cairo_image_surface_get_stride(source) / 4;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) t[y * ts + x] = under[y * w + x];
    for (int32_t y = 0; y < ph; ++y)
        for (int32_t x = 0; x < pw; ++x) s[y * ss + x] = pixels[y * pw + x];
    cairo_surface_mark_dirty(target);
    cairo_surface_mark_dirty(source);
    cairo_t* cr = cairo_create(target);
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, 3, 0, 0, 2, 1, 2);
    cairo_transform(cr, &matrix);
    cairo_rectangle(cr, 0, 0, pw, ph);
    cairo_clip(cr);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) out.push_back(t[y * ts + x]);
    cairo_surface_destroy(target);
    cairo_surface_destroy(source);
    return out;
}

}  // namespace

// draw renders a shape through the matrix and colour transform inside the clip over the pixels
// already there, and a bitmap through a matrix, as cairo draws the same; the argument errors.
// applyFilter follows the running content's version: a glow whose work plane is wider than
// 2880 pixels (the bitmap limit up to version 9) fails in version-9 content and is applied in
// later content, though its output fits both.
TEST(BitmapDraw, ApplyFilterFollowsTheContentsVersion) {
    for (const auto& [version, expected] : {std::pair<int32_t, const char*>{9, "2077"}, {10, "applied"}}) {
        ScriptRunOptions options;
        options.dwzVersion = version;
        ScriptRun run =
            RunPrograms({std::string(kHelpers) +
                         "var src = new BitmapData(2876, 1, true, 0xFFFF0000);\n"
                         "var dst = new BitmapData(2880, 3, true, 0);\n"
                         "try {\n"
                         "    dst.applyFilter(src, src.rect, new Point(0, 0), new GlowFilter(0xFF, 1, 2, 1));\n"
                         "    trace('applied');\n"
                         "} catch (e: Error) { trace(e.errorID); }\n"},
                        options);
        ASSERT_TRUE(run.booted);
        EXPECT_EQ(run.lines, std::vector<std::string>{expected}) << "version " << version;
    }
}

// A bitmap drawn enlarged with smoothing shows colours between its pixels'; without, only its
// own; drawWithQuality "low" (one sample a pixel) smooths nothing a display object holds.
TEST(BitmapDraw, SmoothedDrawsBlendBetweenThePixels) {
    ScriptRunOptions options;
    options.dwzVersion = 13;
    ScriptRun run = RunPrograms({std::string(kHelpers) +
                                 "var pic = new BitmapData(2, 1, false, 0);\n"
                                 "pic.setPixel(1, 0, 0xFFFFFF);\n"
                                 "function between(bd) {\n"
                                 "    var n: int = 0;\n"
                                 "    for (var x: int = 0; x < bd.width; x++) {\n"
                                 "        var v: uint = bd.getPixel(x, 4) & 0xFF;\n"
                                 "        if (v != 0 && v != 255) n++;\n"
                                 "    }\n"
                                 "    return n;\n"
                                 "}\n"
                                 "var m = {a: 8, b: 0, c: 0, d: 8, tx: 0, ty: 0};\n"
                                 "var smooth = new BitmapData(16, 8, false, 0);\n"
                                 "smooth.draw(pic, m, null, null, null, true);\n"
                                 "var hard = new BitmapData(16, 8, false, 0);\n"
                                 "hard.draw(pic, m, null, null, null, false);\n"
                                 "var shown = new Bitmap(pic);\n"
                                 "shown.smoothing = true;\n"
                                 "var held = new Sprite();\n"
                                 "held.addChild(shown);\n"
                                 "var high = new BitmapData(16, 8, false, 0);\n"
                                 "high.drawWithQuality(held, m, null, null, null, false, \"high\");\n"
                                 "var low = new BitmapData(16, 8, false, 0);\n"
                                 "low.drawWithQuality(held, m, null, null, null, false, \"low\");\n"
                                 "trace(between(smooth) > 0, between(hard), between(high) > 0, between(low));\n"},
                                options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, std::vector<std::string>{"true 0 true 0"});
}

TEST(BitmapDraw, DrawMatchesCairo) {
    Shown shown;
    std::vector<std::vector<uint32_t>> results;
    ScriptRunOptions options;
    options.dwzVersion = 13;
    options.after = [&](PlayerZvmCore*) {
        for (BitmapObject* b : shown.Bitmaps()) results.push_back(PixelsOf(b));
    };
    ScriptRun run = RunPrograms(
        {std::string(kHelpers) +
         "var s = new Shape();\n"
         "s.graphics.beginFill(0xFF8000, 0.75); s.graphics.drawRect(2, 3, 10, 6); s.graphics.endFill();\n"
         "s.graphics.beginFill(0x008000); s.graphics.drawRect(1, 10, 4, 3); s.graphics.endFill();\n"
         "s.x = 100;\n"  // the source's own place does not count
         "var under = noisy(32, 32, true, 5);\n"
         "show(under.clone());\n"
         "var m = {a: 2, b: 0, c: 0, d: 2, tx: 3, ty: 4};\n"
         "under.draw(s, m, {redMultiplier: 0.5, greenMultiplier: 1, blueMultiplier: 1, alphaMultiplier: 1,\n"
         "                  redOffset: 0, greenOffset: 0, blueOffset: 40, alphaOffset: 0},\n"
         "           null, new Rectangle(0, 0, 20, 32));\n"
         "show(under);\n"
         "var pic = show(noisy(5, 4, true, 11));\n"
         "var canvas = noisy(24, 16, false, 3);\n"
         "show(canvas.clone());\n"
         "canvas.drawWithQuality(pic, {a: 3, b: 0, c: 0, d: 2, tx: 1, ty: 2}, null, \"normal\", null, false,"
         " \"16x16\");\n"
         "show(canvas);\n"
         "tryIt(function (): void { canvas.draw(null); });\n"
         "tryIt(function (): void { canvas.draw({}); });\n"
         "tryIt(function (): void { canvas.draw(pic, null, null, \"sideways\"); });\n"
         "tryIt(function (): void { canvas.drawWithQuality(pic, null, null, null, null, false, \"ultra\"); });\n"
         "var gone = new BitmapData(2, 2); gone.dispose();\n"
         "tryIt(function (): void { canvas.draw(gone); });\n"
         "tryIt(function (): void { gone.draw(pic); });\n"},
        options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"2007", "2005", "2008", "2004", "2005", "2015"}));
    ASSERT_EQ(results.size(), 5u);
    // The canvas is opaque: cairo composes the bitmap over it as well.
    EXPECT_LE(LargestChannelDifference(results[1], CairoScene(results[0], 32, 32)), 2);
    EXPECT_LE(LargestChannelDifference(results[4], CairoBitmap(results[3], 24, 16, results[2], 5, 4)), 1);
    EXPECT_NE(results[0], results[1]);
    EXPECT_NE(results[3], results[4]);
}

// copyChannel moves one channel into another inside the placed area; pixelDissolve stores its
// fill colour premultiplied and checks its count before the source; perlinNoise keeps at most
// 255 octaves and takes offsets only from Points, 0 for the rest.
TEST(BitmapDraw, ChannelCopyAndGenerators) {
    Shown shown;
    std::vector<std::vector<uint32_t>> results;
    ScriptRunOptions options;
    options.dwzVersion = 13;
    options.after = [&](PlayerZvmCore*) {
        for (BitmapObject* b : shown.Bitmaps()) results.push_back(PixelsOf(b));
    };
    ScriptRun run = RunPrograms(
        {std::string(kHelpers) +
         "var src = show(noisy(10, 8, false, 21));\n"
         "var dst = noisy(12, 10, false, 4);\n"
         "show(dst.clone());\n"
         "dst.copyChannel(src, new Rectangle(2, 1, 6, 5), new Point(3, 4), 1, 4);\n"
         "show(dst);\n"
         "var d = new BitmapData(8, 4, true, 0);\n"
         "var next = d.pixelDissolve(d, d.rect, new Point(0, 0), 7, 32, 0x80FF0000);\n"
         "trace(next != 7, d.getPixel32(0, 0).toString(16), d.getPixel32(5, 3).toString(16));\n"
         "var gone = new BitmapData(2, 2); gone.dispose();\n"
         "tryIt(function (): void { d.pixelDissolve(gone, d.rect, new Point(0, 0), 1, -1); });\n"
         "tryIt(function (): void { d.pixelDissolve(gone, d.rect, new Point(0, 0), 1, 1); });\n"
         "tryIt(function (): void { d.pixelDissolve(null, d.rect, new Point(0, 0)); });\n"
         "function perlin(octaves: uint, offsets: Array) {\n"
         "    var p = new BitmapData(16, 12, true, 0);\n"
         "    p.perlinNoise(9, 7, octaves, 42, false, true, 15, false, offsets);\n"
         "    return p;\n"
         "}\n"
         "trace(perlin(300, null).compare(perlin(255, null)), perlin(3, null).compare(perlin(4, null)) != 0);\n"
         "trace(perlin(4, [new Point(3, 4), new Point(5, 6)]).compare(\n"
         "      perlin(4, [new Point(3, 4), new Point(5, 6), new Point(0, 0), new Point(0, 0)])));\n"
         "trace(perlin(3, [new Point(3, 4), \"x\", 7]).compare(perlin(3, [new Point(3, 4)])),\n"
         "      perlin(3, [new Point(3, 4)]).compare(perlin(3, null)) != 0);\n"
         "trace(perlin(2, null).getPixel32(5, 5) != 0);\n"},
        options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"true 80ff0000 80ff0000", "2027", "2015", "2007", "0 true", "0",
                                                   "0 true", "true"}));
    ASSERT_EQ(results.size(), 3u);
    const std::vector<uint32_t>& src = results[0];
    const std::vector<uint32_t>& before = results[1];
    const std::vector<uint32_t>& after = results[2];
    for (int32_t y = 0; y < 10; ++y) {
        for (int32_t x = 0; x < 12; ++x) {
            uint32_t expected = before[y * 12 + x];
            if (x >= 3 && x < 9 && y >= 4 && y < 9) {
                const uint32_t red = (src[(y - 4 + 1) * 10 + (x - 3 + 2)] >> 16) & 0xFF;
                expected = (expected & 0xFFFFFF00u) | red;
            }
            ASSERT_EQ(after[y * 12 + x], expected) << x << "," << y;
        }
    }
}
