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

}  // namespace
