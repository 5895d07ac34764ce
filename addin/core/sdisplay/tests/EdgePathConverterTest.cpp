// Edges back into paths: styles by key, contours joined end to start whatever order and
// direction the edges come in.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/sdisplay/EdgePathConverter.h"

namespace {

using Edge = EdgePathConverter::Edge;
constexpr int32_t M = EdgePathConverter::kSegmentMarker;

Edge Line(SPOINT a, SPOINT b, const void* first, const void* second, int32_t width = 0, bool nonZero = false) {
    Edge e;
    e.start = a, e.end = b, e.control = a;
    e.sides[0] = first, e.sides[1] = second;
    e.lineWidth = width, e.nonZero = nonZero;
    return e;
}

TEST(EdgePathConverter, StylesByKeyAndContoursJoinedEndToStart) {
    const int square = 0, triangle = 0, stroke = 0, pieces = 0, unused = 0;
    const void* A = &square;
    const void* B = &triangle;
    const void* L = &stroke;
    const void* C = &pieces;
    const void* Z = &unused;
    Edge curve = Line({100, 100}, {0, 100}, A, nullptr);
    curve.straight = false, curve.control = {50, 150};
    const std::vector<Edge> edges = {
        Line({100, 0}, {100, 100}, A, nullptr),
        Line({0, 100}, {0, 0}, A, nullptr),
        Line({20, 20}, {40, 20}, nullptr, B, 0, true),
        curve,
        Line({100, 0}, {0, 0}, nullptr, A),  // met at its end: taken reversed
        Line({300, 0}, {310, 0}, C, nullptr),
        Line({40, 20}, {30, 40}, nullptr, B, 0, true),
        Line({200, 0}, {210, 0}, C, nullptr),
        Line({30, 40}, {20, 20}, nullptr, B, 0, true),
        Line({0, 0}, {50, 50}, L, nullptr, 40),
    };
    GeomMatrix start;
    start.Set(2, 0, 0, 2, 10, 20);
    EdgePathConverter converter(start);
    converter.CollectEdges(edges, {{A, 5}, {L, 9}, {Z, 0}, {C, 7}, {B, 1}});
    converter.Convert();
    EXPECT_EQ(converter.Styles(), (std::vector<const void*>{B, A, C, L}));
    ASSERT_EQ(converter.Matrices().size(), 4u);
    for (const GeomMatrix& m : converter.Matrices()) {
        EXPECT_EQ(m.GetA(), 2);
        EXPECT_EQ(m.tx, 10);
        EXPECT_EQ(m.ty, 20);
    }
    EXPECT_EQ(converter.Commands(), (std::vector<int32_t>{1, 2, 2, 2,     // the triangle, its first edge turned
                                                          1, 2, 3, 2, 2,  // the square round to its start
                                                          1, 2, 1, 2,     // two contours of one style
                                                          1, 2}));
    // Contours start at the first unused edge in the order the edges came.
    EXPECT_EQ(converter.Points(), (std::vector<int32_t>{
                                      M, M, 2, 0,  40,  20, 20,  20,  30,  40,  40,  20,                 // triangle
                                      M, M, 1, 0,  100, 0,  100, 100, 50,  150, 0,   100, 0, 0, 100, 0,  // square
                                      M, M, 1, 0,  300, 0,  310, 0,   200, 0,   210, 0,                  // pieces
                                      M, M, 1, 40, 0,   0,  50,  50,                                     // stroke
                                  }));
}

TEST(EdgePathConverter, NothingWithoutEdgesOrStyles) {
    EdgePathConverter converter{GeomMatrix{}};
    int style = 0;
    converter.CollectEdges({}, {{&style, 1}});
    converter.Convert();
    EXPECT_TRUE(converter.Styles().empty());
    EXPECT_TRUE(converter.Points().empty());
    EdgePathConverter lone{GeomMatrix{}};
    lone.CollectEdges({Line({0, 0}, {5, 5}, &style, nullptr)}, {});
    lone.Convert();
    EXPECT_TRUE(lone.Commands().empty());
}

}  // namespace
