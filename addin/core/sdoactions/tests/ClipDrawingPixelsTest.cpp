// What legacy script draws into a clip with the drawing members (fills, curves, lines, a linear
// gradient), drawn by the renderer beside cairo's drawing of the same paths.
#include <gtest/gtest.h>

#include <cairo.h>
#include <functional>
#include <string>
#include <vector>

#include "LoadedMovies.h"
#include "core/sdisplay/testing/SceneCompare.h"

namespace {

using namespace loadedmovies;

constexpr int32_t kClipAt = 20;  // pixels: the drawn clip's place on the stage
// Measured: 39.5 to 99 dB, and 98.4 % of the pixels or more within 2 levels; a fill, stroke or
// gradient off by a pixel, or in the wrong colour, falls well below.
constexpr double kMinPsnr = 36.0;
constexpr double kMinCloseShare = 0.98;

std::string Draw(const std::string& method, std::initializer_list<std::string> args) {
    return CallMethod("c", method, args) + "pop\n";
}

struct Point {
    double x, y;
};
using Points = std::vector<Point>;

// moveTo the first point, lineTo the others.
std::string Polyline(const Points& points) {
    std::string code = Draw("moveTo", {Num(points[0].x), Num(points[0].y)});
    for (size_t i = 1; i < points.size(); ++i) code += Draw("lineTo", {Num(points[i].x), Num(points[i].y)});
    return code;
}

std::string Box(double x, double y, double w, double h) {
    return Polyline({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
}

std::string Array(std::initializer_list<std::string> values) { return Args(values) + "initArray\n"; }

// A two-colour gradient fill over its box matrix, then the box as the path.
std::string GradientBox(const char* type, uint32_t from, uint32_t to, double x, double y, double w, double h) {
    return Var("m", New("Object")) + SetMember("m", "matrixType", Str("box")) + SetMember("m", "x", Num(x)) +
           SetMember("m", "y", Num(y)) + SetMember("m", "w", Num(w)) + SetMember("m", "h", Num(h)) +
           SetMember("m", "r", Num(0)) +
           Draw("beginGradientFill", {Str(type), Array({Num(from), Num(to)}), Array({Num(100), Num(100)}),
                                      Array({Num(0), Num(255)}), Get("m")});
}

void SetSource(cairo_t* cr, uint32_t rgb, double alpha) {
    cairo_set_source_rgba(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha);
}

void CairoPath(cairo_t* cr, const Points& points) {
    cairo_move_to(cr, points[0].x, points[0].y);
    for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].x, points[i].y);
}

void CairoStroke(cairo_t* cr, uint32_t rgb, double width, cairo_line_cap_t cap, cairo_line_join_t join,
                 const Points& points) {
    SetSource(cr, rgb, 1);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, cap);
    cairo_set_line_join(cr, join);
    CairoPath(cr, points);
    cairo_stroke(cr);
}

void CairoGradient(cairo_t* cr, cairo_pattern_t* ramp, uint32_t from, uint32_t to, double x, double y, double w,
                   double h) {
    for (auto [offset, rgb] : {std::pair{0.0, from}, std::pair{1.0, to}})
        cairo_pattern_add_color_stop_rgb(ramp, offset, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                                         (rgb & 0xFF) / 255.0);
    cairo_pattern_set_extend(ramp, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, ramp);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_pattern_destroy(ramp);
}

struct Case {
    const char* name;
    std::string code;                        // draws into the clip "c"
    std::function<void(cairo_t*)> expected;  // the same, in the clip's pixels
};

TEST(ClipDrawingPixelsTest, DrawnPathsLookAsCairoDrawsThem) {
    const Points triangle = {{10, 10}, {150, 30}, {40, 140}};
    const Points bend = {{20, 30}, {140, 40}, {60, 130}};
    const Points corner = {{30, 40}, {130, 40}, {130, 130}};
    const Points peak = {{20, 130}, {80, 20}, {140, 130}};
    const Case cases[] = {
        {"triangle", Draw("beginFill", {Num(0xCC2200), Num(100)}) + Polyline(triangle) + Draw("endFill", {}),
         [&](cairo_t* cr) {
             SetSource(cr, 0xCC2200, 1);
             CairoPath(cr, triangle);
             cairo_fill(cr);
         }},
        // A quadratic curve's control point, as cairo's cubic with the control points at two thirds.
        {"curve",
         Draw("beginFill", {Num(0x2266AA), Num(100)}) + Draw("moveTo", {Num(10), Num(120)}) +
             Draw("curveTo", {Num(80), Num(-40), Num(150), Num(120)}) + Draw("lineTo", {Num(10), Num(120)}) +
             Draw("endFill", {}),
         [](cairo_t* cr) {
             SetSource(cr, 0x2266AA, 1);
             cairo_move_to(cr, 10, 120);
             cairo_curve_to(cr, 10 + 2.0 / 3 * 70, 120 - 2.0 / 3 * 160, 150 - 2.0 / 3 * 70, 120 - 2.0 / 3 * 160, 150,
                            120);
             cairo_close_path(cr);
             cairo_fill(cr);
         }},
        {"half-transparent", Draw("beginFill", {Num(0x00AA00), Num(50)}) + Box(20, 20, 120, 80) + Draw("endFill", {}),
         [](cairo_t* cr) {
             SetSource(cr, 0x00AA00, 0.5);
             cairo_rectangle(cr, 20, 20, 120, 80);
             cairo_fill(cr);
         }},
        // Round caps and joints are the default.
        {"lines", Draw("lineStyle", {Num(6), Num(0x3030C0), Num(100)}) + Polyline(bend),
         [&](cairo_t* cr) { CairoStroke(cr, 0x3030C0, 6, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_ROUND, bend); }},
        // Caps, joints and the miter limit from version 8.
        {"square-caps-miter",
         Draw("lineStyle",
              {Num(8), Num(0x804000), Num(100), Bool(false), Str("normal"), Str("square"), Str("miter"), Num(3)}) +
             Polyline(corner),
         [&](cairo_t* cr) {
             cairo_set_miter_limit(cr, 3);
             CairoStroke(cr, 0x804000, 8, CAIRO_LINE_CAP_SQUARE, CAIRO_LINE_JOIN_MITER, corner);
         }},
        {"no-caps-bevel",
         Draw("lineStyle", {Num(10), Num(0x008080), Num(100), Bool(false), Str("normal"), Str("none"), Str("bevel")}) +
             Polyline(peak),
         [&](cairo_t* cr) { CairoStroke(cr, 0x008080, 10, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_BEVEL, peak); }},
        // A radial gradient fills the box's circle from its centre, padded past the last ratio.
        {"radial-gradient",
         GradientBox("radial", 0xFFFF00, 0x600060, 20, 20, 120, 120) + Box(10, 10, 140, 140) + Draw("endFill", {}),
         [](cairo_t* cr) {
             CairoGradient(cr, cairo_pattern_create_radial(80, 80, 0, 80, 80, 60), 0xFFFF00, 0x600060, 10, 10, 140,
                           140);
         }},
        // A box matrix spans the gradient over the box: red at its left edge to blue at its right.
        {"linear-gradient",
         GradientBox("linear", 0xFF0000, 0x0000FF, 20, 20, 120, 100) + Box(20, 20, 120, 100) + Draw("endFill", {}),
         [](cairo_t* cr) {
             CairoGradient(cr, cairo_pattern_create_linear(20, 0, 140, 0), 0xFF0000, 0x0000FF, 20, 20, 120, 100);
         }},
    };
    for (const Case& c : cases) {
        Stage stage("http://www.owner.example/root.dwz", RootMovie(""));
        stage.Run(CallMethod("_root", "createEmptyMovieClip", {Str("c"), Num(5)}) + "pop\n" +
                  SetMember("c", "_x", Num(kClipAt)) + SetMember("c", "_y", Num(kClipAt)) + c.code);
        stage.player.PixelAt(0, 0);  // draws the frame
        cairo_surface_t* expected = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kStagePixels, kStagePixels);
        cairo_t* cr = cairo_create(expected);
        SetSource(cr, kBackground, 1);
        cairo_paint(cr);
        cairo_translate(cr, kClipAt, kClipAt);
        c.expected(cr);
        cairo_destroy(cr);
        cairo_surface_flush(expected);
        const FrameComparison cmp = CompareWithCairo(stage.player.canvas, expected);
        // Edges are anti-aliased by two rasterizers: the frames may differ along them only.
        EXPECT_GE(cmp.psnr, kMinPsnr) << c.name;
        EXPECT_GE(cmp.closeShare, kMinCloseShare) << c.name;
        if (cmp.psnr < kMinPsnr || cmp.closeShare < kMinCloseShare) {
            WriteCanvasPng(stage.player.canvas, std::string("clip-drawing-") + c.name + "-drawn.png");
            cairo_surface_write_to_png(expected, (std::string("clip-drawing-") + c.name + "-cairo.png").c_str());
        }
        cairo_surface_destroy(expected);
    }
}

}  // namespace
