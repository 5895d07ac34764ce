// Bitmap fills and strokes of the drawing API from compiled programs, rendered by the display
// list's renderer beside cairo's drawing of the same bitmap pattern.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "MadeDisplayObjects.h"
#include "PixelCompare.h"
#include "ScriptRunner.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "zvmglue/display/BitmapObjectGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

constexpr int32_t kSize = 64;

using Image = std::vector<uint32_t>;

// A copy of the drawing on a node of a new display list, rendered over white.
Image Render(CorePlayer* player, const DrawingCommandList& drawing) {
    DisplayList display(player);
    display.SetCamera(SRECT{0, kSize * 20, 0, kSize * 20}, SRECT{0, kSize, 0, kSize}, 4, DisplayList::kShowAll);
    auto* node = new SObject(player, &display);
    node->m_parent = display.Root();
    display.Root()->m_bottomChild = node;
    node->m_drawing = drawing.Clone(node).release();
    MemoryCanvas canvas;
    EXPECT_TRUE(canvas.Allocate(kSize, kSize));
    DisplayRenderer renderer(&display);
    renderer.UpdateScreen(&canvas, 0xFFFFFF);
    Image out;
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x) out.push_back(canvas.Pixel(x, y) | 0xFF000000u);
    return out;
}

// The rectangle (pixels) filled with the bitmap's pixels through the pattern matrix, repeated or
// with its edge pixels extended, nearest pixels, over white.
Image CairoFill(const PixelCanvas& pixels, const cairo_matrix_t& pattern, bool repeat, double x, double y, double w,
                double h) {
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_surface_t* source =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels.CanvasWidth(), pixels.CanvasHeight());
    cairo_surface_flush(source);
    auto* bits = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(source));
    const int32_t stride = cairo_image_surface_get_stride(source) / 4;
    for (int32_t j = 0; j < pixels.CanvasHeight(); ++j)
        for (int32_t i = 0; i < pixels.CanvasWidth(); ++i) bits[j * stride + i] = pixels.Pixel(i, j);
    cairo_surface_mark_dirty(source);
    cairo_t* cr = cairo_create(target);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // A pattern's matrix maps user space into the pattern: the inverse of the fill's.
    cairo_pattern_t* fill = cairo_pattern_create_for_surface(source);
    cairo_matrix_t inverse = pattern;
    cairo_matrix_invert(&inverse);
    cairo_pattern_set_matrix(fill, &inverse);
    cairo_pattern_set_filter(fill, CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(fill, repeat ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
    cairo_set_source(cr, fill);
    cairo_pattern_destroy(fill);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    const auto* out = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(target));
    const int32_t ts = cairo_image_surface_get_stride(target) / 4;
    Image image;
    for (int32_t j = 0; j < kSize; ++j)
        for (int32_t i = 0; i < kSize; ++i) image.push_back(out[j * ts + i] | 0xFF000000u);
    cairo_surface_destroy(source);
    cairo_surface_destroy(target);
    return image;
}

}  // namespace

// A bitmap fill paints the bitmap data's pixels through its matrix, repeated or clipped, as cairo
// paints the same pattern, and shows later changes of the pixels; a bitmap stroke paints the
// bitmap's colour along the stroke; a missing or disposed bitmap is refused.
TEST(GraphicsBitmap, FillsPaintTheBitmapAsCairoDoes) {
    MadeDisplayObjects made;
    std::vector<Image> drawn;
    std::vector<Image> expected;
    Image solidStroke;
    ScriptRunOptions options;
    options.dwzVersion = 13;
    options.after = [&](PlayerZvmCore* core) {
        ASSERT_EQ(made.objects.size(), 4u);
        auto* pattern = static_cast<BitmapObject*>(made.objects[0])->bitmapData()->bitmap()->Canvas();
        for (size_t i = 1; i < 4; ++i)
            drawn.push_back(Render(core->player(), *DrawingCommandList::Of(made.objects[i]->node())));
        cairo_matrix_t repeat, clipped;
        cairo_matrix_init(&repeat, 2, 0, 0, 3, 4, 3);
        cairo_matrix_init(&clipped, 3, 0, 0, 3, 10, 10);
        expected.push_back(CairoFill(*pattern, repeat, true, 2, 2, 40, 30));
        expected.push_back(CairoFill(*pattern, clipped, false, 6, 6, 36, 30));
        // The stroke in the bitmap's one colour, from C++.
        SObject owner(core->player(), nullptr);
        DrawingCommandList list;
        list.LineStyle(&owner, 4, 0x2080C0, false, 0, 100, 768);
        list.MoveTo(&owner, 10 * 20, 50 * 20);
        list.LineTo(&owner, 54 * 20, 40 * 20);
        solidStroke = Render(core->player(), list);
    };
    ScriptRun run =
        RunPrograms({"import zorvel.display.*;\n"
                     "import zorvel.geom.*;\n"
                     "var bd = new BitmapData(5, 4, true, 0);\n"
                     "for (var y: int = 0; y < 4; y++)\n"
                     "    for (var x: int = 0; x < 5; x++)\n"
                     "        bd.setPixel32(x, y, ((x * 50 + 40) << 24) | (x * 60) << 16 | (y * 80) << 8 | 0x40);\n"
                     "var holder = new Bitmap(bd);\n"
                     "var a = new Shape();\n"
                     "a.graphics.beginBitmapFill(bd, {a: 2, b: 0, c: 0, d: 3, tx: 4, ty: 3});\n"
                     "a.graphics.drawRect(2, 2, 40, 30); a.graphics.endFill();\n"
                     "var b = new Shape();\n"
                     "b.graphics.beginBitmapFill(bd, {a: 3, b: 0, c: 0, d: 3, tx: 10, ty: 10}, false);\n"
                     "b.graphics.drawRect(6, 6, 36, 30); b.graphics.endFill();\n"
                     "bd.setPixel32(2, 1, 0xFF00FF00);\n"  // after the fills were recorded
                     "var solid = new BitmapData(3, 3, false, 0x2080C0);\n"
                     "var c = new Shape();\n"
                     "c.graphics.lineStyle(4); c.graphics.lineBitmapStyle(solid);\n"
                     "c.graphics.moveTo(10, 50); c.graphics.lineTo(54, 40);\n"
                     "function tryIt(f: Function): void {\n"
                     "    try { f(); trace(\"ok\"); } catch (e: Error) { trace(e.errorID); }\n"
                     "}\n"
                     "tryIt(function (): void { c.graphics.beginBitmapFill(null); });\n"
                     "var gone = new BitmapData(2, 2); gone.dispose();\n"
                     "tryIt(function (): void { c.graphics.beginBitmapFill(gone); });\n"
                     "tryIt(function (): void { c.graphics.lineBitmapStyle(gone); });\n"},
                    options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"2007", "2015", "2015"}));
    ASSERT_EQ(drawn.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "repeated" : "clipped");
        EXPECT_LE(LargestChannelDifference(drawn[i], expected[i], 3), 1);
    }
    EXPECT_EQ(drawn[2], solidStroke);
    EXPECT_GT(std::count(solidStroke.begin(), solidStroke.end(), 0xFF2080C0u), 40);
}

// drawGraphicsData draws what the calls its objects stand for draw: a stroke, fills of each kind,
// paths and triangles, an end of fill, and lines off for a stroke without a fill.
TEST(GraphicsBitmap, GraphicsDataDrawsAsItsCalls) {
    MadeDisplayObjects made;
    std::vector<Image> drawn;
    ScriptRunOptions options;
    options.dwzVersion = 13;
    options.after = [&](PlayerZvmCore* core) {
        ASSERT_EQ(made.objects.size(), 2u);
        for (DisplayObject* o : made.objects) {
            const DrawingCommandList* list = DrawingCommandList::Of(o->node());
            ASSERT_NE(list, nullptr);
            drawn.push_back(Render(core->player(), *list));
        }
    };
    ScriptRun run = RunPrograms(
        {"import zorvel.display.*;\n"
         "var bd = new BitmapData(4, 4, false, 0x336699); bd.setPixel(1, 2, 0xFFCC00);\n"
         "var star = Vector.<int>([1, 2, 2, 2, 2]);\n"
         "var points = Vector.<Number>([32, 2, 50, 58, 4, 22, 60, 22, 14, 58]);\n"
         "var mesh = Vector.<Number>([2, 40, 20, 40, 2, 62]);\n"
         "var m = {a: 2, b: 0, c: 0, d: 2, tx: 1, ty: 1};\n"
         "var direct = new Shape(); var g = direct.graphics;\n"
         "g.lineStyle(3, 0x20A020, 0.5, false, \"normal\", \"square\", \"miter\", 2);\n"
         "g.beginFill(0xD02020, 0.75); g.drawPath(star, points, \"nonZero\"); g.endFill();\n"
         "g.lineStyle();\n"
         "g.beginBitmapFill(bd, m, true, false); g.drawTriangles(mesh); g.endFill();\n"
         "g.beginGradientFill(\"linear\", [0xFF0000, 0x0000FF], [1, 1], [0, 255]);\n"
         "g.drawPath(Vector.<int>([1, 2, 2, 2]), Vector.<Number>([40, 40, 62, 40, 62, 62, 40, 62]));\n"
         "g.endFill();\n"
         "var data = new Vector.<zorvel.display.IGraphicsData>();\n"
         "data.push(new GraphicsStroke(3, false, \"normal\", \"square\", \"miter\", 2,\n"
         "                             new GraphicsSolidFill(0x20A020, 0.5)));\n"
         "data.push(new GraphicsSolidFill(0xD02020, 0.75));\n"
         "data.push(new GraphicsPath(star, points, \"nonZero\"));\n"
         "data.push(new GraphicsEndFill());\n"
         "data.push(new GraphicsStroke());\n"
         "data.push(new GraphicsBitmapFill(bd, m, true, false));\n"
         "data.push(new GraphicsTrianglePath(mesh));\n"
         "data.push(null);\n"
         "data.push(new GraphicsGradientFill(\"linear\", [0xFF0000, 0x0000FF], [1, 1], [0, 255]));\n"
         "data.push(new GraphicsPath(Vector.<int>([1, 2, 2, 2]), Vector.<Number>([40, 40, 62, 40, 62, 62, 40, 62])));\n"
         "data.push(new GraphicsEndFill());\n"
         "var fromData = new Shape(); fromData.graphics.drawGraphicsData(data);\n"
         "fromData.graphics.drawGraphicsData(null);\n"
         "trace(data.length);\n"},
        options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"11"}));
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0], drawn[1]);
    EXPECT_GT(std::count_if(drawn[0].begin(), drawn[0].end(), [](uint32_t p) { return p != 0xFFFFFFFFu; }), 500);
}

// Textured meshes: each triangle maps its corners' (u, v) into the bitmap fill's pixels, as a
// cairo pattern through the same affine map paints the quad the two triangles make; a textured
// mesh under a solid fill draws nothing.
TEST(GraphicsBitmap, TexturedTrianglesMapTheirCorners) {
    MadeDisplayObjects made;
    std::vector<Image> drawn;
    std::vector<Image> expected;
    ScriptRunOptions options;
    options.dwzVersion = 13;
    options.after = [&](PlayerZvmCore* core) {
        ASSERT_EQ(made.objects.size(), 4u);
        auto* pattern = static_cast<BitmapObject*>(made.objects[0])->bitmapData()->bitmap()->Canvas();
        for (size_t i = 1; i < 4; ++i)
            drawn.push_back(Render(core->player(), *DrawingCommandList::Of(made.objects[i]->node())));
        // Texel (u x 8, v x 8) to pixels: scaled by 5 x 4 from (10, 10); then turned a quarter.
        cairo_matrix_t scaled, turned;
        cairo_matrix_init(&scaled, 5, 0, 0, 4, 10, 10);
        cairo_matrix_init(&turned, 0, 4, -5, 0, 50, 10);
        expected.push_back(CairoFill(*pattern, scaled, false, 10, 10, 40, 32));
        expected.push_back(CairoFill(*pattern, turned, false, 10, 10, 40, 32));
    };
    ScriptRun run = RunPrograms(
        {"import zorvel.display.*;\n"
         "var bd = new BitmapData(8, 8, false, 0);\n"
         "for (var y: int = 0; y < 8; y++)\n"
         "    for (var x: int = 0; x < 8; x++) bd.setPixel(x, y, (x * 32) << 16 | (y * 32) << 8 | ((x + y) & 1) * "
         "255);\n"
         "var holder = new Bitmap(bd);\n"
         "var quad = Vector.<Number>([10, 10, 50, 10, 50, 42, 10, 42]);\n"
         "var two = Vector.<int>([0, 1, 2, 0, 2, 3]);\n"
         "var a = new Shape(); a.graphics.beginBitmapFill(bd);\n"
         "a.graphics.drawTriangles(quad, two, Vector.<Number>([0, 0, 1, 0, 1, 1, 0, 1])); a.graphics.endFill();\n"
         "var b = new Shape(); b.graphics.beginBitmapFill(bd);\n"
         "b.graphics.drawTriangles(quad, two, Vector.<Number>([0, 1, 0, 0, 1, 0, 1, 1]));\n"
         "b.graphics.endFill();\n"
         "var c = new Shape(); c.graphics.beginFill(0xFF0000);\n"
         "c.graphics.drawTriangles(quad, two, Vector.<Number>([0, 0, 1, 0, 1, 1, 0, 1])); c.graphics.endFill();\n"},
        options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_LE(LargestChannelDifference(drawn[0], expected[0], 3), 2);
    EXPECT_LE(LargestChannelDifference(drawn[1], expected[1], 3), 2);
    EXPECT_EQ(std::count(drawn[2].begin(), drawn[2].end(), 0xFFFFFFFFu), kSize * kSize);
}

namespace {

// Two triangles of a trapezoid whose corners carry (u, v, t), drawn from an 8 x 8 bitmap whose
// texel (x, y) is (32 x, 32 y, 0x40), repeated or clipped.
struct PerspectiveScene {
    double corners[4][2];
    double uvt[4][3];
    bool clipped;
};

constexpr double kFar = 3.0 / 7.0;  // the top side is 24 pixels wide, the bottom one 56

// Draws the scene, then compares each pixel well inside a triangle and away from texel borders
// with the texel that u t, v t and t interpolated across the screen and divided name; a clipped
// bitmap's texels stop at its edges. Returns the pixels compared.
int32_t ExpectTexelsInPerspective(const PerspectiveScene& scene) {
    constexpr int32_t kTexels = 8;
    const int32_t triangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
    // Every digit, so that the program draws the reference's own numbers.
    auto number = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", v);
        return std::string(text);
    };
    std::string vertices, texture;
    for (int32_t k = 0; k < 4; ++k) {
        const char* comma = k == 0 ? "" : ", ";
        vertices += comma + number(scene.corners[k][0]) + ", " + number(scene.corners[k][1]);
        texture += comma + number(scene.uvt[k][0]) + ", " + number(scene.uvt[k][1]) + ", " + number(scene.uvt[k][2]);
    }
    MadeDisplayObjects made;
    Image drawn;
    ScriptRunOptions options;
    options.dwzVersion = 13;
    options.after = [&](PlayerZvmCore* core) {
        ASSERT_EQ(made.objects.size(), 2u);
        drawn = Render(core->player(), *DrawingCommandList::Of(made.objects[1]->node()));
    };
    ScriptRun run =
        RunPrograms({"import zorvel.display.*;\n"
                     "var bd = new BitmapData(8, 8, false, 0);\n"
                     "for (var y: int = 0; y < 8; y++)\n"
                     "    for (var x: int = 0; x < 8; x++) bd.setPixel(x, y, (x * 32) << 16 | (y * 32) << 8 | 0x40);\n"
                     "var holder = new Bitmap(bd);\n"
                     "var s = new Shape(); s.graphics.beginBitmapFill(bd, null, " +
                     std::string(scene.clipped ? "false" : "true") +
                     ", false);\n"
                     "s.graphics.drawTriangles(Vector.<Number>([" +
                     vertices + "]), Vector.<int>([0, 1, 2, 0, 2, 3]),\n    Vector.<Number>([" + texture +
                     "]));\n"
                     "s.graphics.endFill();\n"},
                    options);
    EXPECT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    if (drawn.size() != static_cast<size_t>(kSize * kSize)) {
        ADD_FAILURE() << "nothing drawn";
        return 0;
    }
    // Barycentric weights of a point in a triangle, all above margin when it lies well inside.
    auto weights = [&](const int32_t* t, double x, double y, double w[3]) {
        const double* a = scene.corners[t[0]];
        const double* b = scene.corners[t[1]];
        const double* c = scene.corners[t[2]];
        const double d = (b[1] - c[1]) * (a[0] - c[0]) + (c[0] - b[0]) * (a[1] - c[1]);
        w[0] = ((b[1] - c[1]) * (x - c[0]) + (c[0] - b[0]) * (y - c[1])) / d;
        w[1] = ((c[1] - a[1]) * (x - c[0]) + (a[0] - c[0]) * (y - c[1])) / d;
        w[2] = 1 - w[0] - w[1];
    };
    auto texelOf = [&](double at) {
        const double texel = std::floor(at);
        return scene.clipped ? std::clamp(texel, 0.0, kTexels - 1.0) : texel;
    };
    int32_t compared = 0;
    int32_t wrong = 0;
    for (int32_t py = 0; py < kSize; ++py) {
        for (int32_t px = 0; px < kSize; ++px) {
            for (const int32_t* t : triangles) {
                double w[3];
                weights(t, px + 0.5, py + 0.5, w);
                constexpr double kMargin = 0.06;
                if (w[0] < kMargin || w[1] < kMargin || w[2] < kMargin) continue;
                double U = 0, V = 0, W = 0;
                for (int32_t k = 0; k < 3; ++k) {
                    U += w[k] * scene.uvt[t[k]][0] * scene.uvt[t[k]][2];
                    V += w[k] * scene.uvt[t[k]][1] * scene.uvt[t[k]][2];
                    W += w[k] * scene.uvt[t[k]][2];
                }
                const double tu = U / W * kTexels, tv = V / W * kTexels;
                constexpr double kBorder = 0.15;
                if (texelOf(tu - kBorder) != texelOf(tu + kBorder) || texelOf(tv - kBorder) != texelOf(tv + kBorder))
                    continue;
                const uint32_t texel = 0xFF000000u | static_cast<uint32_t>(texelOf(tu)) * 32 << 16 |
                                       static_cast<uint32_t>(texelOf(tv)) * 32 << 8 | 0x40;
                ++compared;
                if (drawn[py * kSize + px] != texel) {
                    ++wrong;
                    if (wrong <= 5)
                        ADD_FAILURE() << "pixel " << px << "," << py << std::hex << ": " << drawn[py * kSize + px]
                                      << " not " << texel;
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    return compared;
}

}  // namespace

// Corners with (u, v, t) texture the triangles in perspective. An affine mapping of (u, v) puts
// the texels elsewhere.
TEST(GraphicsBitmap, TrianglesWithDepthTextureInPerspective) {
    const PerspectiveScene scene{
        {{20, 8}, {44, 8}, {60, 56}, {4, 56}}, {{0, 0, kFar}, {1, 0, kFar}, {1, 1, 1}, {0, 1, 1}}, false};
    EXPECT_GT(ExpectTexelsInPerspective(scene), 600);
}

// A clipped bitmap under (u, v) beyond 0 and 1 shows its edge texels there, with no tile of
// the bitmap beside it.
TEST(GraphicsBitmap, ClippedBitmapInPerspectiveKeepsItsEdges) {
    const PerspectiveScene scene{{{20, 8}, {44, 8}, {60, 56}, {4, 56}},
                                 {{-0.5, -0.5, kFar}, {1.5, -0.5, kFar}, {1.5, 1.5, 1}, {-0.5, 1.5, 1}},
                                 true};
    EXPECT_GT(ExpectTexelsInPerspective(scene), 900);
}
