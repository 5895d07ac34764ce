// Edges back into paths: fills by key, contours joined end to start whatever order and direction
// the edges come in, and the nodes freed at the walk's end.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "core/raster/RFill.h"
#include "core/sdisplay/EdgePathBuilder.h"
#include "core/sobject/REdge.h"

namespace {

constexpr int32_t M = EdgePathBuilder::kSegmentMarker;

// An edge list in the order given (the builder's work list reverses a list, so it is linked
// newest first here as the shape reader links it).
class Edges {
public:
    REdge& Line(SPOINT a, SPOINT b, RFill* left, RFill* right, uint16_t tag = 0,
                uint8_t rule = REdge::kRuleToggleBoth) {
        REdge& e = m_edges.emplace_back();
        e.anchor1 = a, e.anchor2 = b, e.control = a;
        e.isLine = 1;
        e.fill1 = left, e.fill2 = right;
        e.tag = tag, e.rule = rule;
        e.next = m_head;
        m_head = &e;
        return e;
    }
    const REdge* Head() const { return m_head; }

private:
    std::deque<REdge> m_edges;
    REdge* m_head = nullptr;
};

std::vector<int32_t> Flat(const PArray<SPOINT, true>& points) {
    std::vector<int32_t> out;
    for (uint64_t i = 0; i < points.count(); ++i) out.insert(out.end(), {points[i].x, points[i].y});
    return out;
}

TEST(EdgePathBuilder, FillsByKeyAndContoursJoinedEndToStart) {
    RFill square, triangle, stroke, pieces, unused;
    square.depthKey = 5, stroke.depthKey = 9, unused.depthKey = 0, pieces.depthKey = 7, triangle.depthKey = 1;
    square.next = &stroke, stroke.next = &unused, unused.next = &pieces, pieces.next = &triangle;
    Edges edges;
    edges.Line({100, 0}, {100, 100}, &square, nullptr);
    edges.Line({0, 100}, {0, 0}, &square, nullptr);
    edges.Line({20, 20}, {40, 20}, nullptr, &triangle, 0, REdge::kRuleWinding);
    REdge& curve = edges.Line({100, 100}, {0, 100}, &square, nullptr);
    curve.isLine = 0, curve.control = {50, 150};
    edges.Line({100, 0}, {0, 0}, nullptr, &square);  // met at its end: taken reversed
    edges.Line({300, 0}, {310, 0}, &pieces, nullptr);
    edges.Line({40, 20}, {30, 40}, nullptr, &triangle, 0, REdge::kRuleWinding);
    edges.Line({200, 0}, {210, 0}, &pieces, nullptr);
    edges.Line({30, 40}, {20, 20}, nullptr, &triangle, 0, REdge::kRuleWinding);
    edges.Line({0, 0}, {50, 50}, &stroke, nullptr, 40);
    EdgePathBuilder builder;
    EdgePathBuilder::LoadEdges(&builder, edges.Head(), &square);
    EdgePathBuilder::WalkPaths(&builder);

    ASSERT_EQ(builder.fillsTaken().count(), 4u);
    const std::vector<RFill*> taken(builder.fillsTaken().data(), builder.fillsTaken().data() + 4);
    EXPECT_EQ(taken, (std::vector<RFill*>{&triangle, &square, &pieces, &stroke}));
    const std::vector<uint32_t> commands(builder.commands().data(),
                                         builder.commands().data() + builder.commands().count());
    EXPECT_EQ(commands, (std::vector<uint32_t>{1, 2, 2, 2,     // the triangle, its first edge turned
                                               1, 2, 3, 2, 2,  // the square round to its start
                                               1, 2, 1, 2,     // two contours of one fill
                                               1, 2}));
    // Contours start at the first unused edge in the order the edges came; a non-zero edge's kind
    // marks its fill 2, and the tag (a line's width) follows the rule.
    EXPECT_EQ(Flat(builder.points()), (std::vector<int32_t>{
                                          M, M, 2, 0,  40,  20, 20,  20,  30,  40,  40,  20,                 // triangle
                                          M, M, 1, 0,  100, 0,  100, 100, 50,  150, 0,   100, 0, 0, 100, 0,  // square
                                          M, M, 1, 0,  300, 0,  310, 0,   200, 0,   210, 0,                  // pieces
                                          M, M, 1, 40, 0,   0,  50,  50,                                     // stroke
                                      }));
    ASSERT_EQ(builder.styles().count(), 4u);
    const EdgePathStyle& second = builder.styles()[1];
    EXPECT_EQ(second.commandFirst, 4u);
    EXPECT_EQ(second.commandCount, 5u);
    EXPECT_EQ(second.pointFirst, 6u);
    EXPECT_EQ(second.pointCount, 8u);
    EXPECT_EQ(second.fillIndex, 1u);
    EXPECT_EQ(builder.styles()[3].tag, 40u);
    EXPECT_EQ(builder.allNodes(), nullptr);
    EXPECT_EQ(builder.workList(), nullptr);
    EXPECT_EQ(builder.fills().count(), 0u);
}

TEST(EdgePathBuilder, NothingWithoutEdgesOrFills) {
    RFill fill;
    EdgePathBuilder noEdges;
    EdgePathBuilder::LoadEdges(&noEdges, nullptr, &fill);
    EdgePathBuilder::WalkPaths(&noEdges);
    EXPECT_EQ(noEdges.styles().count(), 0u);
    EXPECT_EQ(noEdges.points().count(), 0u);
    Edges lone;
    lone.Line({0, 0}, {5, 5}, &fill, nullptr);
    EdgePathBuilder noFills;
    EdgePathBuilder::LoadEdges(&noFills, lone.Head(), nullptr);
    EdgePathBuilder::WalkPaths(&noFills);
    EXPECT_EQ(noFills.commands().count(), 0u);
    EXPECT_EQ(noFills.allNodes(), nullptr);
}

}  // namespace
