// readGraphicsData's records of a shape placed from a movie: its records' edges joined back into
// a path per style, fills before lines.
#include <gtest/gtest.h>

#include <vector>

#include "core/sdisplay/GraphicsDataCollection.h"
#include "core/sdisplay/testing/MovieOnCanvas.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/DwzTags.h"
#include "dwz/DwzWriter.h"

namespace {

constexpr int32_t kQuality = 1;

TEST(ShapeGraphicsData, AShapesRecordsReadBackAsAPathPerStyle) {
    TestCollector collector;
    DwzWriter movie(8, SRECT{0, 2000, 0, 1000}, 12 << 8);
    DwzShapeWriter shape(kTagDefineShape3);
    const int32_t fill = shape.AddSolidFill(0x80FF0000u);
    const int32_t line = shape.AddLineStyle(40, 0xFF0000FFu);
    // An outlined square with the fill on its first side, then a part with the fill on its second
    // side and no line, with a curve.
    shape.MoveTo(0, 0);
    shape.SetFill0(fill);
    shape.SetLine(line);
    shape.LineTo(400, 0);
    shape.LineTo(400, 400);
    shape.LineTo(0, 400);
    shape.LineTo(0, 0);
    shape.MoveTo(600, 0);
    shape.SetFill0(0);
    shape.SetFill1(fill);
    shape.SetLine(0);
    shape.LineTo(800, 0);
    shape.CurveTo(800, 200, 600, 200);
    shape.LineTo(600, 0);
    movie.DefineShape(kTagDefineShape3, 1, SRECT{0, 800, 0, 400}, shape);
    GeomMatrix at;
    at.a = at.d = 0x10000;
    at.tx = 100;
    movie.PlaceObject2(1, 1, &at, nullptr, nullptr);
    movie.ShowFrame();
    RenderingPlayer player(collector.gc());
    ASSERT_TRUE(LoadMovieOnCanvas(&player, &player.canvas, movie.Finish(false), 100, 50, kQuality));
    SObject* placed = player.GetDisplayList()->Root()->FindChild(1);
    ASSERT_NE(placed, nullptr);
    std::vector<SBitmap*> bitmaps;
    const std::vector<double> records = GraphicsDataCollection::Collect(placed, false, &bitmaps);
    GraphicsDataCollection::End(placed);
    const double half = 0x80 / 255.0;
    // Segment (kind 0, even-odd, fill or stroke, width), solid style (0, colour, alpha), then moves
    // (1), lines (2) and curves (3) in the shape's own twips.
    EXPECT_EQ(records, (std::vector<double>{
                           0, 1,   0, 0,  0,   0xFF0000, half,                                      //
                           1, 0,   0, 2,  400, 0,        2,    400, 400, 2,   0,   400, 2,   0, 0,  //
                           1, 600, 0, 2,  800, 0,        3,    800, 200, 600, 200, 2,   600, 0,     //
                           0, 1,   1, 40, 0,   0x0000FF, 1,                                         //
                           1, 0,   0, 2,  400, 0,        2,    400, 400, 2,   0,   400, 2,   0, 0,  //
                       }));
    EXPECT_TRUE(bitmaps.empty());
}

// A morph shape reads as the shape its placement's ratio shows: halfway between its two triangles.
TEST(ShapeGraphicsData, AMorphShapeReadsAsTheShapeAtItsRatio) {
    TestCollector collector;
    DwzWriter movie(8, SRECT{0, 2000, 0, 1000}, 12 << 8);
    DwzMorphWriter morph;
    morph.Start().SetFill1(morph.AddSolidFill(0xFFFF0000u, 0xFF0000FFu));
    const SPOINT start[3] = {{0, 0}, {400, 0}, {0, 400}};
    const SPOINT end[3] = {{1000, 2000}, {1800, 2000}, {1000, 2800}};
    morph.Start().MoveTo(start[0].x, start[0].y);
    morph.End().MoveTo(end[0].x, end[0].y);
    for (int32_t i = 1; i <= 3; ++i) {
        morph.Start().LineTo(start[i % 3].x, start[i % 3].y);
        morph.End().LineTo(end[i % 3].x, end[i % 3].y);
    }
    movie.DefineMorphShape(1, SRECT{0, 400, 0, 400}, SRECT{1000, 1800, 2000, 2800}, morph);
    DwzPlacement placement;
    placement.depth = 1;
    placement.id = 1;
    placement.ratio = 32768;
    movie.PlaceObject2(placement);
    movie.ShowFrame();
    RenderingPlayer player(collector.gc());
    ASSERT_TRUE(LoadMovieOnCanvas(&player, &player.canvas, movie.Finish(false), 100, 50, kQuality));
    SObject* placed = player.GetDisplayList()->Root()->FindChild(1);
    ASSERT_NE(placed, nullptr);
    std::vector<double> records = GraphicsDataCollection::Collect(placed, false, nullptr);
    GraphicsDataCollection::End(placed);
    ASSERT_EQ(records.size(), 19u);
    EXPECT_EQ(records[4], 0);  // solid
    EXPECT_EQ(records[6], 1);  // opaque at both ends
    records[5] = 0;            // the blended colour is the morph's own business
    // The fill lies on the edges' second side, so the contour runs against the records.
    EXPECT_EQ(records,
              (std::vector<double>{0, 1, 0, 0, 0, 0, 1, 1, 1100, 1000, 2, 500, 1000, 2, 500, 1600, 2, 1100, 1000}));
}

}  // namespace
