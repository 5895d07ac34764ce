// Shapes of movies written by the movie writer, loaded and drawn through the display list at each
// quality, beside cairo given the movie's own coordinates: gradients in every spread, the fill
// rules of the newest shape tag.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/raster/testing/RasterCompare.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sdisplay/testing/CombMovie.h"
#include "core/sdisplay/testing/MovieOnCanvas.h"
#include "core/splay/DwzTags.h"
#include "dwz/DwzWriter.h"
#include "platform/testing/TraceRecorder.h"

namespace {

constexpr int32_t kTwips = 20;
const uint8_t kWhite[3] = {255, 255, 255};

// Quality levels and the antialias factors they draw at.
struct Quality {
    int32_t level;
    int32_t factor;
};
constexpr Quality kQualities[] = {{0, 1}, {1, 2}, {2, 4}, {4, 16}};

// A quality and the most a pixel of it may differ from cairo's.
using FieldBound = std::pair<Quality, int32_t>;

void ExpectClose(const MemoryCanvas& ours, const MemoryCanvas& cairo, const std::string& name, double psnr,
                 int32_t maxDiff = 255);

class MovieShapeDrawingTest : public ::testing::Test {
protected:
    void SetUp() override { m_collector = std::make_unique<TestCollector>(); }
    void TearDown() override { m_collector.reset(); }

    // The movie's first frame drawn at the quality level over white.
    MemoryCanvas Draw(const std::vector<uint8_t>& movie, int32_t width, int32_t height, int32_t level) {
        RenderingPlayer player(m_collector->gc());
        MemoryCanvas out;
        if (!LoadMovieOnCanvas(&player, &player.canvas, movie, width, height, level)) return out;
        if (!player.renderer.UpdateScreen(&player.canvas, 0xFFFFFF)) return out;
        out.Allocate(width, height);
        for (int32_t y = 0; y < height; ++y)
            std::copy_n(player.canvas.Bits() + int64_t{y} * player.canvas.RowBytes(), width * 4,
                        out.Bits() + int64_t{y} * out.RowBytes());
        return out;
    }

    // A field's movie drawn at each quality beside cairo at its factor: at least 50 dB, no pixel
    // further off than the quality's bound.
    void ExpectFieldMatches(const std::string& field, const std::vector<uint8_t>& movie, int32_t width, int32_t height,
                            const FieldBound (&bounds)[2], const std::function<MemoryCanvas(int32_t)>& cairo) {
        for (const auto& [q, maxDiff] : bounds) {
            const std::string name = "field_" + field + "_aa" + std::to_string(q.factor);
            const MemoryCanvas ours = Draw(movie, width, height, q.level);
            ASSERT_EQ(ours.Width(), width) << name;
            ExpectClose(ours, cairo(q.factor), name, 50, maxDiff);
        }
    }

private:
    std::unique_ptr<TestCollector> m_collector;
};

// A movie of width x height pixels showing one shape placed unmoved.
std::vector<uint8_t> OneShapeMovie(int32_t width, int32_t height, DwzShapeWriter& shape, int32_t tag,
                                   uint8_t shape4Flags = 0) {
    const SRECT stage{0, width * kTwips, 0, height * kTwips};
    DwzWriter movie(10, stage, 12 << 8);
    if (tag == kTagDefineShape4)
        movie.DefineShape4(1, stage, stage, shape4Flags, shape);
    else
        movie.DefineShape(tag, 1, stage, shape);
    GeomMatrix identity;
    identity.a = identity.d = 0x10000;
    movie.PlaceObject2(1, 1, &identity, nullptr, nullptr);
    movie.ShowFrame();
    return movie.Finish(false);
}

void ExpectClose(const MemoryCanvas& ours, const MemoryCanvas& cairo, const std::string& name, double psnr,
                 int32_t maxDiff) {
    const rastertest::Comparison cmp = rastertest::CompareAndReport(ours, cairo, name, psnr, maxDiff);
    EXPECT_GE(cmp.psnr, psnr) << name << " max difference " << cmp.maxDiff;
    EXPECT_LE(cmp.maxDiff, maxDiff) << name << " PSNR " << cmp.psnr;
}

TEST_F(MovieShapeDrawingTest, RadialGradientsSpreadAsCairoDoesAtEveryQuality) {
    constexpr int32_t kWidth = 64, kHeight = 48;
    constexpr double kX = 30, kY = 22, kR = 12;
    // Repeated ramps jump from their last entry to their first where cairo interpolates across
    // the seam: these end in the colour they start with.
    const std::vector<std::pair<uint8_t, uint32_t>> stops = {
        {0, 0xFF2040E0u}, {90, 0xFFF0C020u}, {200, 0xFF10A050u}, {255, 0xFF2040E0u}};
    struct Spread {
        const char* name;
        uint8_t bits;  // of the count byte
        cairo_extend_t extend;
    };
    const Spread spreads[] = {{"pad", 0x00, CAIRO_EXTEND_PAD},
                              {"reflect", 0x40, CAIRO_EXTEND_REFLECT},
                              {"repeat", 0x80, CAIRO_EXTEND_REPEAT}};
    for (int16_t focal : {int16_t{0}, int16_t{128}, int16_t{-90}}) {
        for (const Spread& spread : spreads) {
            DwzShapeWriter shape(kTagDefineShape3);
            GeomMatrix square;  // the gradient square onto the circle
            square.a = square.d = static_cast<int32_t>(kR * kTwips * 2 * 65536 / 32768);
            square.tx = static_cast<int32_t>(kX * kTwips), square.ty = static_cast<int32_t>(kY * kTwips);
            shape.SetFill0(shape.AddGradientFill(focal != 0 ? kFillFocalGradient : kFillRadialGradient, square, stops,
                                                 spread.bits, focal));
            shape.MoveTo(0, 0);
            shape.LineTo(kWidth * kTwips, 0);
            shape.LineTo(kWidth * kTwips, kHeight * kTwips);
            shape.LineTo(0, kHeight * kTwips);
            shape.LineTo(0, 0);
            const std::vector<uint8_t> movie = OneShapeMovie(kWidth, kHeight, shape, kTagDefineShape3);
            // cairo's gradient at the pixel centres, as ours paints a pixel.
            const MemoryCanvas cairo = rastertest::DrawCairoWith(kWidth, kHeight, kWhite, 1, true, [&](cairo_t* cr) {
                cairo_pattern_t* p = cairo_pattern_create_radial(kX + focal / 256.0 * kR, kY, 0, kX, kY, kR);
                for (auto [ratio, argb] : stops)
                    cairo_pattern_add_color_stop_rgba(p, ratio / 256.0, ((argb >> 16) & 0xFF) / 255.0,
                                                      ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                                                      (argb >> 24) / 255.0);
                cairo_pattern_set_extend(p, spread.extend);
                cairo_set_source(cr, p);
                cairo_paint(cr);
                cairo_pattern_destroy(p);
            });
            for (const Quality& q : kQualities) {
                const std::string name = std::string("radial_") + spread.name + "_focal" + std::to_string(focal) +
                                         "_aa" + std::to_string(q.factor);
                TraceRecorder trace;
                const MemoryCanvas ours = Draw(movie, kWidth, kHeight, q.level);
                ASSERT_EQ(ours.Width(), kWidth) << name;
                ExpectClose(ours, cairo, name, 35);
                EXPECT_EQ(trace.assertFailures(), 0) << name;
            }
        }
    }
}

// A pentagram as one contour, and two squares sharing an edge (a fill on each side) with a
// square inside the left one wound the same way, under each fill rule of the newest shape tag,
// beside cairo's fill by the same rule at factor 4.
TEST_F(MovieShapeDrawingTest, TheNewestShapeTagFillsByItsWindingFlag) {
    constexpr int32_t kWidth = 80, kHeight = 60;
    constexpr int32_t kFactor = 4, kLevel = 2;
    using Points = std::vector<std::pair<int32_t, int32_t>>;  // twips
    // A run of edges: moved to its first point when move is set, with the fills on the left
    // (fill0) and right (fill1) of its edges.
    struct Run {
        bool move;
        int32_t fill0, fill1;
        Points points;
    };
    // Vertices on the sample grid (5 twips at factor 4): only the rule differs from cairo.
    Points star;
    for (int32_t i = 0; i <= 5; ++i) {
        const double a = -M_PI / 2 + (i % 5) * 4 * M_PI / 5;
        star.emplace_back(static_cast<int32_t>(std::lround((40 + 26 * std::cos(a)) * 4)) * 5,
                          static_cast<int32_t>(std::lround((31 + 26 * std::sin(a)) * 4)) * 5);
    }
    struct Scene {
        const char* name;
        std::vector<Run> runs;
        std::vector<Points> regions[2];  // each fill's closed contours for cairo
        // A pixel that shows the first fill under the non-zero rule, the background under the
        // even-odd one.
        std::pair<int32_t, int32_t> hole;
    };
    const Points left = {{200, 200}, {800, 200}, {800, 1000}, {200, 1000}};
    const Points inner = {{300, 300}, {700, 300}, {700, 900}, {300, 900}};
    const Points right = {{800, 200}, {800, 1000}, {1400, 1000}, {1400, 200}};
    const Scene scenes[] = {
        {"star", {{true, 1, 0, star}}, {{star}, {}}, {40, 31}},
        // Clockwise on the screen, so the left square lies on the right of its edges; the middle
        // edge goes down with the right square on its left.
        {"shared_edge",
         {{true, 0, 1, {{200, 200}, {800, 200}}},
          {false, 2, 1, {{800, 1000}}},
          {false, 0, 1, {{200, 1000}, {200, 200}}},
          {true, 2, 0, {{800, 1000}, {1400, 1000}, {1400, 200}, {800, 200}}},
          {true, 0, 1, {{300, 300}, {700, 300}, {700, 900}, {300, 900}, {300, 300}}}},
         {{left, inner}, {right}},
         {25, 30}},
    };
    const uint32_t colours[2] = {0xFF2050C0u, 0xFFC04020u};
    for (const Scene& scene : scenes) {
        for (bool nonZero : {false, true}) {
            const std::string name = std::string("rule_") + scene.name + (nonZero ? "_nonzero" : "_evenodd");
            DwzShapeWriter shape(kTagDefineShape4);
            shape.AddSolidFill(colours[0]);
            shape.AddSolidFill(colours[1]);
            for (const Run& run : scene.runs) {
                size_t i = 0;
                if (run.move) shape.MoveTo(run.points[0].first, run.points[0].second), i = 1;
                shape.SetFill0(run.fill0);
                shape.SetFill1(run.fill1);
                for (; i < run.points.size(); ++i) shape.LineTo(run.points[i].first, run.points[i].second);
            }
            const uint8_t flags = nonZero ? kShape4FillWindingRule : 0;
            const MemoryCanvas ours =
                Draw(OneShapeMovie(kWidth, kHeight, shape, kTagDefineShape4, flags), kWidth, kHeight, kLevel);
            ASSERT_EQ(ours.Width(), kWidth) << name;
            const MemoryCanvas cairo =
                rastertest::DrawCairoWith(kWidth, kHeight, kWhite, kFactor, false, [&](cairo_t* cr) {
                    cairo_scale(cr, kFactor, kFactor);
                    cairo_set_fill_rule(cr, nonZero ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
                    for (int32_t f = 0; f < 2; ++f) {
                        for (const Points& contour : scene.regions[f]) {
                            cairo_move_to(cr, contour[0].first / 20.0, contour[0].second / 20.0);
                            for (const auto& [x, y] : contour) cairo_line_to(cr, x / 20.0, y / 20.0);
                            cairo_close_path(cr);
                        }
                        const uint32_t c = colours[f];
                        cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                                             (c & 0xFF) / 255.0);
                        cairo_fill(cr);
                    }
                });
            ExpectClose(ours, cairo, name, 40);
            const auto [x, y] = scene.hole;
            const uint8_t* p = ours.Bits() + int64_t{y} * ours.RowBytes() + x * 4;
            const uint32_t want = nonZero ? colours[0] & 0xFFFFFF : 0xFFFFFF;
            EXPECT_EQ(static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0], want)
                << name << " at " << x << ", " << y;
        }
    }
}

// A shape's points as the movie gives them, in twips: each contour a fill of its own, over the
// contours before it (in style arrays of up to 200 fills). cairo is given the same points at the
// same factor, a contour at a time: no two contours of one fill overlap, where cairo's fill without
// antialiasing fills some overlaps of thin slivers whole.
struct FieldContour {
    uint32_t colour;
    int32_t x0, y0;
    // (x, y) for a line, (cx, cy, x, y) for a quadratic curve
    std::vector<std::vector<int32_t>> segments;
};

std::vector<uint8_t> FieldMovie(int32_t width, int32_t height, const std::vector<FieldContour>& contours) {
    constexpr size_t kGroup = 200;
    DwzShapeWriter shape(kTagDefineShape3);
    for (size_t i = 0; i < contours.size(); ++i) {
        const FieldContour& c = contours[i];
        if (i % kGroup == 0) {
            DwzShapeWriter styles(kTagDefineShape3);
            for (size_t k = i; k < std::min(contours.size(), i + kGroup); ++k) styles.AddSolidFill(contours[k].colour);
            shape.NewStyles(styles);
        }
        shape.MoveTo(c.x0, c.y0);
        shape.SetFill0(static_cast<int32_t>(i % kGroup) + 1);
        for (const std::vector<int32_t>& seg : c.segments) {
            if (seg.size() == 2)
                shape.LineTo(seg[0], seg[1]);
            else
                shape.CurveTo(seg[0], seg[1], seg[2], seg[3]);
        }
    }
    return OneShapeMovie(width, height, shape, kTagDefineShape3);
}

// A circle of eight quadratic arcs in twips, each arc's control point where its end tangents meet,
// the last ending where the first began: (cx, cy, x, y) per arc, the start in x0 and y0.
std::vector<std::vector<int32_t>> QuadCircleInTwips(double cx, double cy, double r, int32_t* x0, int32_t* y0) {
    auto at = [&](double a, double radius, int32_t axis) {
        return static_cast<int32_t>(std::lround(axis == 0 ? cx + radius * std::cos(a) : cy + radius * std::sin(a)));
    };
    *x0 = at(0, r, 0), *y0 = at(0, r, 1);
    std::vector<std::vector<int32_t>> arcs;
    const double reach = r / std::cos(M_PI / 8);
    for (int32_t k = 0; k < 8; ++k) {
        const double mid = (k + 0.5) * M_PI / 4, end = (k + 1) * M_PI / 4;
        arcs.push_back({at(mid, reach, 0), at(mid, reach, 1), at(end, r, 0), at(end, r, 1)});
    }
    arcs.back()[2] = *x0, arcs.back()[3] = *y0;
    return arcs;
}

// A path in twips given to cairo: lines, and quadratic curves as the cubics they are. True when
// it ends where it began.
bool CairoPathInTwips(cairo_t* cr, int32_t x0, int32_t y0, const std::vector<std::vector<int32_t>>& segments) {
    double px = x0, py = y0;
    cairo_new_path(cr);
    cairo_move_to(cr, px, py);
    for (const std::vector<int32_t>& seg : segments) {
        if (seg.size() == 2) {
            cairo_line_to(cr, seg[0], seg[1]);
            px = seg[0], py = seg[1];
            continue;
        }
        const double qx = seg[0], qy = seg[1], x = seg[2], y = seg[3];
        cairo_curve_to(cr, px + 2.0 / 3 * (qx - px), py + 2.0 / 3 * (qy - py), x + 2.0 / 3 * (qx - x),
                       y + 2.0 / 3 * (qy - y), x, y);
        px = x, py = y;
    }
    return px == x0 && py == y0;
}

MemoryCanvas FieldInCairo(int32_t width, int32_t height, int32_t factor, const std::vector<FieldContour>& contours) {
    return rastertest::DrawCairoWith(width, height, kWhite, factor, false, [&](cairo_t* cr) {
        cairo_scale(cr, factor / 20.0, factor / 20.0);
        for (const FieldContour& c : contours) {
            CairoPathInTwips(cr, c.x0, c.y0, c.segments);
            cairo_close_path(cr);
            cairo_set_source_rgb(cr, ((c.colour >> 16) & 0xFF) / 255.0, ((c.colour >> 8) & 0xFF) / 255.0,
                                 (c.colour & 0xFF) / 255.0);
            cairo_fill(cr);
        }
    });
}

// Points anywhere in twips, not on the sample grid: the crossing of each subscanline is the
// edge's own, so the samples are cairo's but where an edge runs through one.
TEST_F(MovieShapeDrawingTest, FieldsOfTrianglesAndCirclesInTwipsMatchCairoGivenTheSamePoints) {
    constexpr int32_t kWidth = 240, kHeight = 180;
    const uint32_t colours[4] = {0xFF2050C0u, 0xFFC04020u, 0xFF20A060u, 0xFF703090u};
    std::mt19937 random(128);
    auto uniform = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    std::vector<FieldContour> triangles;
    for (int32_t i = 0; i < 1000; ++i) {
        const int32_t x = uniform(0, kWidth * kTwips), y = uniform(0, kHeight * kTwips);
        FieldContour c{colours[i % 4], x, y, {}};
        for (int32_t k = 0; k < 2; ++k) c.segments.push_back({x + uniform(-400, 400), y + uniform(-400, 400)});
        c.segments.push_back({x, y});
        triangles.push_back(c);
    }
    // Circles of eight quadratic arcs, each arc's control point where its end tangents meet.
    std::vector<FieldContour> circles;
    for (int32_t i = 0; i < 40; ++i) {
        const double cx = uniform(0, kWidth * kTwips), cy = uniform(0, kHeight * kTwips), r = uniform(100, 900);
        FieldContour c{colours[i % 4], 0, 0, {}};
        c.segments = QuadCircleInTwips(cx, cy, r, &c.x0, &c.y0);
        circles.push_back(c);
    }
    // cairo's fill without antialiasing keeps each crossing to 1/256 of a pixel, so a sample
    // that close to an edge may go either way: a pixel is at most a few such samples off (one is
    // 14 levels at factor 4 for these colours against white).
    const FieldBound bounds[] = {{{2, 4}, 20}, {{4, 16}, 3}};
    for (const auto& field : {std::pair{"triangles", &triangles}, std::pair{"circles", &circles}}) {
        const std::vector<FieldContour>& contours = *field.second;
        ExpectFieldMatches(field.first, FieldMovie(kWidth, kHeight, contours), kWidth, kHeight, bounds,
                           [&](int32_t factor) { return FieldInCairo(kWidth, kHeight, factor, contours); });
    }
}

// A comb of 100,000 full-height teeth drawn at factor 16 would step its 200,000 edges on 7,360
// subscanlines each, past a frame's bound: it is left out with a trace, the frame ends, and the
// square above it is drawn.
TEST_F(MovieShapeDrawingTest, AFrameOfTooManyEdgeStepsLeavesTheObjectOutWithATrace) {
    constexpr int32_t kWidth = 640, kHeight = 480, kBest = 4;
    const int32_t square[3] = {100 * 20, 100 * 20, 40 * 20};
    const std::vector<uint8_t> movie = CombMovie(100000, kWidth, kHeight, 0xFF2050C0u, square, 0xFFC04020u);
    TraceRecorder trace;
    const MemoryCanvas drawn = Draw(movie, kWidth, kHeight, kBest);
    ASSERT_EQ(drawn.Width(), kWidth);
    auto pixel = [&](int32_t x, int32_t y) {
        const uint8_t* p = drawn.Bits() + int64_t{y} * drawn.RowBytes() + x * 4;
        return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
    };
    EXPECT_EQ(pixel(300, 300), 0xFFFFFFu);
    EXPECT_EQ(pixel(120, 120), 0xC04020u);
    bool traced = false;
    for (const std::string& line : trace.lines()) traced = traced || line.find("edge steps") != std::string::npos;
    EXPECT_TRUE(traced);
    EXPECT_EQ(trace.assertFailures(), 0);
}

}  // namespace

// A stroked path as the movie gives it, in twips, with its newest-tag line style (the same cap at
// both ends: cairo has one).
struct StrokePath {
    uint16_t width;
    int32_t join;  // 0 round, 1 bevel, 2 miter
    int32_t cap;   // 0 round, 1 none, 2 square
    uint32_t colour;
    int32_t x0, y0;
    // (x, y) for a line, (cx, cy, x, y) for a quadratic curve; a closed path ends where it began
    std::vector<std::vector<int32_t>> segments;
};

constexpr uint16_t kStrokeMiterLimit = 4 << 8;

std::vector<uint8_t> StrokeMovie(int32_t width, int32_t height, const std::vector<StrokePath>& paths) {
    DwzShapeWriter shape(kTagDefineShape4);
    for (const StrokePath& p : paths) {
        const uint16_t flags = static_cast<uint16_t>(p.cap << kLineStartCapShift | p.join << kLineJoinShift | p.cap);
        shape.AddLineStyle2(p.width, flags, kStrokeMiterLimit, p.colour);
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        const StrokePath& p = paths[i];
        shape.MoveTo(p.x0, p.y0);
        shape.SetLine(static_cast<int32_t>(i) + 1);
        for (const std::vector<int32_t>& seg : p.segments) {
            if (seg.size() == 2)
                shape.LineTo(seg[0], seg[1]);
            else
                shape.CurveTo(seg[0], seg[1], seg[2], seg[3]);
        }
    }
    return OneShapeMovie(width, height, shape, kTagDefineShape4);
}

MemoryCanvas StrokesInCairo(int32_t width, int32_t height, int32_t factor, const std::vector<StrokePath>& paths) {
    return rastertest::DrawCairoWith(width, height, kWhite, factor, false, [&](cairo_t* cr) {
        cairo_scale(cr, factor / 20.0, factor / 20.0);
        cairo_set_miter_limit(cr, kStrokeMiterLimit / 256.0);
        for (const StrokePath& p : paths) {
            if (CairoPathInTwips(cr, p.x0, p.y0, p.segments)) cairo_close_path(cr);
            // A line is never thinner than a pixel.
            cairo_set_line_width(cr, std::max<double>(p.width, kTwips));
            const cairo_line_join_t joins[3] = {CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL, CAIRO_LINE_JOIN_MITER};
            const cairo_line_cap_t caps[3] = {CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_SQUARE};
            cairo_set_line_join(cr, joins[p.join]);
            cairo_set_line_cap(cr, caps[p.cap]);
            cairo_set_source_rgb(cr, ((p.colour >> 16) & 0xFF) / 255.0, ((p.colour >> 8) & 0xFF) / 255.0,
                                 (p.colour & 0xFF) / 255.0);
            cairo_stroke(cr);
        }
    });
}

// Strokes with every join and cap, from a pixel wide to several, open and closed, of lines and
// of curves, and the outlines of circles, at points anywhere in twips: the stroke's outline keeps
// the points' and the width's precision below the sample grid.
TEST_F(MovieShapeDrawingTest, StrokesAndCircleOutlinesInTwipsMatchCairoGivenTheSamePoints) {
    constexpr int32_t kWidth = 240, kHeight = 180;
    const uint32_t colours[4] = {0xFF2050C0u, 0xFFC04020u, 0xFF20A060u, 0xFF703090u};
    const uint16_t widths[] = {0, 13, 37, 91, 143, 217};
    std::mt19937 random(1128);
    auto uniform = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    std::vector<StrokePath> lines, circles;
    for (int32_t i = 0; i < 54; ++i) {
        StrokePath p{widths[i % 6], (i / 6) % 3, (i / 18) % 3, colours[i % 4], 0, 0, {}};
        const double x = uniform(200, kWidth * kTwips - 200), y = uniform(200, kHeight * kTwips - 200);
        p.x0 = static_cast<int32_t>(x), p.y0 = static_cast<int32_t>(y);
        const int32_t kind = (i + i / 6) % 3;  // polyline, closed polygon, smooth curve
        auto twips = [](double v) { return static_cast<int32_t>(std::lround(v)); };
        if (kind == 1) {
            // Three to six sides around a centre: corners of 60 degrees or more, no side level or
            // upright (the stroker centres those on pixels).
            const int32_t sides = 3 + i % 4;
            const double r = uniform(250, 700), turn = (uniform(0, 359) + 0.5) * M_PI / 180;
            p.x0 = twips(x + r * std::cos(turn)), p.y0 = twips(y + r * std::sin(turn));
            for (int32_t k = 1; k < sides; ++k) {
                const double a = turn + 2 * M_PI * k / sides;
                p.segments.push_back({twips(x + r * std::cos(a)), twips(y + r * std::sin(a))});
            }
            p.segments.push_back({p.x0, p.y0});
            lines.push_back(p);
            continue;
        }
        double angle = (2 * uniform(0, 3) + 1) * M_PI / 4;  // stretches at 45 degrees
        double px = x, py = y;
        std::vector<std::pair<double, double>> points;
        for (int32_t k = 0; k < 3; ++k) {
            const double length = uniform(300, 900);
            px += length * std::cos(angle), py += length * std::sin(angle);
            points.emplace_back(px, py);
            // Turns of 20 to 140 degrees: every miter stays within its limit, as cairo's does; no
            // stretch after the first lies level or upright.
            angle += (uniform(0, 1) != 0 ? 1 : -1) * (uniform(20, 140) + 0.3) * M_PI / 180;
        }
        if (kind == 2) {
            // Curves through the points, each control point on the previous one's tangent.
            double cx = x + 0.5 * (points[0].first - x) + uniform(-150, 150), cy = y + 0.5 * (points[0].second - y);
            for (const auto& [ex, ey] : points) {
                p.segments.push_back({twips(cx), twips(cy), twips(ex), twips(ey)});
                cx = ex + 0.5 * (ex - cx), cy = ey + 0.5 * (ey - cy);
            }
        } else {
            for (const auto& [ex, ey] : points) p.segments.push_back({twips(ex), twips(ey)});
        }
        lines.push_back(p);
    }
    // Circles of eight quadratic arcs, each arc's control point where its end tangents meet.
    for (int32_t i = 0; i < 24; ++i) {
        const double cx = uniform(0, kWidth * kTwips), cy = uniform(0, kHeight * kTwips), r = uniform(100, 900);
        StrokePath c{widths[i % 6], 0, 0, colours[i % 4], 0, 0, {}};
        c.segments = QuadCircleInTwips(cx, cy, r, &c.x0, &c.y0);
        circles.push_back(c);
    }
    // As the fields of fills, but the outline's round joins and caps are quadratic arcs and its
    // curves' sides offset quadratics (within a sixteenth of a sample), and where the inner sides
    // of a sharp turn cross, cairo's joined stroke fills a little beyond the union of the
    // segments' bodies: a pixel may be two samples off at factor 4.
    const FieldBound bounds[] = {{{2, 4}, 28}, {{4, 16}, 6}};
    for (const auto& field : {std::pair{"strokes", &lines}, std::pair{"circle_outlines", &circles}}) {
        const std::vector<StrokePath>& paths = *field.second;
        ExpectFieldMatches(field.first, StrokeMovie(kWidth, kHeight, paths), kWidth, kHeight, bounds,
                           [&](int32_t factor) { return StrokesInCairo(kWidth, kHeight, factor, paths); });
    }
}

// A sprite drawn through its scale-9 grid, placed scaled: triangles and strokes each inside one of
// the nine cells, over a box filling the sprite's bounds. Within a cell the slicing is a scale on
// each axis, so cairo is given the points through each one's cell and the placement, and the
// strokes the width the corner cells draw them at.
TEST_F(MovieShapeDrawingTest, ShapesThroughAScalingGridMatchCairoGivenTheSlicedPoints) {
    constexpr int32_t kWidth = 280, kHeight = 260;
    SObjectAuxiliaryData::InstallCharacterGrids();
    // The shape's box and grid in twips; the sprite's scale and place.
    const int32_t box[2][4] = {{0, 1300, 2600, 3700}, {0, 900, 1800, 2800}};  // edges, grid edges, edges
    // The place on the sample grid at both factors: a placement's translation is kept in whole samples.
    const double scale[2] = {1.37, 1.71}, place[2] = {215, 170};
    auto sliced = [&](int32_t axis, double v) {
        const int32_t* e = box[axis];
        const double s = scale[axis];
        const double to[4] = {double(e[0]), e[0] + (e[1] - e[0]) / s, e[3] - (e[3] - e[2]) / s, double(e[3])};
        const int32_t i = v < e[1] ? 0 : v < e[2] ? 1 : 2;
        return place[axis] + s * (to[i] + (v - e[i]) * (to[i + 1] - to[i]) / (e[i + 1] - e[i]));
    };
    std::mt19937 random(9128);
    auto uniform = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    const uint32_t colours[3] = {0xFF2050C0u, 0xFFC04020u, 0xFF20A060u};
    std::vector<FieldContour> triangles, lines;
    for (int32_t cell = 0; cell < 9; ++cell) {
        const int32_t cx = cell % 3, cy = cell / 3;
        auto x = [&] { return uniform(box[0][cx] + 20, box[0][cx + 1] - 20); };
        auto y = [&] { return uniform(box[1][cy] + 20, box[1][cy + 1] - 20); };
        for (int32_t k = 0; k < 6; ++k) {
            FieldContour t{colours[k % 3], x(), y(), {}};
            t.segments = {{x(), y()}, {x(), y()}, {t.x0, t.y0}};
            // No level side: one lying on a subscanline would fill it or not by rounding alone.
            if (t.y0 == t.segments[0][1] || t.y0 == t.segments[1][1] || t.segments[0][1] == t.segments[1][1]) {
                --k;
                continue;
            }
            triangles.push_back(t);
        }
        // Kept clear of the cell's edges by more than the half width.
        auto inner = [&](int32_t axis, int32_t c) { return uniform(box[axis][c] + 100, box[axis][c + 1] - 100); };
        lines.push_back({colours[cell % 3],
                         inner(0, cx),
                         inner(1, cy),
                         {{inner(0, cx), inner(1, cy)}, {inner(0, cx), inner(1, cy)}}});
    }
    constexpr uint16_t kLineWidth = 57;
    DwzShapeWriter shape(kTagDefineShape3);
    // Each triangle a fill of its own, as cairo fills them one after the other.
    shape.AddSolidFill(0xFFE8E0D0u);
    for (const FieldContour& t : triangles) shape.AddSolidFill(t.colour);
    const int32_t line = shape.AddLineStyle(kLineWidth, 0xFF703090u);
    shape.MoveTo(box[0][0], box[1][0]);
    shape.SetFill0(1);
    shape.LineTo(box[0][3], box[1][0]);
    shape.LineTo(box[0][3], box[1][3]);
    shape.LineTo(box[0][0], box[1][3]);
    shape.LineTo(box[0][0], box[1][0]);
    for (size_t i = 0; i < triangles.size(); ++i) {
        const FieldContour& t = triangles[i];
        shape.MoveTo(t.x0, t.y0);
        shape.SetFill0(2 + static_cast<int32_t>(i));
        for (const std::vector<int32_t>& g : t.segments) shape.LineTo(g[0], g[1]);
    }
    for (const FieldContour& l : lines) {
        shape.MoveTo(l.x0, l.y0);
        shape.SetFill0(0);
        shape.SetLine(line);
        for (const std::vector<int32_t>& g : l.segments) shape.LineTo(g[0], g[1]);
    }
    const SRECT bounds{box[0][0], box[0][3], box[1][0], box[1][3]};
    DwzWriter movie(10, SRECT{0, kWidth * kTwips, 0, kHeight * kTwips}, 12 << 8);
    movie.DefineShape(kTagDefineShape3, 1, bounds, shape);
    DwzWriter timeline(10, bounds, 12 << 8);
    GeomMatrix identity;
    identity.a = identity.d = 0x10000;
    timeline.PlaceObject2(1, 1, &identity, nullptr, nullptr);
    timeline.ShowFrame();
    movie.DefineSprite(2, timeline);
    movie.DefineScalingGrid(2, SRECT{box[0][1], box[0][2], box[1][1], box[1][2]});
    GeomMatrix at;
    at.a = static_cast<int32_t>(std::lround(scale[0] * 0x10000));
    at.d = static_cast<int32_t>(std::lround(scale[1] * 0x10000));
    at.tx = static_cast<int32_t>(place[0]), at.ty = static_cast<int32_t>(place[1]);
    movie.PlaceObject2(1, 2, &at, nullptr, nullptr);
    movie.ShowFrame();
    const std::vector<uint8_t> bytes = movie.Finish(false);
    auto cairoPath = [&](cairo_t* cr, const FieldContour& c) {
        cairo_new_path(cr);
        cairo_move_to(cr, sliced(0, c.x0), sliced(1, c.y0));
        for (const std::vector<int32_t>& g : c.segments) cairo_line_to(cr, sliced(0, g[0]), sliced(1, g[1]));
    };
    auto colour = [](cairo_t* cr, uint32_t c) {
        cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
    };
    const FieldBound fieldBounds[] = {{{2, 4}, 28}, {{4, 16}, 6}};
    ExpectFieldMatches("scaling_grid", bytes, kWidth, kHeight, fieldBounds, [&](int32_t factor) {
        return rastertest::DrawCairoWith(kWidth, kHeight, kWhite, factor, false, [&](cairo_t* cr) {
            cairo_scale(cr, factor / 20.0, factor / 20.0);
            cairo_rectangle(cr, sliced(0, box[0][0]), sliced(1, box[1][0]), sliced(0, box[0][3]) - sliced(0, box[0][0]),
                            sliced(1, box[1][3]) - sliced(1, box[1][0]));
            colour(cr, 0xE8E0D0);
            cairo_fill(cr);
            for (const FieldContour& t : triangles) {
                cairoPath(cr, t);
                cairo_close_path(cr);
                colour(cr, t.colour);
                cairo_fill(cr);
            }
            // The corner cells undo the placement's scale: a line keeps its width.
            const double width = std::max<double>(kLineWidth, kTwips);
            for (const FieldContour& l : lines) {
                cairoPath(cr, l);
                cairo_set_line_width(cr, width);
                cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
                cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                colour(cr, 0x703090);
                cairo_stroke(cr);
            }
        });
    });
}
