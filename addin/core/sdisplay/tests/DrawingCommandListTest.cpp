// The drawing API's command list: what each command stores, the running bounds, paths, clones,
// and what the renderer and the hit tests make of the commands.
#include <gtest/gtest.h>

#include <cairo.h>
#include <cmath>
#include <string>
#include <vector>

#include "SceneCompare.h"
#include "core/CorePlayer.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"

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
    for (auto [percent, stored] : {std::pair{150.0, 25500u}, {-10.0, 0u}, {50.0, 12750u}}) {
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

    cairo_surface_t* expected = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(expected);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Our samples lie at the tops of their subscanlines: half a subscanline above cairo's.
    cairo_translate(cr, 0, 1.0 / 32);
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
    if (cmp.psnr < 40 || cmp.closeShare < 0.95) {
        const std::string stem = std::string(SDISPLAY_TEST_OUTPUT) + "/drawing";
        WriteCanvasPng(canvas, stem + "-rendered.png");
        cairo_surface_write_to_png(expected, (stem + "-cairo.png").c_str());
    }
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

}  // namespace
