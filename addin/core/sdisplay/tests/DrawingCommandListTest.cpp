// The drawing API's command list: what each command stores, the running bounds, paths, clones,
// and what the renderer and the hit tests make of the commands.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/player/testing/PlayerHooksEnvironment.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/testing/RasterCompare.h"
#include "core/sdisplay/DisplayBounds.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sdisplay/testing/SceneCompare.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzWriter.h"
#include "platform/testing/TraceRecorder.h"

namespace {

using List = DrawingCommandList;

std::vector<List::Command> Commands(const List& list) {
    std::vector<List::Command> out;
    list.ForEach([&](const List::Command& c) {
        out.push_back(c);
        return true;
    });
    return out;
}

// A white cairo surface and a context drawing on it as we sample: our samples lie at the tops of
// their subscanlines (16 a pixel), half a subscanline above cairo's.
cairo_t* WhiteCairo(int32_t width, int32_t height, cairo_surface_t** surface) {
    *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(*surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_translate(cr, 0, 1.0 / 32);
    return cr;
}

// Our frame and cairo's beside it in the build tree, named after what (spaces as dashes).
void KeepImages(const MemoryCanvas& canvas, cairo_surface_t* expected, std::string what) {
    std::replace(what.begin(), what.end(), ' ', '-');
    const std::string stem = std::string(SDISPLAY_TEST_OUTPUT) + "/" + what;
    WriteCanvasPng(canvas, stem + "-rendered.png");
    cairo_surface_write_to_png(expected, (stem + "-cairo.png").c_str());
}

class DrawingCommandListTest : public ::testing::Test {
protected:
    DrawingCommandListTest() : display(&player) {
        object = new SObject(&player, &display);
        object->m_parent = display.Root();
        display.Root()->m_bottomChild = object;
    }
    List& Drawing() { return *List::Ensure(object); }

    CorePlayer player;
    DisplayList display;
    SObject* object;
};

TEST_F(DrawingCommandListTest, LineStylesAndFillsStoreTheirClampedValues) {
    struct Case {
        int32_t thickness;
        uint16_t flags;
        int32_t miterIn;
        uint32_t width;
        uint32_t miter;
        int32_t maxMiter;
    };
    const Case cases[] = {
        {300, 0, 768, 5100, 0, 0},           // at most 255 pixels; no miter without the miter joint
        {-4, 0, 768, 0, 0, 0},               // no negative widths
        {2, 0x20, 0, 40, 256, 256},          // a miter limit below 1 is 1
        {2, 0x20, 70000, 40, 65535, 65535},  // and at most 16 bits
    };
    for (const Case& c : cases) {
        List& list = Drawing();
        list.Clear(object);
        list.LineStyle(object, c.thickness, 0x123456, false, c.flags, 100, c.miterIn);
        const List::Command cmd = Commands(list).at(0);
        EXPECT_EQ(cmd.kind, List::kLineStyle);
        EXPECT_EQ(cmd.U(1) & 0xFFFF, c.width) << c.thickness;
        EXPECT_EQ(cmd.U(0) & 0xFFFF, c.miter) << c.miterIn;
        EXPECT_EQ(list.MaxMiterLimit(), c.maxMiter);
        EXPECT_EQ(list.ExactStrokeBoundsPending(), c.maxMiter > 0);
    }
    for (auto [percent, stored] :
         {std::pair{150.0, 25500u}, {-10.0, 0u}, {50.0, 12750u}, {std::numeric_limits<double>::quiet_NaN(), 0u}}) {
        List& list = Drawing();
        list.Clear(object);
        list.BeginFill(object, 0xFF8000, false, percent);
        EXPECT_EQ(Commands(list).at(0).U(0) >> 16, stored) << percent;
        EXPECT_EQ(Commands(list).at(0).U(1), 0xFF8000u);
    }
}

TEST_F(DrawingCommandListTest, GradientsWithTooManyStopsOrRatiosBeyond255AreIgnored) {
    List& list = Drawing();
    std::vector<uint32_t> colours(17, 0xFF0000);
    std::vector<double> alphas(17, 100);
    std::vector<uint32_t> ratios(17, 10);
    GeomMatrix m;
    list.BeginGradientFill(object, 1, 17, colours.data(), alphas.data(), ratios.data(), m, false, 0, false);
    EXPECT_EQ(list.Count(), 0u);
    ratios[1] = 256;
    list.BeginGradientFill(object, 1, 2, colours.data(), alphas.data(), ratios.data(), m, false, 0, false);
    EXPECT_EQ(list.Count(), 0u);
    ratios[1] = 255;
    alphas[0] = 140;
    list.BeginGradientFill(object, 1, 2, colours.data(), alphas.data(), ratios.data(), m, false, 0x800, false);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(alphas[0], 100);  // clamped in place
    EXPECT_EQ(Commands(list).at(0).U(5), 0x800u);
}

TEST_F(DrawingCommandListTest, BoundsGrowByTheLinesPadding) {
    List& list = Drawing();
    list.LineStyle(object, 2, 0, false, 0, 100, 0);  // 40 twips
    list.MoveTo(object, 0, 0);
    list.LineTo(object, 100, 0);
    EXPECT_EQ(list.GeometryBounds(), (SRECT{0, 100, 0, 0}));
    EXPECT_EQ(list.StrokeBounds(), (SRECT{-20, 120, -20, 20}));
    EXPECT_EQ(list.PenX(), 100);

    // A miter limit of 3 pads by (768 + 256) * 40 / 512.
    list.Clear(object);
    list.LineStyle(object, 2, 0, false, 0x20, 100, 768);
    list.MoveTo(object, 0, 0);
    list.LineTo(object, 100, 0);
    EXPECT_EQ(list.StrokeBounds(), (SRECT{-80, 180, -80, 80}));

    // A cubic's extremes widen its bounds beyond its ends; a straight one keeps them.
    list.Clear(object);
    list.MoveTo(object, 0, 0);
    list.CubicCurveTo(object, 0, 400, 400, 400, 400, 0);
    EXPECT_EQ(list.GeometryBounds(), (SRECT{0, 400, 0, 300}));
    list.Clear(object);
    list.MoveTo(object, 0, 0);
    list.CubicCurveTo(object, 100, 100, 200, 200, 300, 300);
    EXPECT_EQ(list.GeometryBounds(), (SRECT{0, 300, 0, 300}));
    // A quadratic's extreme too.
    list.Clear(object);
    list.MoveTo(object, 0, 0);
    list.CurveTo(object, 200, 400, 400, 0);
    EXPECT_EQ(list.GeometryBounds(), (SRECT{0, 400, 0, 200}));
    // A line across the whole coordinate range pads no further than its ends.
    list.Clear(object);
    list.LineStyle(object, 2, 0, false, 0, 100, 0);
    list.MoveTo(object, INT32_MIN, INT32_MIN);
    list.LineTo(object, INT32_MAX, INT32_MAX);
    EXPECT_EQ(list.StrokeBounds(), (SRECT{INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX}));
}

TEST_F(DrawingCommandListTest, ClearKeepsTheBufferAndMarksTheOwner) {
    List& list = Drawing();
    for (int32_t i = 0; i < 200; ++i) list.LineTo(object, i, i);
    const int32_t capacity = list.CapacityWords();
    EXPECT_GT(capacity, List::kInitialWords);
    object->m_changes = 0;
    list.Clear(object);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_TRUE(SRECT::IsEmpty(list.StrokeBounds()));
    EXPECT_TRUE(object->m_changes & SObject::kChangedDrawing);
    list.LineTo(object, 5, 5);
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.CapacityWords(), capacity);
}

TEST_F(DrawingCommandListTest, PathsOfOneRuleContinueAndClonesStartAfresh) {
    List& list = Drawing();
    const int32_t codes[] = {List::kPathMoveTo, List::kPathLineTo, List::kPathLineTo};
    const double data[] = {0, 0, 10, 0, 10, 10};
    list.DrawPath(object, codes, 3, data, 6, List::kWindingNonZero);
    list.DrawPath(object, codes, 3, data, 6, List::kWindingNonZero);
    list.DrawPath(object, codes, 3, data, 6, List::kWindingEvenOdd);
    std::vector<uint8_t> kinds;
    for (const List::Command& c : Commands(list)) kinds.push_back(c.kind);
    EXPECT_EQ(kinds,
              (std::vector<uint8_t>{List::kMoveTo, List::kDrawPath, List::kDrawPath, List::kMoveTo, List::kDrawPath}));
    const std::vector<List::Command> cmds = Commands(list);
    EXPECT_EQ(cmds[0].flagA, 1);  // a separator
    EXPECT_EQ(cmds[1].U(5), 0u);
    EXPECT_EQ(cmds[2].U(5), 1u);
    EXPECT_EQ(list.GeometryBounds(), (SRECT{0, 200, 0, 200}));
    EXPECT_EQ(list.PathData().size(), 3u * 8u);  // each with the extra move's two zeros

    SObject other(&player, &display);
    std::unique_ptr<List> copy = list.Clone(&other);
    const std::vector<List::Command> copied = Commands(*copy);
    ASSERT_EQ(copied.size(), cmds.size());
    for (size_t i = 0; i < copied.size(); ++i) {
        EXPECT_EQ(copied[i].kind, cmds[i].kind);
        if (copied[i].kind == List::kDrawPath) EXPECT_EQ(copied[i].U(5), 0u);
    }
    EXPECT_EQ(copy->GeometryBounds(), list.GeometryBounds());

    // A mesh starts a figure of its own, and a path after it does too.
    list.Clear(object);
    const double vertices[] = {0, 0, 10, 0, 10, 10};
    list.DrawPath(object, codes, 3, data, 6, List::kWindingNonZero);
    list.DrawTriangles(object, vertices, 6, nullptr, 0, nullptr, 0, 0);
    list.DrawPath(object, codes, 3, data, 6, List::kWindingNonZero);
    kinds.clear();
    for (const List::Command& c : Commands(list)) kinds.push_back(c.kind);
    EXPECT_EQ(kinds, (std::vector<uint8_t>{List::kMoveTo, List::kDrawPath, List::kMoveTo, List::kDrawTriangles,
                                           List::kMoveTo, List::kDrawPath}));
    EXPECT_EQ(Commands(list)[2].flagA, 1);
    EXPECT_EQ(list.GeometryBounds(), (SRECT{0, 200, 0, 200}));
}

// A five-pointed star through its points in drawing order (twips).
std::vector<SPOINT> Star(int32_t cx, int32_t cy, int32_t r) {
    std::vector<SPOINT> points;
    for (int32_t i = 0; i < 5; ++i) {
        const double a = -3.14159265358979 / 2 + i * 4 * 3.14159265358979 / 5;
        points.push_back(SPOINT{cx + static_cast<int32_t>(std::lround(r * std::cos(a))),
                                cy + static_cast<int32_t>(std::lround(r * std::sin(a)))});
    }
    return points;
}

// Drawing commands through the renderer beside the same drawing in cairo: an even-odd star by
// line commands, a non-zero star by a path, a stroked curve with round ends and a cubic's fill.
TEST_F(DrawingCommandListTest, DrawnCommandsMatchCairoWithTheirFillRules) {
    constexpr int32_t kWidth = 200, kHeight = 120;
    // At 16 samples a pixel on each axis, coverage comes close to cairo's exact one.
    display.SetCamera(SRECT{0, kWidth * 20, 0, kHeight * 20}, SRECT{0, kWidth, 0, kHeight}, DisplayList::kMaxQuality,
                      DisplayList::kShowAll);
    List& list = Drawing();
    const std::vector<SPOINT> left = Star(1000, 1100, 900);
    list.BeginFill(object, 0xD02020, false, 100);
    list.MoveTo(object, left[0].x, left[0].y);
    for (size_t i = 1; i < left.size(); ++i) list.LineTo(object, left[i].x, left[i].y);
    list.EndFill(object);  // closes the contour back to its start
    const std::vector<SPOINT> right = Star(3000, 1100, 900);
    std::vector<int32_t> codes{List::kPathMoveTo};
    std::vector<double> data{right[0].x / 20.0, right[0].y / 20.0};
    for (size_t i = 1; i <= right.size(); ++i) {
        codes.push_back(List::kPathLineTo);
        data.push_back(right[i % right.size()].x / 20.0);
        data.push_back(right[i % right.size()].y / 20.0);
    }
    list.BeginFill(object, 0x2040D0, false, 100);
    list.DrawPath(object, codes.data(), static_cast<int32_t>(codes.size()), data.data(),
                  static_cast<int32_t>(data.size()), List::kWindingNonZero);
    list.EndFill(object);
    list.LineStyle(object, 6, 0x20A020, false, 0, 100, 0);
    list.MoveTo(object, 400, 2200);
    list.CurveTo(object, 2000, 1400, 3600, 2200);
    list.LineStyle(object, 0, 0, true, 0, 100, 0);
    list.BeginFill(object, 0xE0C000, false, 60);
    list.MoveTo(object, 1600, 200);
    list.CubicCurveTo(object, 2400, 200, 2400, 600, 1600, 600);
    list.EndFill(object);

    MemoryCanvas canvas;
    ASSERT_TRUE(canvas.Allocate(kWidth, kHeight));
    DisplayRenderer renderer(&display);
    ASSERT_TRUE(renderer.UpdateScreen(&canvas, 0xFFFFFF));

    cairo_surface_t* expected = nullptr;
    cairo_t* cr = WhiteCairo(kWidth, kHeight, &expected);
    auto star = [&](const std::vector<SPOINT>& p, cairo_fill_rule_t rule, double r, double g, double b) {
        cairo_move_to(cr, p[0].x / 20.0, p[0].y / 20.0);
        for (size_t i = 1; i < p.size(); ++i) cairo_line_to(cr, p[i].x / 20.0, p[i].y / 20.0);
        cairo_close_path(cr);
        cairo_set_fill_rule(cr, rule);
        cairo_set_source_rgb(cr, r, g, b);
        cairo_fill(cr);
    };
    star(left, CAIRO_FILL_RULE_EVEN_ODD, 0xD0 / 255.0, 0x20 / 255.0, 0x20 / 255.0);
    star(right, CAIRO_FILL_RULE_WINDING, 0x20 / 255.0, 0x40 / 255.0, 0xD0 / 255.0);
    cairo_move_to(cr, 20, 110);
    cairo_curve_to(cr, 20 + 2.0 / 3 * (100 - 20), 110 + 2.0 / 3 * (70 - 110), 180 + 2.0 / 3 * (100 - 180),
                   110 + 2.0 / 3 * (70 - 110), 180, 110);
    cairo_set_line_width(cr, 6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_source_rgb(cr, 0x20 / 255.0, 0xA0 / 255.0, 0x20 / 255.0);
    cairo_stroke(cr);
    cairo_move_to(cr, 80, 10);
    cairo_curve_to(cr, 120, 10, 120, 30, 80, 30);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, 0xE0 / 255.0, 0xC0 / 255.0, 0, static_cast<int32_t>(60 * 255 / 100) / 255.0);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(expected);

    const FrameComparison cmp = CompareWithCairo(canvas, expected);
    if (cmp.psnr < 40 || cmp.closeShare < 0.95) KeepImages(canvas, expected, "drawing");
    cairo_surface_destroy(expected);
    EXPECT_GE(cmp.psnr, 40.0);
    // Sloped edges: 256 samples a pixel against cairo's exact area differ by a few levels.
    EXPECT_GE(cmp.closeShare, 0.95);
    // The device bounds hold the stroke bounds (twips to units of 1/16 pixel), a pixel wider.
    const SRECT& stroke = list.StrokeBounds();
    EXPECT_NEAR(object->m_devBounds.xmin, stroke.xmin * 4 / 5 - 16, 1);
    EXPECT_NEAR(object->m_devBounds.xmax, stroke.xmax * 4 / 5 + 16, 1);
    EXPECT_NEAR(object->m_devBounds.ymin, stroke.ymin * 4 / 5 - 16, 1);
    EXPECT_NEAR(object->m_devBounds.ymax, stroke.ymax * 4 / 5 + 16, 1);

    // The even-odd star's centre is a hole; the non-zero one's is filled.
    DisplayHitTest hits;
    EXPECT_EQ(hits.FindObjectAtPoint(&display, 1000, 1100), nullptr);
    EXPECT_EQ(hits.FindObjectAtPoint(&display, 3000, 1100), object);
    EXPECT_EQ(hits.FindObjectAtPoint(&display, 1000, 300), object);  // the left star's top point
}

int32_t LargestLaneDifference(const MemoryCanvas& canvas, cairo_surface_t* expected) {
    const uint8_t* ref = cairo_image_surface_get_data(expected);
    const int32_t stride = cairo_image_surface_get_stride(expected);
    int32_t worst = 0;
    for (int32_t y = 0; y < canvas.Height(); ++y)
        for (int32_t x = 0; x < canvas.Width() * 4; ++x)
            worst = std::max(worst, std::abs(canvas.Bits()[y * canvas.RowBytes() + x] - ref[y * stride + x]));
    return worst;
}

// Gradient fills and gradient strokes of drawing commands beside cairo's gradients through the
// same matrices: linear, radial and focal, with each spread method and linear-light interpolation.
TEST_F(DrawingCommandListTest, GradientFillsAndStrokesPaintTheirGradients) {
    constexpr int32_t kWidth = 160, kHeight = 100;
    constexpr uint32_t kReflect = 0x800, kRepeat = 0x1000, kLinearRgb = 0x200;
    struct Case {
        const char* what;
        uint16_t kind;  // 1 linear, 0 radial
        uint32_t flags;
        double a, b, c, d;  // twips per gradient unit
        int32_t tx, ty;     // twips
        bool stroke;
        double minPsnr = 40;
    };
    const double s = 60 * 20 / 32768.0;  // the gradient square 60 pixels wide
    const Case cases[] = {
        {"linear, padded", 1, 0, s, 0, 0, s, 80 * 20, 50 * 20, false},
        {"linear, turned, reflected", 1, kReflect, s * 0.3, s * 0.2, -s * 0.2, s * 0.3, 80 * 20, 50 * 20, false},
        // A pixel whose centre lies near a repeat's seam may take either side's colour.
        {"radial, repeated", 0, kRepeat, s * 0.5, 0, 0, s * 0.4, 70 * 20, 45 * 20, false, 33},
        {"focal, padded", 0, 0x100 | 0x40, s, 0, 0, s * 0.8, 80 * 20, 50 * 20, false},  // ratio -192/255
        {"linear light", 1, kLinearRgb, s, 0, 0, s, 80 * 20, 50 * 20, false},
        // A focal ratio means nothing to a linear gradient.
        {"linear with a focal ratio", 1, 0x60, s, 0, 0, s, 80 * 20, 50 * 20, false},
        {"linear stroke", 1, 0, s, 0, 0, s, 80 * 20, 50 * 20, true},
        {"radial stroke, reflected", 0, kReflect, s * 0.3, 0, 0, s * 0.3, 80 * 20, 50 * 20, true},
        // No height: still across (cairo, which cannot invert it, gets any height).
        {"linear without height", 1, 0, s, 0, 0, 0, 80 * 20, 50 * 20, false},
        // Shrunk to nothing: every pixel lies beyond the last stop (cairo paints that colour).
        {"radial shrunk to nothing, padded", 0, 0, 0, 0, 0, 0, 80 * 20, 50 * 20, false},
    };
    const uint32_t colours[] = {0xD02020, 0x20C040, 0x2040D0};
    double alphas[] = {100, 100, 100};
    const uint32_t ratios[] = {0, 100, 255};
    display.SetCamera(SRECT{0, kWidth * 20, 0, kHeight * 20}, SRECT{0, kWidth, 0, kHeight}, DisplayList::kMaxQuality,
                      DisplayList::kShowAll);
    for (const Case& k : cases) {
        List& list = Drawing();
        list.Clear(object);
        GeomMatrix g;
        g.kind = GeomMatrix::kFloat;
        g.Set(k.a, k.b, k.c, k.d, k.tx, k.ty);
        if (k.stroke) {
            list.LineStyle(object, 16, 0, false, 0, 100, 0);
            list.BeginGradientFill(object, k.kind, 3, colours, alphas, ratios, g, false, k.flags, true);
            list.MoveTo(object, 20 * 20, 20 * 20);
            list.LineTo(object, 140 * 20, 80 * 20);
        } else {
            list.BeginGradientFill(object, k.kind, 3, colours, alphas, ratios, g, false, k.flags, false);
            list.MoveTo(object, 10 * 20, 10 * 20);
            list.LineTo(object, 150 * 20, 10 * 20);
            list.LineTo(object, 150 * 20, 90 * 20);
            list.LineTo(object, 10 * 20, 90 * 20);
            list.EndFill(object);
        }
        MemoryCanvas canvas;
        ASSERT_TRUE(canvas.Allocate(kWidth, kHeight));
        DisplayRenderer renderer(&display);
        ASSERT_TRUE(renderer.UpdateScreen(&canvas, 0xFFFFFF));

        cairo_surface_t* expected = nullptr;
        cairo_t* cr = WhiteCairo(kWidth, kHeight, &expected);
        const uint32_t focalBits = k.flags & 0x1FF;
        const double focal = (static_cast<int32_t>(focalBits) - (focalBits & 0x100 ? 0x200 : 0)) / 255.0;
        cairo_pattern_t* p =
            k.kind == 1 ? cairo_pattern_create_linear(-1, 0, 1, 0) : cairo_pattern_create_radial(focal, 0, 0, 0, 0, 1);
        const bool linearLight = (k.flags & kLinearRgb) != 0;
        for (int i = 0; i < 3; ++i)
            cairo_pattern_add_color_stop_rgb(p, ratios[i] / 255.0, ((colours[i] >> 16) & 0xFF) / 255.0,
                                             ((colours[i] >> 8) & 0xFF) / 255.0, (colours[i] & 0xFF) / 255.0);
        cairo_pattern_set_extend(p, (k.flags & kReflect)  ? CAIRO_EXTEND_REFLECT
                                    : (k.flags & kRepeat) ? CAIRO_EXTEND_REPEAT
                                                          : CAIRO_EXTEND_PAD);
        // Gradient units over 16384, so that pixman's fixed point holds the repeats.
        cairo_matrix_t toPixels;
        const double d = k.kind == 1 && k.d == 0 ? k.a : k.d;
        cairo_matrix_init(&toPixels, k.a * 16384 / 20, k.b * 16384 / 20, k.c * 16384 / 20, d * 16384 / 20, k.tx / 20.0,
                          k.ty / 20.0);
        cairo_matrix_invert(&toPixels);
        cairo_pattern_set_matrix(p, &toPixels);
        if (k.a == 0 && k.d == 0)  // the pattern's matrix cannot be inverted: it would stop the context
            cairo_set_source_rgb(cr, ((colours[2] >> 16) & 0xFF) / 255.0, ((colours[2] >> 8) & 0xFF) / 255.0,
                                 (colours[2] & 0xFF) / 255.0);
        else
            cairo_set_source(cr, p);
        if (k.stroke) {
            cairo_move_to(cr, 20, 20);
            cairo_line_to(cr, 140, 80);
            cairo_set_line_width(cr, 16);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_stroke(cr);
        } else {
            cairo_rectangle(cr, 10, 10, 140, 80);
            cairo_fill(cr);
        }
        cairo_surface_flush(expected);
        if (linearLight) {
            // Cairo interpolates in sRGB only: the rectangle's pixels are worked out here, the stops'
            // lanes interpolated in linear light at each pixel's centre (the case is unturned).
            auto toLinear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            auto toSrgb = [](double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; };
            uint8_t* px = cairo_image_surface_get_data(expected);
            const int32_t stride = cairo_image_surface_get_stride(expected);
            for (int32_t x = 10; x < 150; ++x) {
                const double u = ((x + 0.5) * 20 - k.tx) / k.a;
                const double r = std::clamp((u + 16384) / 32768, 0.0, 1.0) * 255;
                const int i = r <= ratios[1] ? 0 : 1;
                const double f = (r - ratios[i]) / (ratios[i + 1] - ratios[i]);
                uint8_t bgr[3];
                for (int shift = 0; shift < 3; ++shift) {
                    const double c0 = toLinear(((colours[i] >> (8 * shift)) & 0xFF) / 255.0);
                    const double c1 = toLinear(((colours[i + 1] >> (8 * shift)) & 0xFF) / 255.0);
                    bgr[shift] = static_cast<uint8_t>(std::lround(toSrgb(c0 + (c1 - c0) * f) * 255));
                }
                for (int32_t y = 10; y < 90; ++y) std::copy(bgr, bgr + 3, px + y * stride + x * 4);
            }
            cairo_surface_mark_dirty(expected);
        }
        cairo_pattern_destroy(p);
        cairo_destroy(cr);
        const FrameComparison cmp = CompareWithCairo(canvas, expected);
        if (cmp.psnr < k.minPsnr || cmp.closeShare < 0.95)
            KeepImages(canvas, expected, "gradient " + std::string(k.what));
        EXPECT_GE(cmp.psnr, k.minPsnr) << k.what;
        if (linearLight) {
            // The ramp holds its linear lanes in truncated bytes, so dark lanes come back several
            // levels low (the stop 0x20 as 28, dark blends up to 7 off): every lane within 8 instead.
            EXPECT_LE(LargestLaneDifference(canvas, expected), 8) << k.what;
        } else {
            EXPECT_GE(cmp.closeShare, 0.95) << k.what;
        }
        cairo_surface_destroy(expected);
    }
}

// With miter joints the running bounds pad every line by the longest miter it may reach; what
// measures the object takes the strokes as drawn, beside cairo's extents of the same strokes.
TEST_F(DrawingCommandListTest, MiterJointsMeasureTheStrokesAsDrawn) {
    constexpr uint16_t kMiterJoint = 0x20;
    constexpr int32_t kMiterLimit = 3 * 256;
    struct Case {
        const char* what;
        std::vector<SPOINT> points;  // twips
        int32_t widthPixels;
    };
    const Case cases[] = {
        {"a peak", {{400, 1600}, {1200, 400}, {2000, 1600}}, 10},
        {"a right angle", {{400, 400}, {1600, 400}, {1600, 1600}}, 16},
        {"a zigzag", {{200, 1000}, {600, 300}, {1000, 1000}, {1400, 300}, {1800, 1000}}, 6},
    };
    for (const Case& k : cases) {
        List& list = Drawing();
        list.Clear(object);
        list.LineStyle(object, k.widthPixels, 0, false, kMiterJoint, 100, kMiterLimit);
        list.MoveTo(object, k.points[0].x, k.points[0].y);
        for (size_t i = 1; i < k.points.size(); ++i) list.LineTo(object, k.points[i].x, k.points[i].y);
        const SRECT padded = list.StrokeBounds();
        SRECT measured;
        DisplayBounds::GetBounds(object, true, &measured);

        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* cr = cairo_create(surface);
        cairo_move_to(cr, k.points[0].x, k.points[0].y);
        for (size_t i = 1; i < k.points.size(); ++i) cairo_line_to(cr, k.points[i].x, k.points[i].y);
        cairo_set_line_width(cr, k.widthPixels * 20);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        cairo_set_miter_limit(cr, 3);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_tolerance(cr, 0.01);
        double x0, y0, x1, y1;
        cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        // Our round caps are quadratic pieces: a few twips off the circle.
        constexpr double kTwips = 4;
        EXPECT_NEAR(measured.xmin, x0, kTwips) << k.what;
        EXPECT_NEAR(measured.ymin, y0, kTwips) << k.what;
        EXPECT_NEAR(measured.xmax, x1, kTwips) << k.what;
        EXPECT_NEAR(measured.ymax, y1, kTwips) << k.what;
        // The padding reaches further; the list keeps its running bounds until the next append.
        EXPECT_LT(padded.ymin, y0 - k.widthPixels * 5) << k.what;
        EXPECT_FALSE(list.ExactStrokeBoundsPending()) << k.what;
    }
    // Appending asks for the bounds again.
    Drawing().LineTo(object, 3000, 3000);
    EXPECT_TRUE(Drawing().ExactStrokeBoundsPending());
    SRECT grown;
    DisplayBounds::GetBounds(object, true, &grown);
    EXPECT_GT(grown.xmax, 3000);
    EXPECT_GT(grown.ymax, 3000);
}

// A rounded box drawn through a scale-9 grid beside cairo's box of the scaled size with corners of
// the drawn size: the grid owner's own drawing and a drawing child of it, scaled up and then down
// in place (the second frame draws over the first).
TEST_F(DrawingCommandListTest, ScaleNineGridsKeepTheCornersOfTheirDrawings) {
    constexpr int32_t kWidth = 340, kHeight = 170;
    constexpr int32_t kBox = 100, kTall = 60, kRadius = 10;  // pixels
    display.SetCamera(SRECT{0, kWidth * 20, 0, kHeight * 20}, SRECT{0, kWidth, 0, kHeight}, DisplayList::kMaxQuality,
                      DisplayList::kShowAll);
    auto box = [&](SObject* on, int32_t x0, int32_t y0) {
        List& list = *List::Ensure(on);
        list.Clear(on);
        const int32_t x1 = x0 + kBox * 20, y1 = y0 + kTall * 20, r = kRadius * 20;
        list.BeginFill(on, 0x2050C0, false, 100);
        list.MoveTo(on, x0 + r, y0);
        list.LineTo(on, x1 - r, y0);
        list.CurveTo(on, x1, y0, x1, y0 + r);
        list.LineTo(on, x1, y1 - r);
        list.CurveTo(on, x1, y1, x1 - r, y1);
        list.LineTo(on, x0 + r, y1);
        list.CurveTo(on, x0, y1, x0, y1 - r);
        list.LineTo(on, x0, y0 + r);
        list.CurveTo(on, x0, y0, x0 + r, y0);
        list.EndFill(on);
    };
    // The grid leaves 20 pixels at each side, the box's corners inside them.
    const SRECT grid{20 * 20, (kBox - 20) * 20, 20 * 20, (kTall - 20) * 20};
    SObjectAuxiliaryData::SetScale9Grid(object, grid);
    struct Frame {
        double sx, sy;
    };
    const Frame frames[] = {{3, 2.5}, {2, 1.5}, {1, 1}};
    for (const bool child : {false, true}) {
        SObject* drawn = object;
        if (child) {
            List::Of(object)->Clear(object);
            drawn = new SObject(&player, &display);
            drawn->m_parent = object;
            object->m_bottomChild = drawn;
        }
        box(drawn, 0, 0);
        DisplayRenderer renderer(&display);
        MemoryCanvas canvas;
        ASSERT_TRUE(canvas.Allocate(kWidth, kHeight));
        for (const Frame& f : frames) {
            object->m_matrix.kind = GeomMatrix::kFloat;
            object->m_matrix.Set(f.sx, 0, 0, f.sy, 10 * 20, 10 * 20);
            object->Modify(SObject::kChangedDrawing);
            ASSERT_TRUE(renderer.UpdateScreen(&canvas, 0xFFFFFF));

            cairo_surface_t* expected = nullptr;
            cairo_t* cr = WhiteCairo(kWidth, kHeight, &expected);
            const double x0 = 10, x1 = x0 + kBox * f.sx, y1 = 10 + kTall * f.sy;
            const int32_t y0 = 10;
            CairoRoundedBox(cr, x0, y0, x1, y1, kRadius);
            cairo_set_source_rgb(cr, 0x20 / 255.0, 0x50 / 255.0, 0xC0 / 255.0);
            cairo_fill(cr);
            cairo_destroy(cr);
            cairo_surface_flush(expected);
            const FrameComparison cmp = CompareWithCairo(canvas, expected);
            const std::string what = std::string(child ? "child" : "own") + " drawing at " + std::to_string(f.sx);
            if (cmp.psnr < 40 || cmp.closeShare < 0.995) KeepImages(canvas, expected, "scale9 " + what);
            cairo_surface_destroy(expected);
            EXPECT_GE(cmp.psnr, 40.0) << what;
            EXPECT_GE(cmp.closeShare, 0.995) << what;
            // Hits follow the sliced outline: inside the small corner, which a stretched corner
            // would not reach, and not beyond the right end.
            DisplayHitTest hits;
            EXPECT_EQ(hits.FindObjectAtPoint(&display, static_cast<int32_t>((x1 - 5) * 20), (y0 + 5) * 20), drawn)
                << what;
            EXPECT_EQ(hits.FindObjectAtPoint(&display, static_cast<int32_t>((x1 + 2) * 20), (y0 + 30) * 20), nullptr)
                << what;
        }
    }
}

// A gradient disc inside a corner cell of a scale-9 grid keeps its size and its gradient there,
// beside cairo's unscaled disc; a gradient over the whole box stretches with the box.
TEST_F(DrawingCommandListTest, ScaleNineGradientsFollowTheirCells) {
    constexpr int32_t kWidth = 340, kHeight = 170;
    display.SetCamera(SRECT{0, kWidth * 20, 0, kHeight * 20}, SRECT{0, kWidth, 0, kHeight}, DisplayList::kMaxQuality,
                      DisplayList::kShowAll);
    const uint32_t colours[] = {0xF0E020, 0xC02020};
    double alphas[] = {100, 100};
    const uint32_t ratios[] = {0, 255};
    const uint32_t wide[] = {0x2050C0, 0x20C050};
    constexpr double kSquare = 32768;  // gradient units across
    List& list = Drawing();
    list.Clear(object);
    // The box, 100 x 60 pixels, with a linear gradient over its whole width.
    GeomMatrix across;
    across.kind = GeomMatrix::kFloat;
    across.Set(100 * 20 / kSquare, 0, 0, 60 * 20 / kSquare, 50 * 20, 30 * 20);
    list.BeginGradientFill(object, 1, 2, wide, alphas, ratios, across, false, 0, false);
    list.MoveTo(object, 0, 0);
    list.LineTo(object, 2000, 0);
    list.LineTo(object, 2000, 1200);
    list.LineTo(object, 0, 1200);
    list.EndFill(object);
    // A disc of radius 8 centred at (10, 10), inside the top-left cell.
    GeomMatrix disc;
    disc.kind = GeomMatrix::kFloat;
    disc.Set(16 * 20 / kSquare, 0, 0, 16 * 20 / kSquare, 200, 200);
    list.BeginGradientFill(object, 0, 2, colours, alphas, ratios, disc, false, 0, false);
    const SPOINT c{200, 200};
    list.MoveTo(object, c.x + 160, c.y);
    for (int32_t i = 0; i < 8; ++i) {
        const double a0 = i * M_PI / 4, a1 = (i + 1) * M_PI / 4, am = (a0 + a1) / 2;
        // Control points where the tangents at the arc's ends meet.
        const double rc = 160 / std::cos(M_PI / 8);
        list.CurveTo(object, static_cast<int32_t>(std::lround(c.x + rc * std::cos(am))),
                     static_cast<int32_t>(std::lround(c.y + rc * std::sin(am))),
                     static_cast<int32_t>(std::lround(c.x + 160 * std::cos(a1))),
                     static_cast<int32_t>(std::lround(c.y + 160 * std::sin(a1))));
    }
    list.EndFill(object);
    SObjectAuxiliaryData::SetScale9Grid(object, SRECT{20 * 20, 80 * 20, 20 * 20, 40 * 20});
    constexpr double kSx = 3, kSy = 2.5;
    object->m_matrix.kind = GeomMatrix::kFloat;
    object->m_matrix.Set(kSx, 0, 0, kSy, 10 * 20, 10 * 20);
    MemoryCanvas canvas;
    ASSERT_TRUE(canvas.Allocate(kWidth, kHeight));
    DisplayRenderer renderer(&display);
    TraceRecorder trace;
    ASSERT_TRUE(renderer.UpdateScreen(&canvas, 0xFFFFFF));
    // The box's and the disc's fills were fitted to the grid.
    char colourCount[64];
    std::snprintf(colourCount, sizeof colourCount, "ColorCount for object %x is 2\n",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(object)));
    EXPECT_TRUE(trace.contains(colourCount));

    cairo_surface_t* expected = nullptr;
    cairo_t* cr = WhiteCairo(kWidth, kHeight, &expected);
    cairo_pattern_t* box = cairo_pattern_create_linear(10, 0, 10 + 100 * kSx, 0);
    cairo_pattern_add_color_stop_rgb(box, 0, 0x20 / 255.0, 0x50 / 255.0, 0xC0 / 255.0);
    cairo_pattern_add_color_stop_rgb(box, 1, 0x20 / 255.0, 0xC0 / 255.0, 0x50 / 255.0);
    cairo_rectangle(cr, 10, 10, 100 * kSx, 60 * kSy);
    cairo_set_source(cr, box);
    cairo_fill(cr);
    cairo_pattern_destroy(box);
    cairo_pattern_t* radial = cairo_pattern_create_radial(20, 20, 0, 20, 20, 8);
    cairo_pattern_add_color_stop_rgb(radial, 0, 0xF0 / 255.0, 0xE0 / 255.0, 0x20 / 255.0);
    cairo_pattern_add_color_stop_rgb(radial, 1, 0xC0 / 255.0, 0x20 / 255.0, 0x20 / 255.0);
    // The disc as drawn: eight quadratic arcs.
    cairo_move_to(cr, 20 + 8, 20);
    for (int32_t i = 0; i < 8; ++i) {
        const double a0 = i * M_PI / 4, a1 = (i + 1) * M_PI / 4, am = (a0 + a1) / 2;
        const double rc = 8 / std::cos(M_PI / 8);
        const double px = 20 + 8 * std::cos(a0), py = 20 + 8 * std::sin(a0);
        const double qx = 20 + rc * std::cos(am), qy = 20 + rc * std::sin(am);
        const double ex = 20 + 8 * std::cos(a1), ey = 20 + 8 * std::sin(a1);
        cairo_curve_to(cr, px + 2.0 / 3 * (qx - px), py + 2.0 / 3 * (qy - py), ex + 2.0 / 3 * (qx - ex),
                       ey + 2.0 / 3 * (qy - ey), ex, ey);
    }
    cairo_close_path(cr);
    cairo_set_source(cr, radial);
    cairo_fill(cr);
    cairo_pattern_destroy(radial);
    cairo_destroy(cr);
    cairo_surface_flush(expected);
    const FrameComparison cmp = CompareWithCairo(canvas, expected);
    // Inside the disc its own gradient, unstretched.
    int32_t worstInDisc = 0;
    const uint8_t* ref = cairo_image_surface_get_data(expected);
    const int32_t stride = cairo_image_surface_get_stride(expected);
    for (int32_t y = 12; y < 28; ++y)
        for (int32_t x = 12; x < 28; ++x)
            if (std::hypot(x + 0.5 - 20, y + 0.5 - 20) < 6)
                for (int32_t lane = 0; lane < 4; ++lane)
                    worstInDisc = std::max(worstInDisc, std::abs(canvas.Bits()[y * canvas.RowBytes() + x * 4 + lane] -
                                                                 ref[y * stride + x * 4 + lane]));
    if (cmp.psnr < 40 || cmp.closeShare < 0.98 || worstInDisc > 6) KeepImages(canvas, expected, "scale9 gradients");
    cairo_surface_destroy(expected);
    EXPECT_GE(cmp.psnr, 40.0);
    EXPECT_GE(cmp.closeShare, 0.98);
    EXPECT_LE(worstInDisc, 6);
}

// Lines of a drawing through a scale-9 grid keep the width the corners draw them with, whatever
// the owner's scale or the line's scale mode: beside cairo's box stroked at its own width.
TEST_F(DrawingCommandListTest, ScaleNineStrokesKeepTheirWidth) {
    constexpr int32_t kWidth = 340, kHeight = 170;
    constexpr int32_t kBox = 100, kTall = 60, kLine = 4;  // pixels
    display.SetCamera(SRECT{0, kWidth * 20, 0, kHeight * 20}, SRECT{0, kWidth, 0, kHeight}, DisplayList::kMaxQuality,
                      DisplayList::kShowAll);
    SObjectAuxiliaryData::SetScale9Grid(object, SRECT{20 * 20, (kBox - 20) * 20, 20 * 20, (kTall - 20) * 20});
    struct Case {
        uint16_t scaleMode;
        double sx, sy;
    };
    const Case cases[] = {{0, 3, 2.5}, {0, 2, 1.5}, {0x2, 3, 1.5}, {0x6, 1.5, 2}, {0, 1, 1}};
    DisplayRenderer renderer(&display);
    MemoryCanvas canvas;
    ASSERT_TRUE(canvas.Allocate(kWidth, kHeight));
    for (const Case& k : cases) {
        List& list = Drawing();
        list.Clear(object);
        list.BeginFill(object, 0xE0E0A0, false, 100);
        list.LineStyle(object, kLine, 0x802020, false, k.scaleMode, 100, 0);
        list.MoveTo(object, 0, 0);
        list.LineTo(object, kBox * 20, 0);
        list.LineTo(object, kBox * 20, kTall * 20);
        list.LineTo(object, 0, kTall * 20);
        list.LineTo(object, 0, 0);
        list.EndFill(object);
        object->m_matrix.kind = GeomMatrix::kFloat;
        object->m_matrix.Set(k.sx, 0, 0, k.sy, 20 * 20, 20 * 20);
        object->Modify(SObject::kChangedDrawing);
        ASSERT_TRUE(renderer.UpdateScreen(&canvas, 0xFFFFFF));

        cairo_surface_t* expected = nullptr;
        cairo_t* cr = WhiteCairo(kWidth, kHeight, &expected);
        const double fill[3] = {0xE0 / 255.0, 0xE0 / 255.0, 0xA0 / 255.0},
                     line[3] = {0x80 / 255.0, 0x20 / 255.0, 0x20 / 255.0};
        CairoScaleNineStrokedBox(cr, 20, 20, kBox, kTall, kLine, k.sx, k.sy, fill, line);
        cairo_destroy(cr);
        cairo_surface_flush(expected);
        const FrameComparison cmp = CompareWithCairo(canvas, expected);
        const std::string what = "scale9 stroke mode " + std::to_string(k.scaleMode) + " at " + std::to_string(k.sx);
        if (cmp.psnr < 40 || cmp.closeShare < 0.99) KeepImages(canvas, expected, what);
        cairo_surface_destroy(expected);
        EXPECT_GE(cmp.psnr, 40.0) << what;
        EXPECT_GE(cmp.closeShare, 0.99) << what;
    }
}

// A line style set before its fill strokes above that fill (the fill's inner half of the line
// stays visible under an opaque fill), and a fill made after a stroke covers it, beside cairo
// painting in the same order.
TEST_F(DrawingCommandListTest, StrokesLieAboveTheFillsMadeBeforeThem) {
    constexpr int32_t kSize = 100;
    display.SetCamera(SRECT{0, kSize * 20, 0, kSize * 20}, SRECT{0, kSize, 0, kSize}, DisplayList::kMaxQuality,
                      DisplayList::kShowAll);
    List& list = Drawing();
    list.Clear(object);
    auto square = [&](int32_t x, int32_t y, int32_t side) {
        list.MoveTo(object, x * 20, y * 20);
        list.LineTo(object, (x + side) * 20, y * 20);
        list.LineTo(object, (x + side) * 20, (y + side) * 20);
        list.LineTo(object, x * 20, (y + side) * 20);
        list.LineTo(object, x * 20, y * 20);
    };
    list.LineStyle(object, 6, 0x202020, false, 0, 100, 0);
    list.BeginFill(object, 0xE08020, false, 100);
    square(10, 10, 50);
    list.EndFill(object);
    list.LineStyle(object, 0, 0, true, 0, 100, 0);
    list.BeginFill(object, 0x2060E0, false, 100);
    square(40, 40, 50);
    list.EndFill(object);
    MemoryCanvas canvas;
    ASSERT_TRUE(canvas.Allocate(kSize, kSize));
    DisplayRenderer renderer(&display);
    ASSERT_TRUE(renderer.UpdateScreen(&canvas, 0xFFFFFF));

    cairo_surface_t* expected = nullptr;
    // Whole-pixel edges, sampled alike by both: no half-subscanline offset.
    cairo_t* cr = WhiteCairo(kSize, kSize, &expected);
    cairo_translate(cr, 0, -1.0 / 32);
    cairo_rectangle(cr, 10, 10, 50, 50);
    cairo_set_source_rgb(cr, 0xE0 / 255.0, 0x80 / 255.0, 0x20 / 255.0);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0x20 / 255.0, 0x20 / 255.0, 0x20 / 255.0);
    cairo_set_line_width(cr, 6);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
    cairo_rectangle(cr, 40, 40, 50, 50);
    cairo_set_source_rgb(cr, 0x20 / 255.0, 0x60 / 255.0, 0xE0 / 255.0);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(expected);
    const FrameComparison cmp = CompareWithCairo(canvas, expected);
    if (cmp.psnr < 40 || cmp.closeShare < 0.99) KeepImages(canvas, expected, "strokes above their fills");
    cairo_surface_destroy(expected);
    EXPECT_GE(cmp.psnr, 40.0);
    EXPECT_GE(cmp.closeShare, 0.99);
}

// The same for a gradient line style: its line is made again after the fill, and both halves of
// the line show the gradient (the same colour either side of the edge at one x).
TEST_F(DrawingCommandListTest, GradientLinesLieAboveTheFillsMadeBeforeThem) {
    constexpr int32_t kSize = 80;
    display.SetCamera(SRECT{0, kSize * 20, 0, kSize * 20}, SRECT{0, kSize, 0, kSize}, DisplayList::kMaxQuality,
                      DisplayList::kShowAll);
    List& list = Drawing();
    list.Clear(object);
    const uint32_t colours[] = {0xC02020, 0x2020C0};
    double alphas[] = {100, 100};
    const uint32_t ratios[] = {0, 255};
    GeomMatrix across;  // the gradient square over x from 10 to 70 pixels
    across.kind = GeomMatrix::kFloat;
    across.Set(60 * 20 / 32768.0, 0, 0, 60 * 20 / 32768.0, 40 * 20, 40 * 20);
    list.LineStyle(object, 6, 0, false, 0, 100, 0);
    list.BeginGradientFill(object, 1, 2, colours, alphas, ratios, across, false, 0, true);
    list.BeginFill(object, 0x20C040, false, 100);
    list.MoveTo(object, 10 * 20, 10 * 20);
    list.LineTo(object, 70 * 20, 10 * 20);
    list.LineTo(object, 70 * 20, 70 * 20);
    list.LineTo(object, 10 * 20, 70 * 20);
    list.LineTo(object, 10 * 20, 10 * 20);
    list.EndFill(object);
    MemoryCanvas canvas;
    ASSERT_TRUE(canvas.Allocate(kSize, kSize));
    DisplayRenderer renderer(&display);
    ASSERT_TRUE(renderer.UpdateScreen(&canvas, 0xFFFFFF));
    for (const int32_t x : {20, 40, 60}) {
        const uint32_t outside = canvas.Pixel(x, 8), inside = canvas.Pixel(x, 11);
        EXPECT_NE(inside & 0xFFFFFFu, 0x20C040u) << x;
        for (int32_t shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR(static_cast<int32_t>((inside >> shift) & 0xFF), static_cast<int32_t>((outside >> shift) & 0xFF),
                        2)
                << x;
    }
    EXPECT_EQ(canvas.Pixel(40, 40) & 0xFFFFFFu, 0x20C040u);
}

// The object's drawing rendered at 64 x 64 pixels after build made it anew.
class DrawingPixels : public DrawingCommandListTest {
protected:
    static constexpr int32_t kSize = 64;
    template <typename Build>
    std::vector<uint32_t> Render(Build build) {
        display.SetCamera(SRECT{0, kSize * 20, 0, kSize * 20}, SRECT{0, kSize, 0, kSize}, 2, DisplayList::kShowAll);
        Drawing().Clear(object);
        build(Drawing());
        MemoryCanvas canvas;
        EXPECT_TRUE(canvas.Allocate(kSize, kSize));
        DisplayRenderer renderer(&display);
        EXPECT_TRUE(renderer.UpdateScreen(&canvas, 0xFFFFFF));
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x) pixels.push_back(canvas.Pixel(x, y));
        return pixels;
    }
    // Triangles by plain commands (pixel corners), each closed back to its first corner.
    void Triangles(List& list, const std::vector<double>& corners) {
        for (size_t t = 0; t + 6 <= corners.size(); t += 6) {
            list.MoveTo(object, Px(corners[t]), Px(corners[t + 1]));
            list.LineTo(object, Px(corners[t + 2]), Px(corners[t + 3]));
            list.LineTo(object, Px(corners[t + 4]), Px(corners[t + 5]));
            list.LineTo(object, Px(corners[t]), Px(corners[t + 1]));
        }
    }
    static int32_t Px(double pixels) { return static_cast<int32_t>(std::lround(pixels * 20)); }
    static size_t Painted(const std::vector<uint32_t>& pixels) {
        size_t n = 0;
        for (uint32_t p : pixels) n += p != 0xFFFFFFFFu ? 1 : 0;
        return n;
    }
};

// Two triangles wound opposite ways (in pixels): a turns one way on screen, b the other.
const std::vector<double> kTriangleA{4, 4, 28, 4, 4, 28};
const std::vector<double> kTriangleB{36, 36, 36, 60, 60, 36};

TEST_F(DrawingPixels, MeshesDrawWhatTheirTrianglesDrawAsPlainCommands) {
    std::vector<double> both = kTriangleA;
    both.insert(both.end(), kTriangleB.begin(), kTriangleB.end());
    auto fill = [&](List& list) {
        list.BeginFill(object, 0x2040D0, false, 100);
        list.LineStyle(object, 1, 0xD02020, false, 0, 100, 0);
    };
    auto plain = [&](const std::vector<double>& corners) {
        return Render([&](List& list) {
            fill(list);
            Triangles(list, corners);
            list.EndFill(object);
        });
    };
    const std::vector<uint32_t> drawnA = plain(kTriangleA), drawnB = plain(kTriangleB), drawnBoth = plain(both);
    const std::vector<uint32_t> blank(kSize * kSize, 0xFFFFFFFFu);
    ASSERT_GT(Painted(drawnA), 200u);
    ASSERT_GT(Painted(drawnB), 200u);
    struct Case {
        const char* what;
        std::vector<int32_t> indices;
        std::vector<double> uvt;
        int32_t culling;
        const std::vector<uint32_t>* expected;
    };
    const Case cases[] = {
        {"six vertices, no indices", {}, {}, 0, &drawnBoth},
        {"indices", {3, 4, 5, 0, 1, 2}, {}, 0, &drawnBoth},
        {"an index equal to the vertex count ends the mesh", {0, 1, 2, 3, 4, 6, 3, 4, 5}, {}, 0, &drawnA},
        {"a negative index ends the mesh", {-1, 1, 2, 3, 4, 5}, {}, 0, &blank},
        {"positive culling", {}, {}, 1, &drawnB},
        {"negative culling", {}, {}, -1, &drawnA},
        {"texture coordinates of neither layout are ignored", {}, {0, 0, 1, 1, 0}, 0, &drawnBoth},
        {"texture coordinates under a solid fill draw nothing", {}, std::vector<double>(12, 0.5), 0, &blank},
        {"so do (u, v, t) ones", {}, std::vector<double>(18, 0.5), 0, &blank},
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> mesh = Render([&](List& list) {
            fill(list);
            list.DrawTriangles(object, both.data(), static_cast<int32_t>(both.size()), c.indices.data(),
                               static_cast<int32_t>(c.indices.size()), c.uvt.data(), static_cast<int32_t>(c.uvt.size()),
                               c.culling);
            list.EndFill(object);
        });
        EXPECT_TRUE(mesh == *c.expected) << c.what;
    }
    // A mesh measures its vertices; the stroke bounds add half the line.
    Drawing().Clear(object);
    Drawing().LineStyle(object, 2, 0, false, 0, 100, 0);
    Drawing().DrawTriangles(object, both.data(), static_cast<int32_t>(both.size()), nullptr, 0, nullptr, 0, 0);
    EXPECT_EQ(Drawing().GeometryBounds(), (SRECT{80, 1200, 80, 1200}));
    EXPECT_EQ(Drawing().StrokeBounds(), (SRECT{60, 1220, 60, 1220}));
}

TEST_F(DrawingPixels, ASubpathOfOneSegmentStrokesButDoesNotFill) {
    auto style = [&](List& list) {
        list.BeginFill(object, 0x2040D0, false, 100);
        list.LineStyle(object, 2, 0xD02020, false, 0, 100, 0);
    };
    const int32_t segment[] = {List::kPathMoveTo, List::kPathLineTo};
    const int32_t triangle[] = {List::kPathMoveTo, List::kPathLineTo, List::kPathLineTo};
    const double points[] = {4, 4, 60, 10, 10, 60};
    const std::vector<uint32_t> oneSegment = Render([&](List& list) {
        style(list);
        list.DrawPath(object, segment, 2, points, 4, List::kWindingEvenOdd);
        list.EndFill(object);
    });
    const std::vector<uint32_t> strokeOnly = Render([&](List& list) {
        list.LineStyle(object, 2, 0xD02020, false, 0, 100, 0);
        list.MoveTo(object, Px(4), Px(4));
        list.LineTo(object, Px(60), Px(10));
    });
    EXPECT_TRUE(oneSegment == strokeOnly);
    const std::vector<uint32_t> closed = Render([&](List& list) {
        style(list);
        list.DrawPath(object, triangle, 3, points, 6, List::kWindingEvenOdd);
        list.EndFill(object);
    });
    const std::vector<uint32_t> byLines = Render([&](List& list) {
        style(list);
        list.MoveTo(object, Px(4), Px(4));
        list.LineTo(object, Px(60), Px(10));
        list.LineTo(object, Px(10), Px(60));
        list.EndFill(object);
    });
    EXPECT_GT(Painted(closed), Painted(oneSegment) * 4);
    // The path's fill closes the triangle; its stroke stays open, so compare the inside only.
    for (int32_t y = 12; y < 30; ++y)
        for (int32_t x = 12; x < 30; ++x) EXPECT_EQ(closed[y * kSize + x], byLines[y * kSize + x]) << x << "," << y;
}

// A path fills with a paint of its own made like the open fill's (gradients too), a path after
// endFill is not filled, and a fill begun after an open line starts its contour at the pen.
TEST_F(DrawingPixels, PathsFillLikeTheOpenFillAndFillsStartAtThePen) {
    const uint32_t colours[] = {0xD02020, 0x2040D0};
    double alphas[] = {100, 100};
    const uint32_t ratios[] = {0, 255};
    GeomMatrix g;
    g.kind = GeomMatrix::kFloat;
    g.Set(0.04, 0, 0, 0.04, 640, 640);  // the gradient square over the 64-pixel canvas
    const int32_t triangle[] = {List::kPathMoveTo, List::kPathLineTo, List::kPathLineTo};
    const double points[] = {4, 4, 60, 10, 10, 60};
    auto gradient = [&](List& list) {
        list.BeginGradientFill(object, 1, 2, colours, alphas, ratios, g, false, 0, false);
    };
    const std::vector<uint32_t> byPath = Render([&](List& list) {
        gradient(list);
        list.DrawPath(object, triangle, 3, points, 6, List::kWindingEvenOdd);
        list.EndFill(object);
    });
    const std::vector<uint32_t> byLines = Render([&](List& list) {
        gradient(list);
        list.MoveTo(object, Px(4), Px(4));
        list.LineTo(object, Px(60), Px(10));
        list.LineTo(object, Px(10), Px(60));
        list.EndFill(object);
    });
    EXPECT_GT(Painted(byLines), 1000u);
    EXPECT_TRUE(byPath == byLines) << "a path under a gradient fill";

    const std::vector<uint32_t> afterEndFill = Render([&](List& list) {
        list.BeginFill(object, 0x2040D0, false, 100);
        list.EndFill(object);
        list.DrawPath(object, triangle, 3, points, 6, List::kWindingEvenOdd);
    });
    EXPECT_EQ(Painted(afterEndFill), 0u) << "a path after endFill";

    auto corner = [&](List& list) {
        list.BeginFill(object, 0x2040D0, false, 100);
        list.LineTo(object, Px(60), Px(60));
        list.LineTo(object, Px(30), Px(60));
        list.EndFill(object);
    };
    const std::vector<uint32_t> afterOpenLine = Render([&](List& list) {
        list.MoveTo(object, Px(4), Px(4));
        list.LineTo(object, Px(60), Px(4));
        corner(list);
    });
    const std::vector<uint32_t> fromThePen = Render([&](List& list) {
        list.MoveTo(object, Px(60), Px(4));
        corner(list);
    });
    EXPECT_GT(Painted(fromThePen), 500u);
    EXPECT_TRUE(afterOpenLine == fromThePen) << "a fill begun after an open line";
}

// An unknown command ends a path for its bounds and its edges alike: the line after it is not
// drawn, and what follows the path starts again from the origin.
TEST_F(DrawingPixels, AnUnknownPathCommandEndsThePath) {
    const int32_t triangle[] = {List::kPathMoveTo, List::kPathLineTo, List::kPathLineTo};
    const int32_t unknown[] = {List::kPathMoveTo, List::kPathLineTo, List::kPathLineTo, 99, List::kPathLineTo};
    const double points[] = {4, 4, 60, 10, 10, 60, 62, 62};
    SRECT bounds;
    const std::vector<uint32_t> cut = Render([&](List& list) {
        list.BeginFill(object, 0x2040D0, false, 100);
        list.DrawPath(object, unknown, 5, points, 8, List::kWindingEvenOdd);
        bounds = list.GeometryBounds();
        list.EndFill(object);
    });
    const std::vector<uint32_t> whole = Render([&](List& list) {
        list.BeginFill(object, 0x2040D0, false, 100);
        list.DrawPath(object, triangle, 3, points, 6, List::kWindingEvenOdd);
        list.EndFill(object);
    });
    EXPECT_EQ(bounds, (SRECT{Px(4), Px(60), Px(4), Px(60)}));
    EXPECT_GT(Painted(whole), 500u);
    EXPECT_TRUE(cut == whole) << "the line after the unknown command";
}

// A path strokes as the same moves and lines do, caps at both ends included.
TEST_F(DrawingPixels, PathStrokesCapLikeMovesAndLines) {
    const int32_t open[] = {List::kPathMoveTo, List::kPathLineTo, List::kPathLineTo};
    const double points[] = {12, 12, 52, 12, 52, 52};
    for (const uint16_t caps : {uint16_t{0}, uint16_t{0x4000}, uint16_t{0x8000}}) {
        auto pen = [&](List& list) { list.LineStyle(object, 8, 0x2040D0, false, caps, 100, 3); };
        for (const bool filled : {false, true}) {
            const std::vector<uint32_t> byPath = Render([&](List& list) {
                if (filled) list.BeginFill(object, 0xD02020, false, 100);
                pen(list);
                list.DrawPath(object, open, 3, points, 6, List::kWindingEvenOdd);
                if (filled) list.EndFill(object);
            });
            const std::vector<uint32_t> byLines = Render([&](List& list) {
                if (filled) list.BeginFill(object, 0xD02020, false, 100);
                pen(list);
                list.MoveTo(object, Px(12), Px(12));
                list.LineTo(object, Px(52), Px(12));
                list.LineTo(object, Px(52), Px(52));
                if (filled) list.EndFill(object);
            });
            EXPECT_GT(Painted(byLines), 300u) << "caps " << caps << " filled " << filled;
            EXPECT_TRUE(byPath == byLines) << "caps " << caps << " filled " << filled;
        }
    }
}

// Content before version 13 has no cubic path command: it is skipped with its three pairs.
TEST_F(DrawingCommandListTest, CubicPathCommandsNeedVersion13Content) {
    const int32_t codes[] = {List::kPathMoveTo, List::kPathCubicCurveTo, List::kPathLineTo};
    const double data[] = {0, 0, 100, 100, 200, 0, 300, 300, 10, 10};
    for (const uint8_t version : {12, 13}) {
        DwzWriter movie(version, SRECT{0, 2000, 0, 2000}, 12 << 8);
        movie.ShowFrame();
        const std::vector<uint8_t> bytes = movie.Finish(false);
        ScriptPlayer script(&player);
        script.PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1);
        script.FinishData();
        SCharacter character;
        character.player = &script;
        character.type = SCharacter::kSprite;
        SObject owner(&player, nullptr);
        owner.m_character = &character;
        ASSERT_EQ(owner.GetDwzVersion(), version);
        List list;
        list.DrawPath(&owner, codes, 3, data, 10, List::kWindingEvenOdd);
        if (version == 12) {
            EXPECT_EQ(list.GeometryBounds(), (SRECT{0, 200, 0, 200}));
        } else {
            EXPECT_GT(list.GeometryBounds().xmax, 2000);
        }
        owner.m_character = nullptr;
    }
}

// Strokes of drawing commands at points anywhere in twips, beside cairo given the same points at
// the same factor (without antialiasing, box-downsampled): circles of eight arcs as a circle is
// drawn, and three-segment lines with every join and cap, a pixel wide to several.
TEST(DrawingStrokesTest, StrokesInTwipsMatchCairoGivenTheSamePoints) {
    constexpr int32_t kWidth = 200, kHeight = 150;
    struct Stroke {
        int32_t pixels;
        uint16_t flags;  // join << 4, start cap << 6, end cap << 8
        uint32_t rgb;
        std::vector<std::vector<int32_t>> segments;  // (x, y) first, then (x, y) or (cx, cy, x, y)
    };
    std::mt19937 random(4128);
    auto uniform = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    const uint32_t colours[3] = {0x2050C0, 0xC04020, 0x20A060};
    std::vector<Stroke> strokes;
    for (int32_t i = 0; i < 27; ++i) {
        const int32_t join = i % 3, cap = (i / 3) % 3;
        Stroke s{i % 5 * 2, static_cast<uint16_t>(join << 4 | cap << 6 | cap << 8), colours[i % 3], {}};
        double x = uniform(300, kWidth * 20 - 300), y = uniform(300, kHeight * 20 - 300);
        double angle = (2 * uniform(0, 3) + 1) * M_PI / 4;  // the first stretch at 45 degrees
        s.segments.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y)});
        for (int32_t k = 0; k < 3; ++k) {
            const double length = uniform(300, 800);
            x += length * std::cos(angle), y += length * std::sin(angle);
            s.segments.push_back({static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y))});
            // Turns that keep every miter within the limit of 4, no later stretch level or upright.
            angle += (uniform(0, 1) != 0 ? 1 : -1) * (uniform(20, 140) + 0.3) * M_PI / 180;
        }
        strokes.push_back(s);
    }
    for (int32_t i = 0; i < 12; ++i) {
        const double cx = uniform(0, kWidth * 20), cy = uniform(0, kHeight * 20), r = uniform(100, 900);
        auto at = [&](double a, double radius) {
            return std::vector<int32_t>{static_cast<int32_t>(std::lround(cx + radius * std::cos(a))),
                                        static_cast<int32_t>(std::lround(cy + radius * std::sin(a)))};
        };
        Stroke s{i % 5 * 2, 0, colours[i % 3], {at(0, r)}};
        for (int32_t k = 0; k < 8; ++k) {
            std::vector<int32_t> arc = at((k + 0.5) * M_PI / 4, r / std::cos(M_PI / 8));
            const std::vector<int32_t> end = k == 7 ? s.segments[0] : at((k + 1) * M_PI / 4, r);
            arc.insert(arc.end(), end.begin(), end.end());
            s.segments.push_back(arc);
        }
        strokes.push_back(s);
    }
    const uint8_t white[3] = {255, 255, 255};
    // As shapes' strokes: a pixel may be two samples off at factor 4.
    const struct { int32_t quality, factor, maxDiff; } bounds[] = {{2, 4, 28}, {DisplayList::kMaxQuality, 16, 6}};
    for (const auto& q : bounds) {
        CorePlayer player;
        DisplayList display(&player);
        auto* object = new SObject(&player, &display);
        object->m_parent = display.Root();
        display.Root()->m_bottomChild = object;
        display.SetCamera(SRECT{0, kWidth * 20, 0, kHeight * 20}, SRECT{0, kWidth, 0, kHeight}, q.quality,
                          DisplayList::kShowAll);
        List& list = *List::Ensure(object);
        for (const Stroke& s : strokes) {
            list.LineStyle(object, s.pixels, s.rgb, false, s.flags, 100, 4 << 8);
            list.MoveTo(object, s.segments[0][0], s.segments[0][1]);
            for (size_t k = 1; k < s.segments.size(); ++k) {
                const std::vector<int32_t>& g = s.segments[k];
                if (g.size() == 2)
                    list.LineTo(object, g[0], g[1]);
                else
                    list.CurveTo(object, g[0], g[1], g[2], g[3]);
            }
        }
        MemoryCanvas ours;
        ASSERT_TRUE(ours.Allocate(kWidth, kHeight));
        DisplayRenderer renderer(&display);
        ASSERT_TRUE(renderer.UpdateScreen(&ours, 0xFFFFFF));
        const MemoryCanvas cairo = rastertest::DrawCairoWith(kWidth, kHeight, white, q.factor, false, [&](cairo_t* cr) {
            cairo_scale(cr, q.factor / 20.0, q.factor / 20.0);
            cairo_set_miter_limit(cr, 4);
            for (const Stroke& s : strokes) {
                cairo_new_path(cr);
                double px = s.segments[0][0], py = s.segments[0][1];
                cairo_move_to(cr, px, py);
                for (size_t k = 1; k < s.segments.size(); ++k) {
                    const std::vector<int32_t>& g = s.segments[k];
                    if (g.size() == 2) {
                        cairo_line_to(cr, g[0], g[1]);
                        px = g[0], py = g[1];
                        continue;
                    }
                    cairo_curve_to(cr, px + 2.0 / 3 * (g[0] - px), py + 2.0 / 3 * (g[1] - py),
                                   g[2] + 2.0 / 3 * (g[0] - g[2]), g[3] + 2.0 / 3 * (g[1] - g[3]), g[2], g[3]);
                    px = g[2], py = g[3];
                }
                // The circle ends where it began: its ends join.
                if (px == s.segments[0][0] && py == s.segments[0][1]) cairo_close_path(cr);
                const cairo_line_join_t joins[3] = {CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL,
                                                    CAIRO_LINE_JOIN_MITER};
                const cairo_line_cap_t caps[3] = {CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_SQUARE};
                cairo_set_line_join(cr, joins[s.flags >> 4 & 3]);
                cairo_set_line_cap(cr, caps[s.flags >> 6 & 3]);
                // A line is never thinner than a pixel.
                cairo_set_line_width(cr, std::max(s.pixels, 1) * 20.0);
                cairo_set_source_rgb(cr, (s.rgb >> 16 & 0xFF) / 255.0, (s.rgb >> 8 & 0xFF) / 255.0,
                                     (s.rgb & 0xFF) / 255.0);
                cairo_stroke(cr);
            }
        });
        const std::string name = "drawing_strokes_aa" + std::to_string(q.factor);
        const rastertest::Comparison cmp = rastertest::CompareAndReport(ours, cairo, name, 50, q.maxDiff);
        EXPECT_GE(cmp.psnr, 50) << name;
        EXPECT_LE(cmp.maxDiff, q.maxDiff) << name;
    }
}

}  // namespace
