// Strokes drawn through the stroker and the rasterizer beside cairo's strokes.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/raster/Gradient.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/RRaster.h"
#include "core/raster/testing/RasterCompare.h"
#include "core/sobject/DisplayList.h"
#include "core/sstroker/SStroker.h"
#include "platform/testing/TraceRecorder.h"

namespace {

using rastertest::Compare;
using rastertest::Comparison;
using rastertest::DrawCairoWith;
using rastertest::WriteImages;

constexpr int32_t kWidth = 64, kHeight = 48;
const uint8_t kWhite[3] = {255, 255, 255};

struct Path {
    std::vector<std::pair<double, double>> points;
    // Quadratic control points between consecutive points (none: straight).
    std::vector<std::pair<double, double>> controls;
    bool closed = false;
};

SPOINT Units(double x, double y, int32_t aa) {
    return {static_cast<int32_t>(std::lround(x * aa)), static_cast<int32_t>(std::lround(y * aa))};
}

MemoryCanvas StrokeOurs(const Path& path, double width, uint16_t style, uint16_t miter, int32_t aa,
                        int32_t* edgeCount = nullptr) {
    MemoryCanvas canvas;
    canvas.Allocate(kWidth, kHeight);
    RRaster raster(nullptr);
    raster.Attach(&canvas, nullptr, aa);
    raster.ResetEdgeTable();
    const uint8_t bgr[3] = {255, 255, 255};
    raster.SetBackground(bgr, false, nullptr, 0);
    RFill fill;
    fill.SetColor(30, 60, 160, 255);
    fill.BuildPaint(&raster);
    REdge* edges = nullptr;
    SStroker stroker;
    stroker.Init(nullptr, nullptr, &edges, style, miter, aa);
    stroker.BeginStroke(static_cast<int32_t>(std::lround(width * aa)), &fill);
    const size_t n = path.points.size();
    const size_t segments = path.closed ? n : n - 1;
    for (size_t i = 0; i < segments; ++i) {
        const auto& a = path.points[i];
        const auto& b = path.points[(i + 1) % n];
        QuadCurve c;
        if (i < path.controls.size()) {
            QuadCurve::Set(&c, Units(a.first, a.second, aa), Units(path.controls[i].first, path.controls[i].second, aa),
                           Units(b.first, b.second, aa));
        } else {
            QuadCurve::SetLine(&c, Units(a.first, a.second, aa), Units(b.first, b.second, aa));
        }
        stroker.AddCurve(c);
    }
    stroker.EndStroke();
    if (edgeCount != nullptr) *edgeCount = stroker.m_edgeCount;
    raster.AddEdges(edges, &fill, nullptr, nullptr);
    raster.Flush();
    REdge::FreeList(edges);
    return canvas;
}

MemoryCanvas StrokeCairo(const Path& path, double width, cairo_line_join_t join, cairo_line_cap_t cap, double miter,
                         int32_t aa) {
    return DrawCairoWith(kWidth, kHeight, kWhite, aa, false, [&](cairo_t* cr) {
        auto u = [&](double v) { return static_cast<double>(std::lround(v * aa)); };
        const size_t n = path.points.size();
        cairo_move_to(cr, u(path.points[0].first), u(path.points[0].second));
        const size_t segments = path.closed ? n : n - 1;
        for (size_t i = 0; i < segments; ++i) {
            const auto& a = path.points[i];
            const auto& b = path.points[(i + 1) % n];
            if (i < path.controls.size()) {
                const double x0 = u(a.first), y0 = u(a.second), qx = u(path.controls[i].first),
                             qy = u(path.controls[i].second), x1 = u(b.first), y1 = u(b.second);
                cairo_curve_to(cr, x0 + 2.0 / 3 * (qx - x0), y0 + 2.0 / 3 * (qy - y0), x1 + 2.0 / 3 * (qx - x1),
                               y1 + 2.0 / 3 * (qy - y1), x1, y1);
            } else {
                cairo_line_to(cr, u(b.first), u(b.second));
            }
        }
        if (path.closed) cairo_close_path(cr);
        cairo_set_line_width(cr, std::lround(width * aa));
        cairo_set_line_join(cr, join);
        cairo_set_line_cap(cr, cap);
        cairo_set_miter_limit(cr, miter);
        cairo_set_source_rgb(cr, 30 / 255.0, 60 / 255.0, 160 / 255.0);
        cairo_stroke(cr);
    });
}

uint16_t Style(int32_t join, int32_t cap) {
    return static_cast<uint16_t>(join << SStroker::kJoinShift | cap << SStroker::kStartCapShift |
                                 cap << SStroker::kEndCapShift);
}

TEST(SStrokerTest, ThickStrokesMatchCairoWithEveryJoinAndCap) {
    Path zigzag;
    zigzag.points = {{8, 38}, {20, 10}, {34, 36}, {50, 14}, {58, 30}};
    Path curve;
    curve.points = {{8, 30}, {32, 24}, {56, 30}};
    curve.controls = {{18, 4}, {44, 46}};
    Path square;
    square.points = {{14, 10}, {50, 10}, {50, 38}, {14, 38}};
    square.closed = true;
    const std::pair<int32_t, cairo_line_join_t> joins[] = {{SStroker::kJoinRound, CAIRO_LINE_JOIN_ROUND},
                                                           {SStroker::kJoinBevel, CAIRO_LINE_JOIN_BEVEL},
                                                           {SStroker::kJoinMiter, CAIRO_LINE_JOIN_MITER}};
    const std::pair<int32_t, cairo_line_cap_t> caps[] = {{SStroker::kCapRound, CAIRO_LINE_CAP_ROUND},
                                                         {SStroker::kCapNone, CAIRO_LINE_CAP_BUTT},
                                                         {SStroker::kCapSquare, CAIRO_LINE_CAP_SQUARE}};
    const std::pair<const char*, const Path*> paths[] = {{"zigzag", &zigzag}, {"curve", &curve}, {"square", &square}};
    for (auto [pathName, path] : paths) {
        for (auto [join, cairoJoin] : joins) {
            for (auto [cap, cairoCap] : caps) {
                for (int32_t aa : {4, 16}) {
                    // A limit of 10 keeps every corner here sharp: cairo bevels beyond its limit.
                    MemoryCanvas ours = StrokeOurs(*path, 5, Style(join, cap), 10 * 256, aa);
                    MemoryCanvas ref = StrokeCairo(*path, 5, cairoJoin, cairoCap, 10, aa);
                    Comparison cmp = Compare(ours, ref);
                    const std::string name = std::string("stroke_") + pathName + "_join" + std::to_string(join) +
                                             "_cap" + std::to_string(cap) + "_aa" + std::to_string(aa);
                    if (cmp.psnr < 30) WriteImages(name, ours, ref);
                    EXPECT_GE(cmp.psnr, 30) << name << " max difference " << cmp.maxDiff;
                }
            }
        }
    }
}

TEST(SStrokerTest, HintedWidthsRoundToWholePixels) {
    RFill fill;
    REdge* edges = nullptr;
    SStroker stroker;
    stroker.Init(nullptr, nullptr, &edges, SStroker::kStyleHinting, 0, 4);
    stroker.BeginStroke(7, &fill);
    EXPECT_EQ(stroker.width(), 4);
    stroker.BeginStroke(9, &fill);
    EXPECT_EQ(stroker.width(), 8);
    stroker.BeginStroke(3, &fill);
    EXPECT_EQ(stroker.width(), 4);  // at least the factor
}

TEST(SStrokerTest, ZeroLengthSegmentsDrawNothing) {
    RFill fill;
    REdge* edges = nullptr;
    SStroker stroker;
    stroker.Init(nullptr, nullptr, &edges, 0, 0, 4);
    stroker.BeginStroke(20, &fill);
    QuadCurve dot;
    QuadCurve::SetLine(&dot, SPOINT{40, 40}, SPOINT{40, 40});
    stroker.AddCurve(dot);
    stroker.EndStroke();
    EXPECT_EQ(edges, nullptr);
}

TEST(SStrokerTest, ARightAngleRoundJoinTakesTwoArcs) {
    // Two segments meeting at 90 degrees, butt caps: the outer side of the corner is one round
    // join of two quadratic pieces, the inner side a straight line.
    Path corner;
    corner.points = {{10, 10}, {40, 10}, {40, 40}};
    int32_t round = 0, bevel = 0;
    StrokeOurs(corner, 4, Style(SStroker::kJoinRound, SStroker::kCapNone), 0, 4, &round);
    StrokeOurs(corner, 4, Style(SStroker::kJoinBevel, SStroker::kCapNone), 0, 4, &bevel);
    EXPECT_EQ(round - bevel, 1);  // two arc pieces where the bevel has one line
}

// While the display list asks for it, strokes go to the edge builder as the path's own segments:
// every stroke, or (plain) those of solid lines with no style bits; others are stroked.
TEST(SStrokerTest, PassThroughHandsTheSegmentsOnAsTheyAre) {
    DisplayList display(nullptr);
    MemoryCanvas canvas;
    canvas.Allocate(8, 8);
    RRaster raster(nullptr);
    raster.Attach(&canvas, nullptr, 4);
    RFill solid, gradient;
    solid.SetColor(10, 20, 30, 255);
    GradientRecord ramp;
    ramp.count = 2, ramp.ratio[1] = 255, ramp.colour[0] = 0xFF000000, ramp.colour[1] = 0xFFFFFFFF;
    gradient.SetGradient(ramp, GradientFillData::kLinear, 0, 0);
    QuadCurve segments[2];
    QuadCurve::SetLine(&segments[0], SPOINT{8, 8}, SPOINT{80, 40});
    QuadCurve::Set(&segments[1], SPOINT{80, 40}, SPOINT{120, 0}, SPOINT{100, 90});
    auto edgesOf = [](REdge* list, std::vector<REdge>* out) {
        for (REdge* e = list; e != nullptr; e = e->next) out->push_back(*e);
        REdge::FreeList(list);
    };
    // What the edge builder makes of the segments themselves, winding the fill.
    auto plainEdges = [&](RFill* fill) {
        REdge* list = nullptr;
        ShapeEdgeCollector collector;
        collector.Init(nullptr, &display, &list);
        collector.m_mode = ShapeEdgeCollector::kModeOutline;
        collector.SetFill(fill);
        for (const QuadCurve& c : segments) collector.AddCurve(c);
        std::vector<REdge> out;
        edgesOf(list, &out);
        return out;
    };
    struct Case {
        const char* name;
        bool all, plain;
        uint16_t style;
        RFill* fill;
        bool passes;
    };
    const uint16_t miterNoCaps = Style(SStroker::kJoinMiter, SStroker::kCapNone);
    const Case cases[] = {
        {"no flag", false, false, 0, &solid, false},
        {"all: a styled gradient line", true, false, miterNoCaps, &gradient, true},
        {"plain: a plain solid line", false, true, 0, &solid, true},
        {"plain: a styled solid line", false, true, miterNoCaps, &solid, false},
        {"plain: a gradient line", false, true, 0, &gradient, false},
    };
    for (const Case& c : cases) {
        display.passThroughAllStrokes = c.all;
        display.passThroughPlainStrokes = c.plain;
        REdge* list = nullptr;
        SStroker stroker;
        stroker.Init(nullptr, &display, &list, c.style, 0, 4);
        stroker.BeginStroke(2, c.fill);
        EXPECT_EQ(stroker.passingThrough(), c.passes) << c.name;
        for (const QuadCurve& seg : segments) stroker.AddCurve(seg);
        stroker.EndStroke();
        std::vector<REdge> got;
        edgesOf(list, &got);
        const std::vector<REdge> own = plainEdges(c.fill);
        bool same = got.size() == own.size();
        for (size_t i = 0; same && i < got.size(); ++i)
            same = got[i].anchor1 == own[i].anchor1 && got[i].control == own[i].control &&
                   got[i].anchor2 == own[i].anchor2 && got[i].fill1 == c.fill;
        EXPECT_EQ(same, c.passes) << c.name << ": " << got.size() << " edges, the path's own " << own.size();
        if (c.passes) {
            // The width is at least the factor, and the builder keeps it.
            EXPECT_EQ(stroker.width(), 4) << c.name;
            EXPECT_EQ(stroker.m_lineWidth, 4) << c.name;
        }
    }
}

}  // namespace

// A join or cap of no such style (3) is reported where the outline would take it, and the rest
// of the outline is still drawn.
TEST(SStrokerTest, JoinsAndCapsOfNoSuchStyleAreReported) {
    struct Case {
        const char* name;
        uint16_t style;
        bool closed, dot;
        const char* report;
    } cases[] = {
        {"closing join", Style(3, SStroker::kCapNone), true, false, "Assert failed: core/sstroker:834\n"},
        {"end cap", static_cast<uint16_t>(3 << SStroker::kEndCapShift), false, false,
         "Assert failed: core/sstroker:858\n"},
        {"start cap", static_cast<uint16_t>(3 << SStroker::kStartCapShift), false, false,
         "Assert failed: core/sstroker:872\n"},
        {"dot start cap", static_cast<uint16_t>(SStroker::kStyleHinting | 3 << SStroker::kStartCapShift), false, true,
         "Assert failed: core/sstroker:969\n"},
        {"dot end cap", static_cast<uint16_t>(SStroker::kStyleHinting | 3 << SStroker::kEndCapShift), false, true,
         "Assert failed: core/sstroker:986\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TraceRecorder trace;
        RFill fill;
        REdge* edges = nullptr;
        SStroker stroker;
        stroker.Init(nullptr, nullptr, &edges, c.style, 0, 4);
        if (!c.dot) {
            // The dot is what a line style ends with when no stroke of it began.
            stroker.BeginStroke(20, &fill);
            const SPOINT corners[] = {{40, 40}, {200, 40}, {200, 160}, {40, 160}, {40, 40}};
            for (int i = 0; i < (c.closed ? 4 : 1); ++i) {
                QuadCurve segment;
                QuadCurve::SetLine(&segment, corners[i], corners[i + 1]);
                stroker.AddCurve(segment);
            }
        }
        stroker.EndStroke();
        EXPECT_TRUE(trace.contains(c.report)) << (trace.lines().empty() ? "" : trace.lines()[0]);
        EXPECT_EQ(trace.lines().size(), 1u);
        if (!c.dot) EXPECT_NE(edges, nullptr);
        REdge::FreeList(edges);
    }
}
