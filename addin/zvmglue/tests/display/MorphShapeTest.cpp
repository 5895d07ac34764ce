// A written movie's morph shapes: the timeline places them as MorphShape objects and each frame's
// ratio draws the shape between its start and its end, compared with cairo's drawing of the same
// blend (corners, control points and colours blended by the ratio formula).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cairo.h>
#include <cstdint>
#include <string>
#include <vector>

#include "StageMovieRun.h"
#include "core/MorphInterpolation.h"
#include "core/splay/DwzTags.h"
#include "dwz/DwzWriter.h"

namespace {

using namespace stagemovie;

constexpr int32_t kTwips = 20;
constexpr uint16_t kSquare = 1;
constexpr uint16_t kBulge = 2;
constexpr uint32_t kStartColour = 0xFFFF0000;
constexpr uint32_t kEndColour = 0xFF0000FF;
constexpr uint32_t kBulgeColour = 0xFF208020;
// Placement ratios of the four frames. The first tick shows the second frame.
constexpr std::array<int32_t, 4> kRatios = {0, 0, 32768, 65535};

struct Point {
    int32_t x, y;  // twips
};
// A square from (10, 10) to (20, 20) pixels that becomes one from (40, 20) to (60, 40).
constexpr std::array<Point, 4> kSquareStart = {{{200, 200}, {400, 200}, {400, 400}, {200, 400}}};
constexpr std::array<Point, 4> kSquareEnd = {{{800, 400}, {1200, 400}, {1200, 800}, {800, 800}}};
// A triangle whose straight bottom edge bulges down into a curve (a morph of the newer tag).
constexpr std::array<Point, 3> kTriangle = {{{200, 800}, {600, 1000}, {200, 1000}}};
constexpr Point kBulgeControl = {400, 1160};

const char* const kMain = R"(
package {
import zorvel.display.MorphShape;
import zorvel.display.MovieClip;
public class Main extends MovieClip {
    public function Main() {
        super();
        this.addFrameScript(1, this.report, 2, this.report, 3, this.last);
    }
    private function report(): void {
        var m: MorphShape = this.getChildAt(0) as MorphShape;
        trace(this.currentFrame, m != null, m.width, m.height, m.x, m.hitTestPoint(15, 15, true),
              m.hitTestPoint(50, 30, true), m.hitTestPoint(50, 30, false));
    }
    private function last(): void {
        this.report();
        this.stop();
        try {
            new MorphShape();
        } catch (e: ArgumentError) {
            trace("construct", e.errorID);
        }
    }
}
}
)";

std::vector<uint8_t> MorphMovie() {
    DwzWriter writer(12, SRECT{0, kWidth * kTwips, 0, kHeight * kTwips}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.SetBackgroundColor(0xFFFFFF);
    writer.DoAbc(0, "main", Compile(kMain));
    writer.Tag(kTagSymbolClass, SymbolClassBody({{0, "Main"}}));
    DwzMorphWriter square;
    square.Start().SetFill1(square.AddSolidFill(kStartColour, kEndColour));
    square.Start().MoveTo(kSquareStart[0].x, kSquareStart[0].y);
    square.End().MoveTo(kSquareEnd[0].x, kSquareEnd[0].y);
    for (size_t i = 1; i <= 4; ++i) {
        square.Start().LineTo(kSquareStart[i % 4].x, kSquareStart[i % 4].y);
        square.End().LineTo(kSquareEnd[i % 4].x, kSquareEnd[i % 4].y);
    }
    writer.DefineMorphShape(kSquare, SRECT{200, 400, 200, 400}, SRECT{800, 1200, 400, 800}, square);
    DwzMorphWriter bulge;
    bulge.Start().SetFill1(bulge.AddSolidFill(kBulgeColour, kBulgeColour));
    bulge.Start().MoveTo(kTriangle[0].x, kTriangle[0].y);
    bulge.End().MoveTo(kTriangle[0].x, kTriangle[0].y);
    bulge.Start().LineTo(kTriangle[1].x, kTriangle[1].y);
    bulge.End().LineTo(kTriangle[1].x, kTriangle[1].y);
    bulge.Start().LineTo(kTriangle[2].x, kTriangle[2].y);
    bulge.End().CurveTo(kBulgeControl.x, kBulgeControl.y, kTriangle[2].x, kTriangle[2].y);
    bulge.Start().LineTo(kTriangle[0].x, kTriangle[0].y);
    bulge.End().LineTo(kTriangle[0].x, kTriangle[0].y);
    // The newer tag, which adds edge bounds and a flags byte.
    writer.DefineMorphShape2(kBulge, SRECT{200, 600, 800, 1000}, SRECT{200, 600, 800, 1080}, SRECT{200, 600, 800, 1000},
                             SRECT{200, 600, 800, 1080}, 0, bulge);
    for (size_t frame = 0; frame < kRatios.size(); ++frame) {
        for (uint16_t id : {kSquare, kBulge}) {
            DwzPlacement place;
            place.depth = id;
            place.id = frame == 0 ? id : -1;
            place.move = frame > 0;
            place.ratio = kRatios[frame];
            writer.PlaceObject2(place);
        }
        writer.ShowFrame();
    }
    return writer.Finish(false);
}

// The ratio as the shape is drawn: a placement's largest ratio is the end.
int32_t Ratio(int32_t placeRatio) { return placeRatio == 65535 ? 65536 : placeRatio; }

double Px(int32_t twips) { return twips / static_cast<double>(kTwips); }

void SetColour(cairo_t* cr, uint32_t argb) {
    cairo_set_source_rgb(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0);
}

uint32_t SquareColour(int32_t placeRatio) {
    const uint8_t start[4] = {0xFF, 0, 0, 0xFF}, end[4] = {0, 0, 0xFF, 0xFF};
    uint8_t rgba[4];
    InterpolateColor(start, end, Ratio(placeRatio), rgba);
    return uint32_t{rgba[3]} << 24 | uint32_t{rgba[0]} << 16 | uint32_t{rgba[1]} << 8 | rgba[2];
}

// cairo's drawing of both morphs at the ratio over white.
std::vector<uint32_t> CairoMorphs(int32_t placeRatio) {
    const int32_t r = Ratio(placeRatio);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (size_t i = 0; i < kSquareStart.size(); ++i) {
        const double x = Px(InterpolateInt(kSquareStart[i].x, kSquareEnd[i].x, r));
        const double y = Px(InterpolateInt(kSquareStart[i].y, kSquareEnd[i].y, r));
        if (i == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
    SetColour(cr, SquareColour(placeRatio));
    cairo_fill(cr);
    // The straight edge's start form is a curve through its midpoint.
    const Point p1 = kTriangle[1], p2 = kTriangle[2];
    const Point mid{(p1.x + p2.x) / 2, (p1.y + p2.y) / 2};
    const double cx = Px(InterpolateInt(mid.x, kBulgeControl.x, r)), cy = Px(InterpolateInt(mid.y, kBulgeControl.y, r));
    const double x1 = Px(p1.x), y1 = Px(p1.y), x2 = Px(p2.x), y2 = Px(p2.y);
    cairo_move_to(cr, Px(kTriangle[0].x), Px(kTriangle[0].y));
    cairo_line_to(cr, x1, y1);
    // The quadratic as cairo's cubic.
    cairo_curve_to(cr, x1 + 2.0 / 3 * (cx - x1), y1 + 2.0 / 3 * (cy - y1), x2 + 2.0 / 3 * (cx - x2),
                   y2 + 2.0 / 3 * (cy - y2), x2, y2);
    cairo_close_path(cr);
    SetColour(cr, kBulgeColour);
    cairo_fill(cr);
    cairo_destroy(cr);
    return CairoPixels(surface);
}

// The largest channel difference between two pixels.
int32_t Worst(uint32_t a, uint32_t b) {
    int32_t worst = 0;
    for (int32_t shift = 0; shift < 32; shift += 8)
        worst = std::max(
            worst, std::abs(static_cast<int32_t>((a >> shift) & 0xFF) - static_cast<int32_t>((b >> shift) & 0xFF)));
    return worst;
}

TEST(MorphShapes, TheTimelinePlacesMorphShapesDrawnAtTheirRatio) {
    const MovieRun run = Play(MorphMovie(), 3);
    EXPECT_EQ(run.uncaught, 0);
    // Bounds and hit tests follow the ratio.
    EXPECT_EQ(run.lines, (Lines{"2 true 10 10 0 true false false", "-- tick", "3 true 15 15 0 false false false",
                                "-- tick", "4 true 20 20 0 false true true", "construct 2012", "-- tick"}));
    ASSERT_EQ(run.frames.size(), kRatios.size() - 1);
    for (size_t frame = 0; frame < run.frames.size(); ++frame) {
        const std::vector<uint32_t> cairo = CairoMorphs(kRatios[frame + 1]);
        // Pixels a shape covers whole, and those it leaves, agree; edge pixels of slanted and
        // curved edges may differ by the two rasterizers' coverage, never by much.
        const uint32_t whole[] = {0xFFFFFFFF, kBulgeColour, SquareColour(kRatios[frame + 1])};
        auto partial = [&](uint32_t p) { return std::find(std::begin(whole), std::end(whole), p) == std::end(whole); };
        int32_t differ = 0, worst = 0;
        for (size_t at = 0; at < cairo.size(); ++at) {
            const uint32_t ours = run.frames[frame].pixels[at];
            const int32_t d = Worst(ours, cairo[at]);
            if (d <= 2) continue;
            ++differ;
            worst = std::max(worst, d);
            EXPECT_TRUE(partial(ours) || partial(cairo[at]))
                << "frame " << frame << " pixel " << at % kWidth << "," << at / kWidth << std::hex << " " << ours
                << " beside " << cairo[at];
        }
        EXPECT_LE(differ, 60) << "frame " << frame;
        EXPECT_LE(worst, 64) << "frame " << frame;
    }
}

}  // namespace
