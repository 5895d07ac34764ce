// The drawing API from a compiled program draws the same pixels as the drawing command list
// given the same shapes from C++ (coordinates converted by the unit rule), both rendered by the
// display list's renderer.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "MadeDisplayObjects.h"
#include "ScriptRunner.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/raster/Gradient.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "vm/memory/PlayerTelemetry.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

constexpr int32_t kSize = 64;  // pixels

int32_t Twips(double pixels) { return static_cast<int32_t>(std::nearbyint(pixels * 20)); }

// Renders a drawing (a copy of it on a node of a new display list) into pixels.
std::vector<uint32_t> Render(CorePlayer* player, const DrawingCommandList& drawing) {
    DisplayList display(player);
    display.SetCamera(SRECT{0, kSize * 20, 0, kSize * 20}, SRECT{0, kSize, 0, kSize}, 2, DisplayList::kShowAll);
    auto* node = new SObject(player, &display);
    node->m_parent = display.Root();
    display.Root()->m_bottomChild = node;
    node->m_drawing = drawing.Clone(node).release();
    MemoryCanvas canvas;
    EXPECT_TRUE(canvas.Allocate(kSize, kSize));
    DisplayRenderer renderer(&display);
    EXPECT_TRUE(renderer.UpdateScreen(&canvas, 0xFFFFFF));
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x) pixels.push_back(canvas.Pixel(x, y));
    return pixels;
}

// A round rectangle's path as the drawing API defines it: quarter ellipses as two quadratics
// through their 45-degree points.
void RoundRect(DrawingCommandList& list, SObject* node, double x, double y, double w, double h, double ew, double eh) {
    const double X = x * 20, Y = y * 20, W = w * 20, H = h * 20;
    double rx = std::fmin(W, ew * 20) / 2, ry = std::fmin(H, eh * 20) / 2;
    auto n = [](double v) { return static_cast<int32_t>(std::nearbyint(v)); };
    const double c = 0.923879532511, s = 0.382683432365, d = 0.707106781187;
    // Unit-circle points of one quarter, counterclockwise in screen terms from angle 0.
    struct Step {
        double cx, sy;
    };
    const Step control1{c, s}, end1{d, d}, control2{s, c}, end2{0, 1};
    auto corner = [&](double cx, double cy, int quarter) {
        // Rotating by 90 degrees: (cos, sin) -> (-sin, cos).
        auto rot = [quarter](Step p) {
            for (int i = 0; i < quarter; ++i) p = Step{-p.sy, p.cx};
            return p;
        };
        Step p1 = rot(control1), e1 = rot(end1), p2 = rot(control2), e2 = rot(end2);
        list.CurveTo(node, n(cx + rx / c * p1.cx), n(cy + ry / c * p1.sy), n(cx + rx * e1.cx), n(cy + ry * e1.sy));
        list.CurveTo(node, n(cx + rx / c * p2.cx), n(cy + ry / c * p2.sy), n(cx + rx * e2.cx), n(cy + ry * e2.sy));
    };
    list.MoveTo(node, n(X + W), n(Y + H - ry));
    corner(X + W - rx, Y + H - ry, 0);
    list.LineTo(node, n(X + rx), n(Y + H));
    corner(X + rx, Y + H - ry, 1);
    list.LineTo(node, n(X), n(Y + ry));
    corner(X + rx, Y + ry, 2);
    list.LineTo(node, n(X + W - rx), n(Y));
    corner(X + W - rx, Y + ry, 3);
    list.LineTo(node, n(X + W), n(Y + H - ry));
}

TEST(Graphics, ScriptDrawsWhatTheCommandListDraws) {
    std::vector<DisplayObject*> made;
    DisplayObject::SetCreationObserver(
        [](DisplayObject* object, void* context) {
            static_cast<std::vector<DisplayObject*>*>(context)->push_back(object);
        },
        &made);
    std::vector<uint32_t> fromScript, fromList;
    ScriptRunOptions options;
    options.after = [&](PlayerZvmCore* core) {
        ASSERT_EQ(made.size(), 1u);
        const DrawingCommandList* drawing = DrawingCommandList::Of(made[0]->node());
        ASSERT_NE(drawing, nullptr);
        fromScript = Render(core->player(), *drawing);

        SObject owner(core->player(), nullptr);
        DrawingCommandList list;
        list.BeginFill(&owner, 0xFF2040, false, 75);
        list.MoveTo(&owner, Twips(2.5), Twips(3));
        list.LineTo(&owner, Twips(22.5), Twips(3));
        list.LineTo(&owner, Twips(22.5), Twips(13.25));
        list.LineTo(&owner, Twips(2.5), Twips(13.25));
        list.LineTo(&owner, Twips(2.5), Twips(3));
        list.EndFill(&owner);
        list.LineStyle(&owner, 3, 0x20A020, false, 0x0280 | 0x0020, 100, static_cast<int32_t>(2.5 * 256));
        list.MoveTo(&owner, Twips(4), Twips(60));
        list.CurveTo(&owner, Twips(30.05), Twips(30), Twips(60), Twips(58));
        list.LineStyle(&owner, 0, 0, true, 0, 100, 768);
        list.BeginFill(&owner, 0x3366CC, false, 100);
        RoundRect(list, &owner, 40 - 9.5, 20 - 9.5, 19, 19, 19, 19);
        list.EndFill(&owner);
        list.BeginFill(&owner, 0xE0C000, false, 60);
        RoundRect(list, &owner, 5, 30, 24, 14, 8, 6);
        list.MoveTo(&owner, Twips(34), Twips(34));
        list.CubicCurveTo(&owner, Twips(50), Twips(34), Twips(50), Twips(50), Twips(34), Twips(50));
        list.EndFill(&owner);
        fromList = Render(core->player(), list);
    };
    ScriptRun run = RunPrograms({"import zorvel.display.*;\n"
                                 "var s = new Shape();\n"
                                 "var g = s.graphics;\n"
                                 "trace(g == s.graphics);\n"
                                 "g.beginFill(0xFF2040, 0.75); g.drawRect(2.5, 3, 20, 10.25); g.endFill();\n"
                                 "g.lineStyle(3, 0x20A020, 1, false, \"normal\", \"square\", \"miter\", 2.5);\n"
                                 "g.moveTo(4, 60); g.curveTo(30.05, 30, 60, 58);\n"
                                 "g.lineStyle();\n"
                                 "g.beginFill(0x3366CC); g.drawCircle(40, 20, 9.5); g.endFill();\n"
                                 "g.beginFill(0xE0C000, 0.6); g.drawRoundRect(5, 30, 24, 14, 8, 6);\n"
                                 "g.moveTo(34, 34); g.cubicCurveTo(50, 34, 50, 50, 34, 50); g.endFill();\n"
                                 "try { g.drawRect(0, 0, NaN, 1); } catch (e: ArgumentError) { trace(e.errorID); }\n"},
                                options);
    DisplayObject::SetCreationObserver(nullptr, nullptr);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"true", "2004"}));
    ASSERT_EQ(fromScript.size(), fromList.size());
    size_t painted = 0;
    for (size_t i = 0; i < fromScript.size(); ++i) {
        if (fromList[i] != 0xFFFFFFFFu) ++painted;
        ASSERT_EQ(fromScript[i], fromList[i]) << "pixel " << i % kSize << "," << i / kSize;
    }
    EXPECT_GT(painted, static_cast<size_t>(kSize * kSize / 4));
}

// Triangles at odd twips, each a fill of its own over those before it, drawn at factor 4 beside
// cairo given the same points (samples at the same places, each tested alone): the fills' edges
// keep the points below the sample grid, so a pixel is off by at most the samples cairo's own
// rounding of a crossing to 1/256 of its pixel tips over.
TEST(Graphics, FillsAtOddTwipsCoverTheSamplesCairoCovers) {
    constexpr int32_t kFactor = 4;
    struct Triangle {
        uint32_t colour;
        int32_t x[3], y[3];
    };
    std::vector<Triangle> triangles;
    std::mt19937 random(77);
    auto uniform = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    const uint32_t colours[3] = {0x2050C0, 0xC04020, 0x20A060};
    for (int32_t i = 0; i < 300; ++i) {
        Triangle t{colours[i % 3], {}, {}};
        const int32_t cx = uniform(0, kSize * 20), cy = uniform(0, kSize * 20);
        for (int32_t k = 0; k < 3; ++k) t.x[k] = cx + uniform(-160, 160), t.y[k] = cy + uniform(-160, 160);
        triangles.push_back(t);
    }
    std::vector<uint32_t> ours;
    ScriptRunOptions options;
    options.after = [&](PlayerZvmCore* core) {
        SObject owner(core->player(), nullptr);
        DrawingCommandList list;
        for (const Triangle& t : triangles) {
            list.BeginFill(&owner, t.colour, false, 100);
            list.MoveTo(&owner, t.x[0], t.y[0]);
            for (int32_t k : {1, 2, 0}) list.LineTo(&owner, t.x[k], t.y[k]);
            list.EndFill(&owner);
        }
        ours = Render(core->player(), list);
    };
    ScriptRun run = RunPrograms({"var unused = 0;\n"}, options);
    ASSERT_TRUE(run.booted);
    ASSERT_EQ(ours.size(), static_cast<size_t>(kSize * kSize));
    const int32_t side = kSize * kFactor;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_translate(cr, 0, 0.5);  // our sample lies at the top of its subscanline
    cairo_scale(cr, kFactor / 20.0, kFactor / 20.0);
    for (const Triangle& t : triangles) {
        cairo_move_to(cr, t.x[0], t.y[0]);
        cairo_line_to(cr, t.x[1], t.y[1]);
        cairo_line_to(cr, t.x[2], t.y[2]);
        cairo_close_path(cr);
        cairo_set_source_rgb(cr, ((t.colour >> 16) & 0xFF) / 255.0, ((t.colour >> 8) & 0xFF) / 255.0,
                             (t.colour & 0xFF) / 255.0);
        cairo_fill(cr);
    }
    cairo_surface_flush(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int32_t stride = cairo_image_surface_get_stride(surface);
    int32_t worst = 0;
    double squares = 0;
    for (int32_t y = 0; y < kSize; ++y) {
        for (int32_t x = 0; x < kSize; ++x) {
            for (int32_t lane = 0; lane < 3; ++lane) {
                int32_t sum = 0;
                for (int32_t sy = 0; sy < kFactor; ++sy)
                    for (int32_t sx = 0; sx < kFactor; ++sx)
                        sum += data[(y * kFactor + sy) * stride + (x * kFactor + sx) * 4 + lane];
                const int32_t d = std::abs(static_cast<int32_t>((ours[y * kSize + x] >> (8 * lane)) & 0xFF) -
                                           sum / (kFactor * kFactor));
                worst = std::max(worst, d);
                squares += static_cast<double>(d) * d;
            }
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(squares / (kSize * kSize * 3), 1e-10));
    EXPECT_GE(psnr, 45) << "max difference " << worst;
    EXPECT_LE(worst, 28) << "PSNR " << psnr;  // two samples of these colours against white
}

// Paths and meshes from script reach the list as the same commands that C++ gives it, and bad
// vectors or names raise their errors before anything is recorded.
TEST(Graphics, PathsAndMeshesFromScript) {
    std::vector<DisplayObject*> made;
    DisplayObject::SetCreationObserver(
        [](DisplayObject* object, void* context) {
            static_cast<std::vector<DisplayObject*>*>(context)->push_back(object);
        },
        &made);
    std::vector<uint32_t> fromScript, fromList;
    uint32_t commandsAfterErrors = 0;
    ScriptRunOptions options;
    options.after = [&](PlayerZvmCore* core) {
        ASSERT_EQ(made.size(), 2u);
        const DrawingCommandList* drawing = DrawingCommandList::Of(made[0]->node());
        ASSERT_NE(drawing, nullptr);
        fromScript = Render(core->player(), *drawing);
        const DrawingCommandList* rejected = DrawingCommandList::Of(made[1]->node());
        commandsAfterErrors = rejected != nullptr ? rejected->Count() : 0;

        SObject owner(core->player(), nullptr);
        DrawingCommandList list;
        list.BeginFill(&owner, 0x2040D0, false, 100);
        const int32_t star[] = {1, 2, 2, 2, 2};
        const double starData[] = {32, 2, 50, 58, 4, 22, 60, 22, 14, 58};
        list.DrawPath(&owner, star, 5, starData, 10, DrawingCommandList::kWindingNonZero);
        list.EndFill(&owner);
        list.BeginFill(&owner, 0xD02020, false, 50);
        const double mesh[] = {2, 40, 20, 40, 2, 62, 40, 40, 40, 62, 62, 40};
        list.DrawTriangles(&owner, mesh, 12, nullptr, 0, nullptr, 0, -1);
        list.EndFill(&owner);
        fromList = Render(core->player(), list);
    };
    ScriptRun run = RunPrograms(
        {"import zorvel.display.*;\n"
         "var s = new Shape();\n"
         "var g = s.graphics;\n"
         "g.beginFill(0x2040D0);\n"
         "g.drawPath(Vector.<int>([1, 2, 2, 2, 2]), Vector.<Number>([32, 2, 50, 58, 4, 22, 60, 22, 14, 58]), "
         "\"nonZero\");\n"
         "g.endFill();\n"
         "g.beginFill(0xD02020, 0.5);\n"
         "g.drawTriangles(Vector.<Number>([2, 40, 20, 40, 2, 62, 40, 40, 40, 62, 62, 40]), null, null, \"negative\");\n"
         "g.endFill();\n"
         "var r = new Shape().graphics;\n"
         "var ints = Vector.<int>([1, 2]);\n"
         "var six = Vector.<Number>([0, 0, 1, 1, 2, 2]);\n"
         "function tryIt(f: Function): void {\n"
         "    try { f(); trace(\"ok\"); } catch (e: ArgumentError) { trace(e.errorID); }\n"
         "}\n"
         "tryIt(function (): void { r.drawPath(ints, Vector.<Number>([1, 2, 3, 4, 5])); });\n"
         "tryIt(function (): void { r.drawPath(ints, Vector.<Number>([1, 2, 3, 4]), \"sideways\"); });\n"
         "tryIt(function (): void { r.drawPath(new Vector.<int>(), Vector.<Number>([1, 2, 3]), \"sideways\"); });\n"
         "tryIt(function (): void { r.drawPath(null, six); });\n"
         "tryIt(function (): void { r.drawTriangles(Vector.<Number>([0, 0, 1, 1, 2, 2, 3, 3, 4, 4])); });\n"
         "tryIt(function (): void { r.drawTriangles(six, Vector.<int>([0, 1])); });\n"
         "tryIt(function (): void { r.drawTriangles(six, null, Vector.<Number>([0, 0, 0])); });\n"
         "tryIt(function (): void { r.drawTriangles(six, null, null, \"both\"); });\n"
         "tryIt(function (): void { r.drawTriangles(new Vector.<Number>()); });\n"
         "var twelve = new Vector.<Number>(12);\n"
         "tryIt(function (): void { r.drawTriangles(twelve, null, new Vector.<Number>(18)); });\n"
         "tryIt(function (): void { r.drawTriangles(twelve, null, new Vector.<Number>(12), null); });\n"},
        options);
    DisplayObject::SetCreationObserver(nullptr, nullptr);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"2004", "2008", "ok", "ok", "2004", "2004", "2004", "2008", "ok", "ok", "ok"}));
    // The two accepted meshes, each after the move that starts its figure: nothing else reached
    // the list.
    EXPECT_EQ(commandsAfterErrors, 4u);
    ASSERT_EQ(fromScript.size(), fromList.size());
    size_t painted = 0;
    for (size_t i = 0; i < fromScript.size(); ++i) {
        if (fromList[i] != 0xFFFFFFFFu) ++painted;
        ASSERT_EQ(fromScript[i], fromList[i]) << "pixel " << i % kSize << "," << i / kSize;
    }
    EXPECT_GT(painted, static_cast<size_t>(kSize * kSize / 4));
}

// Runs the program and hands the drawing command lists of the shapes it made, in order.
void RunDrawing(const std::string& program, std::vector<std::string>* lines,
                const std::function<void(const std::vector<const DrawingCommandList*>&)>& check) {
    std::vector<DisplayObject*> made;
    DisplayObject::SetCreationObserver(
        [](DisplayObject* object, void* context) {
            static_cast<std::vector<DisplayObject*>*>(context)->push_back(object);
        },
        &made);
    ScriptRunOptions options;
    options.after = [&](PlayerZvmCore*) {
        std::vector<const DrawingCommandList*> lists;
        for (DisplayObject* object : made) lists.push_back(DrawingCommandList::Of(object->node()));
        check(lists);
    };
    ScriptRun run = RunPrograms({program}, options);
    DisplayObject::SetCreationObserver(nullptr, nullptr);
    ASSERT_TRUE(run.booted);
    *lines = run.lines;
}

std::vector<DrawingCommandList::Command> CommandsOf(const DrawingCommandList* list) {
    std::vector<DrawingCommandList::Command> out;
    if (list == nullptr) return out;
    list->ForEach([&](const DrawingCommandList::Command& c) {
        out.push_back(c);
        return true;
    });
    return out;
}

TEST(Graphics, GradientsStoreTheirStopsFlagsAndMatrix) {
    std::vector<std::string> lines;
    RunDrawing("import zorvel.display.*;\n"
               "var g = new Shape().graphics;\n"
               "g.beginGradientFill(\"linear\", [1, 2, 3], [1, 1], [0, 128, 255]);\n"  // alpha count differs
               "var twenty = []; for (var i = 0; i < 20; i++) twenty.push(0x010203 * i);\n"
               "g.beginGradientFill(\"linear\", twenty, null, null);\n"
               "g.lineGradientStyle(\"radial\", [0xFF0000, 0x00FF00], [0.5, NaN], [10, 300]);\n"  // a ratio above 255
               "g.beginGradientFill(\"radial\", [0xFF0000, 0x0000FF], [0.5, 1], [0, 255],\n"
               "    {a: 2, b: 0, c: 0, d: 0.5, tx: 10.56, ty: -3.3}, \"reflect\", \"linearRGB\", 0.5);\n"
               "g.lineGradientStyle(\"radial\", [1], [1], [0], null, \"repeat\", \"rgb\", -7);\n"
               "function tryIt(f: Function): void {\n"
               "    try { f(); trace(\"ok\"); } catch (e: Error) { trace(e.errorID); }\n"
               "}\n"
               "tryIt(function (): void { g.beginGradientFill(\"conic\", [1], [1], [0]); });\n"
               "tryIt(function (): void { g.beginGradientFill(null, [1], [1], [0]); });\n"
               "tryIt(function (): void { g.beginGradientFill(\"linear\", null, [1], [0]); });\n",
               &lines, [](const std::vector<const DrawingCommandList*>& lists) {
                   ASSERT_EQ(lists.size(), 1u);
                   const std::vector<DrawingCommandList::Command> cmds = CommandsOf(lists[0]);
                   ASSERT_EQ(cmds.size(), 3u);
                   for (const auto& c : cmds) ASSERT_EQ(c.kind, DrawingCommandList::kBeginGradientFill);
                   // Twenty colours: the first sixteen, evenly spread, opaque.
                   const auto* sixteen = static_cast<const GradientRecord*>(cmds[0].Pointer(3));
                   ASSERT_EQ(sixteen->count, 16);
                   for (int i = 0; i < 16; ++i) {
                       EXPECT_EQ(sixteen->ratio[i], 17 * i);
                       EXPECT_EQ(sixteen->colour[i], 0xFF000000u | (0x010203u * i)) << i;
                   }
                   EXPECT_EQ(cmds[0].U(0) >> 16, 1u);  // linear
                   EXPECT_EQ(cmds[0].U(5), 0u);
                   const auto* unit = static_cast<const GeomMatrix*>(cmds[0].Pointer(1));
                   EXPECT_DOUBLE_EQ(unit->GetA(), 0.1220703125);
                   EXPECT_DOUBLE_EQ(unit->GetB(), 0);
                   // Radial, reflected, in linear light, focal point 0.5 as 128/255; the matrix's
                   // translation in whole twips.
                   EXPECT_EQ(cmds[1].U(0) >> 16, 0u);
                   EXPECT_EQ(cmds[1].U(5), 0x0800u | 0x0200u | 128u);
                   EXPECT_EQ(cmds[1].U(0) & 0xFF00, 0u);  // a fill
                   const auto* m = static_cast<const GeomMatrix*>(cmds[1].Pointer(1));
                   EXPECT_DOUBLE_EQ(m->GetA(), 2);
                   EXPECT_DOUBLE_EQ(m->GetD(), 0.5);
                   EXPECT_EQ(m->tx, 211);
                   EXPECT_EQ(m->ty, -66);
                   const auto* two = static_cast<const GradientRecord*>(cmds[1].Pointer(3));
                   EXPECT_EQ(two->colour[0] >> 24, 127u);
                   // A line style, repeated, with a focal point below -1 held at -1.
                   EXPECT_EQ(cmds[2].U(5), 0x1000u | 0x101u);
                   EXPECT_EQ((cmds[2].U(0) >> 8) & 0xFF, 1u);
               });
    EXPECT_EQ(lines, (std::vector<std::string>{"2008", "2007", "2007"}));
}

// Corners as quarter circles of fitted radii; sides of no length left out; copies deep and
// detached from their source.
TEST(Graphics, RoundRectComplexAndCopyFrom) {
    std::vector<std::string> lines;
    RunDrawing("import zorvel.display.*;\n"
               "var a = new Shape(); var b = new Shape(); var c = new Shape();\n"
               "a.graphics.beginFill(0xFF0000);\n"
               "a.graphics.drawRoundRectComplex(0, 0, 100, 100, 80, 80, 0, 0);\n"
               "b.graphics.copyFrom(a.graphics);\n"
               "a.graphics.lineTo(5, 5);\n"
               "c.graphics.lineTo(1, 1);\n"
               "c.graphics.copyFrom(c.graphics);\n"
               "try { a.graphics.drawRoundRectComplex(0, 0, 1, 1, 0, NaN, 0, 0); } catch (e: ArgumentError) {\n"
               "    trace(e.errorID);\n"
               "}\n",
               &lines, [](const std::vector<const DrawingCommandList*>& lists) {
                   ASSERT_EQ(lists.size(), 3u);
                   const std::vector<DrawingCommandList::Command> a = CommandsOf(lists[0]), b = CommandsOf(lists[1]);
                   // The top radii of 80 px share the 100 px top side: 50 px each, so the top side has no
                   // length; the bottom corners are square.
                   std::vector<uint8_t> kinds;
                   for (const auto& c : b) kinds.push_back(c.kind);
                   using L = DrawingCommandList;
                   EXPECT_EQ(kinds,
                             (std::vector<uint8_t>{L::kBeginFill, L::kMoveTo, L::kLineTo, L::kLineTo, L::kCurveTo,
                                                   L::kCurveTo, L::kCurveTo, L::kCurveTo, L::kLineTo}));
                   ASSERT_EQ(b.size(), 9u);
                   EXPECT_EQ(b[1].I(0), 2000);
                   EXPECT_EQ(b[1].I(1), 2000);
                   EXPECT_EQ(b[3].I(0), 0);
                   EXPECT_EQ(b[3].I(1), 1000);  // up the left side to the top-left corner's start
                   EXPECT_EQ(b[4].I(0), 0);
                   EXPECT_EQ(b[4].I(1), static_cast<int32_t>(std::nearbyint(1000 * 0.585786437626905)));
                   EXPECT_EQ(b[5].I(2), 1000);  // the top-left corner ends at the top's middle...
                   EXPECT_EQ(b[5].I(3), 0);
                   EXPECT_EQ(b[7].I(2), 2000);  // ...where the top-right one starts
                   EXPECT_EQ(b[7].I(3), 1000);
                   EXPECT_EQ(b[8].I(0), 2000);  // back down to the start
                   EXPECT_EQ(b[8].I(1), 2000);
                   // The source went on drawing; the copy did not follow.
                   EXPECT_EQ(a.size(), b.size() + 1);
                   // Copying from itself leaves a graphics empty.
                   EXPECT_EQ(lists[2], nullptr);
               });
    EXPECT_EQ(lines, (std::vector<std::string>{"2004"}));
}

}  // namespace

namespace {

// Script can only read a Graphics from its shape or sprite: one per owner, never made by itself.
TEST(Graphics, OnePerOwnerAndNoneMadeByScript) {
    ScriptRun run = RunScripts({"import zorvel.display.Graphics;\n"
                                "import zorvel.display.Shape;\n"
                                "import zorvel.display.Sprite;\n"
                                "var s: Sprite = new Sprite();\n"
                                "var h: Shape = new Shape();\n"
                                "trace(s.graphics == s.graphics, h.graphics == h.graphics, s.graphics != h.graphics);\n"
                                "try {\n"
                                "    var g: Graphics = new Graphics();\n"
                                "    g.beginFill(0xFF0000);\n"
                                "    g.drawRect(0, 0, 10, 10);\n"
                                "    trace('made');\n"
                                "} catch (e: Error) { trace(e.errorID); }\n"});
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"true true true", "2012"}));
}

// A shape or sprite drawn through its Graphics measures what was drawn, stroke included, in its
// parent's space.
TEST(Graphics, DrawnContentGivesTheObjectsSize) {
    ScriptRun run = RunScripts({"import zorvel.display.Shape;\n"
                                "import zorvel.display.Sprite;\n"
                                "var h: Shape = new Shape();\n"
                                "trace(h.width, h.height);\n"
                                "h.graphics.beginFill(0xFF0000);\n"
                                "h.graphics.drawRect(10, 20, 30, 40);\n"
                                "trace(h.width, h.height);\n"
                                "h.scaleX = 2;\n"
                                "trace(h.width, h.height);\n"
                                "var s: Sprite = new Sprite();\n"
                                "s.graphics.lineStyle(2, 0);\n"
                                "s.graphics.moveTo(0, 0);\n"
                                "s.graphics.lineTo(50, 0);\n"
                                "trace(s.width, s.height);\n"
                                "h.graphics.clear();\n"
                                "trace(h.width, h.height);\n"});
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"0 0", "30 40", "60 40", "52 2", "0 0"}));
}

}  // namespace

namespace {

// The drawing read back as data objects: their kinds, values and paths in pixels.
// The player's telemetry as the names of its spans.
struct SpanNames final : zvm::PlayerTelemetry {
    SpanNames() { active = true; }
    uint64_t GetTime() override { return 0; }
    void WriteStringMetric(const char*, const char*) override {}
    void WriteSpan(const char* name, uint64_t, bool) override { names.emplace_back(name); }
    std::vector<std::string> names;
};

// Each reading of a drawing is one telemetry span.
TEST(Graphics, ReadingTheDrawingIsATelemetrySpan) {
    SpanNames spans;
    ScriptRunOptions options;
    options.before = [&spans](PlayerZvmCore* core) { core->player()->telemetry = &spans; };
    options.after = [](PlayerZvmCore* core) { core->player()->telemetry = nullptr; };
    ScriptRun run =
        RunPrograms({"import zorvel.display.Shape;\n"
                     "var s: Shape = new Shape();\n"
                     "s.graphics.beginFill(0xFF0000); s.graphics.drawRect(0, 0, 4, 4);\n"
                     "trace(s.graphics.readGraphicsData().length, s.graphics.readGraphicsData(false).length);\n"},
                    options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"3 3"}));
    EXPECT_EQ(std::count(spans.names.begin(), spans.names.end(), ".as.readGraphicsData"), 2)
        << ::testing::PrintToString(spans.names);
    EXPECT_EQ(spans.nesting, 0);
}

TEST(Graphics, ReadGraphicsDataGivesStylesAndPathsInPixels) {
    ScriptRun run = RunPrograms(
        {"import zorvel.display.BitmapData;\n"
         "import zorvel.display.Graphics;\n"
         "import zorvel.display.GraphicsBitmapFill;\n"
         "import zorvel.display.GraphicsEndFill;\n"
         "import zorvel.display.GraphicsGradientFill;\n"
         "import zorvel.display.GraphicsPath;\n"
         "import zorvel.display.GraphicsSolidFill;\n"
         "import zorvel.display.GraphicsStroke;\n"
         "import zorvel.display.IGraphicsData;\n"
         "import zorvel.display.Shape;\n"
         "import zorvel.display.Sprite;\n"
         "import zorvel.geom.Matrix;\n"
         "function show(d: Vector.<IGraphicsData>): void {\n"
         "    for (var i: int = 0; i < d.length; i++) {\n"
         "        var o: Object = d[i];\n"
         "        if (o is GraphicsSolidFill) trace('solid', o.color.toString(16), o.alpha);\n"
         "        else if (o is GraphicsGradientFill) trace('gradient', o.type, o.colors[0].toString(16),\n"
         "            o.alphas.join(), o.ratios.join(), o.matrix.a, o.matrix.tx, o.spreadMethod,\n"
         "            o.interpolationMethod);\n"
         "        else if (o is GraphicsPath) trace('path', o.winding, o.commands.join(), o.data.join());\n"
         "        else if (o is GraphicsEndFill) trace('end');\n"
         "        else if (o is GraphicsStroke) trace('stroke', o.thickness, o.fill == null ? null :\n"
         "            (o.fill is GraphicsSolidFill ? o.fill.color.toString(16) : 'gradient'));\n"
         "    }\n"
         "}\n"
         "var s: Shape = new Shape(); var g: Graphics = s.graphics;\n"
         "g.beginFill(0xFF0000, 0.5); g.drawRect(0, 0, 10, 10); g.endFill();\n"
         "show(g.readGraphicsData());\n"
         "trace('--');\n"
         // A stroke over a fill, a lone line in a fill (nothing to fill), a gradient under a
         // non-zero path, a hidden line, and a child's drawing in its parent's space.
         "var p: Sprite = new Sprite(); g = p.graphics;\n"
         "g.lineStyle(2, 0x00FF00); g.beginFill(0x0000FF); g.moveTo(1, 1); g.lineTo(5, 1); g.curveTo(5, 5, 1, 5);\n"
         "g.endFill();\n"
         "g.lineStyle(); g.beginFill(0x112233); g.moveTo(0, 0); g.lineTo(3, 3); g.endFill();\n"
         "var m: Matrix = new Matrix(0.01220703125, 0, 0, 0.01220703125, 14, 10);\n"
         "g.beginGradientFill('linear', [0xFF0000, 0x0000FF], [1, 1], [0, 255], m, 'reflect', 'linearRGB');\n"
         "g.drawPath(Vector.<int>([1, 2, 2]), Vector.<Number>([0, 0, 8, 0, 8, 8]), 'nonZero');\n"
         "g.endFill();\n"
         "var c: Shape = new Shape(); c.x = 30; c.graphics.beginFill(0xABCDEF); c.graphics.drawRect(0, 0, 2, 2);\n"
         "p.addChild(c);\n"
         "show(p.graphics.readGraphicsData());\n"
         "trace('--', p.graphics.readGraphicsData(false).length, new Shape().graphics.readGraphicsData().length);\n"
         // A mesh's triangles (the second culled) as closed contours of its fill.
         "var mesh: Shape = new Shape(); mesh.graphics.beginFill(0x00FF00);\n"
         "mesh.graphics.drawTriangles(Vector.<Number>([0, 0, 4, 0, 0, 4, 10, 10, 10, 14, 14, 10]), null, null,\n"
         "                            'negative');\n"
         "mesh.graphics.endFill(); show(mesh.graphics.readGraphicsData());\n"
         // A bitmap fill comes back with a copy of its pixels; a disposed one's segment is left out.
         "var bd: BitmapData = new BitmapData(4, 2, true, 0x80FF8040); bd.setPixel32(1, 1, 0xFF0000FF);\n"
         "var gone: BitmapData = new BitmapData(2, 2); var q: Shape = new Shape();\n"
         "q.graphics.beginBitmapFill(bd, new Matrix(2, 0, 0, 3, 5, 6), false, true); q.graphics.drawRect(0, 0, 4, 4);\n"
         "q.graphics.beginBitmapFill(gone); q.graphics.drawRect(0, 0, 4, 4); gone.dispose();\n"
         "q.graphics.endFill();\n"
         "var d: Vector.<IGraphicsData> = q.graphics.readGraphicsData();\n"
         "var f: GraphicsBitmapFill = d[0] as GraphicsBitmapFill;\n"
         "trace(d.length, f.bitmapData != bd, f.bitmapData.width, f.bitmapData.height,\n"
         "      f.bitmapData.getPixel32(0, 0).toString(16), bd.getPixel32(0, 0).toString(16),\n"
         "      f.bitmapData.getPixel32(1, 1).toString(16),\n"
         "      f.matrix.a, f.matrix.d, f.matrix.tx, f.matrix.ty, f.repeat, f.smooth, d[2] is GraphicsEndFill);\n"
         // Hidden objects give nothing: a hidden child drops out (the parent's own nine stay), a hidden
         // object reads empty.
         "c.visible = false; var shown: int = p.graphics.readGraphicsData().length; p.visible = false;\n"
         "trace('hidden', shown, p.graphics.readGraphicsData().length);\n"});
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "solid ff0000 0.5",
                             "path evenOdd 1,2,2,2,2 0,0,10,0,10,10,0,10,0,0",
                             "end",
                             "--",
                             "stroke 2 ff00",
                             "path evenOdd 1,2,3 1,1,5,1,5,5,1,5",
                             "stroke NaN null",
                             "solid ff 1",
                             "path evenOdd 1,2,3,2 1,1,5,1,5,5,1,5,1,1",
                             "end",
                             "gradient linear ffff0000 1,1 0,255 0.01220703125 14 reflect linearRGB",
                             "path nonZero 1,2,2,2 0,0,8,0,8,8,0,0",
                             "end",
                             "solid abcdef 1",
                             "path evenOdd 1,2,2,2,2 30,0,32,0,32,2,30,2,30,0",
                             "end",
                             "-- 9 0",
                             "solid ff00 1",
                             "path evenOdd 1,2,2,2 0,0,4,0,0,4,0,0",
                             "end",
                             "3 true 4 2 80ff7f40 80ff7f40 ff0000ff 2 3 5 6 false true true",
                             "hidden 9 0",
                         }));
}

// Drawing the data read back draws the same pixels.
TEST(Graphics, ReadGraphicsDataDrawsBackTheSameDrawing) {
    MadeDisplayObjects made;
    std::vector<uint32_t> original, copy;
    ScriptRunOptions options;
    options.dwzVersion = 13;
    options.after = [&](PlayerZvmCore* core) {
        ASSERT_EQ(made.objects.size(), 2u);
        const DrawingCommandList* a = DrawingCommandList::Of(made.objects[0]->node());
        const DrawingCommandList* b = DrawingCommandList::Of(made.objects[1]->node());
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        original = Render(core->player(), *a);
        copy = Render(core->player(), *b);
    };
    // Fills with holes, curves, a cubic and a non-zero path (the strokes' data are checked above).
    ScriptRun run = RunPrograms(
        {"import zorvel.display.Graphics;\n"
         "import zorvel.display.Shape;\n"
         "var s: Shape = new Shape(); var g: Graphics = s.graphics;\n"
         "g.beginFill(0xFF2040, 0.75); g.drawRect(2.5, 3, 20, 10.25); g.endFill();\n"
         "g.beginFill(0x3366CC); g.drawCircle(40, 20, 9.5); g.drawCircle(40, 20, 4); g.endFill();\n"
         "g.beginFill(0x10C0C0); g.drawRoundRect(2, 30, 30, 20, 8, 6); g.endFill();\n"
         "g.beginFill(0xE0C000, 0.6); g.moveTo(36, 36); g.cubicCurveTo(60, 36, 60, 60, 36, 60); g.endFill();\n"
         "g.beginFill(0x202020);\n"
         "g.drawPath(Vector.<int>([1, 2, 2, 2, 1, 2, 2, 2]),\n"
         "           Vector.<Number>([44, 2, 62, 2, 62, 14, 44, 14, 48, 5, 58, 5, 58, 11, 48, 11]), 'nonZero');\n"
         "g.endFill();\n"
         "var t: Shape = new Shape(); t.graphics.drawGraphicsData(g.readGraphicsData());\n"},
        options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    ASSERT_EQ(original.size(), copy.size());
    size_t painted = 0;
    size_t differing = 0;
    int32_t worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < original.size(); ++i) {
        if (original[i] != 0xFFFFFFFFu) ++painted;
        int32_t most = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            most = std::max(most, std::abs(static_cast<int32_t>((original[i] >> shift) & 0xFF) -
                                           static_cast<int32_t>((copy[i] >> shift) & 0xFF)));
        }
        if (most != 0) ++differing;
        if (most > worst) worst = most, worstAt = i;
    }
    EXPECT_GT(painted, 1000u);
    // The cubic comes back as eight quadratics, not the drawing's own subdivision of it: a few of
    // its edge pixels differ by up to about a third of their coverage (44 of them, all along the
    // cubic, now that fills keep their points below the sample grid).
    EXPECT_LE(differing, 48u);
    EXPECT_LE(worst, 80) << "at " << worstAt % kSize << "," << worstAt / kSize;
}

}  // namespace

// The path data a script draws is counted as memory of the engine's collector, also in a copy
// made by copyFrom, and taken back when its display object is collected.
TEST(Graphics, PathDataIsCountedByTheEnginesCollector) {
    constexpr int kPlayerObjects = DrawingCommandStore::kDependentKind;
    MadeDisplayObjects made;
    const DrawingCommandStore* drawn = nullptr;
    uint64_t countedWithBoth = 0;
    uint64_t countedBefore = 0;
    uint64_t countedAfter = 0;
    size_t storage = 0;
    ScriptRunOptions options;
    options.dwzVersion = 13;
    options.collectBetween = true;
    options.beforeEach = [&](PlayerZvmCore* core, size_t index) {
        if (index != 1) return;
        ASSERT_EQ(made.objects.size(), 2u);
        drawn = &DrawingCommandList::Of(made.objects[0]->node())->Paths();
        const DrawingCommandStore& copied = DrawingCommandList::Of(made.objects[1]->node())->Paths();
        EXPECT_EQ(drawn->MemoryReport(), core->gc());
        EXPECT_EQ(copied.MemoryReport(), core->gc());
        storage = drawn->ReportedElements() + copied.ReportedElements();
        EXPECT_GT(drawn->ReportedElements(), 4000u);
        countedWithBoth = core->gc()->getDependentBytes(kPlayerObjects);
    };
    options.after = [&](PlayerZvmCore* core) {
        countedBefore = core->gc()->getDependentBytes(kPlayerObjects);
        core->gc()->collect();
        countedAfter = core->gc()->getDependentBytes(kPlayerObjects);
    };
    ScriptRun run = RunPrograms(
        {"import zorvel.display.*;\n"
         "public class Keep { public static var shapes: Array; }\n"
         "var codes = new Vector.<int>(); var points = new Vector.<Number>();\n"
         "for (var i: int = 0; i < 2000; i++) { codes.push(i == 0 ? 1 : 2); points.push(i % 50, i / 50); }\n"
         "var a = new Shape(); a.graphics.beginFill(0xFF); a.graphics.drawPath(codes, points);\n"
         "var b = new Shape(); b.graphics.copyFrom(a.graphics);\n"
         "Keep.shapes = [a, b]; a = null; b = null;\n",
         "import zorvel.utils.getDefinitionByName;\n"
         "Object(getDefinitionByName(\"Keep\")).shapes = null;\n"},
        options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_GE(countedWithBoth, storage);
    // Both stores went with their objects.
    EXPECT_LE(countedAfter + storage, countedBefore);
    EXPECT_TRUE(made.objects.empty());
}
