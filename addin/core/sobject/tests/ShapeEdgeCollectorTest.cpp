// Edge building: orientation and fill rules, splits of non-monotonic and long curves, the depth
// limit, the bounds-only mode, and that a closed outline winds once inside and not outside.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/QuadCurve.h"
#include "core/sobject/ShapeEdgeCollector.h"
#include "platform/PlayerTrace.h"

namespace {

// Fills are only carried; any distinct addresses do.
RFill* const kFillA = reinterpret_cast<RFill*>(0x1000);
RFill* const kFillB = reinterpret_cast<RFill*>(0x2000);

struct Edges {
    REdge* head = nullptr;
    ~Edges() { REdge::FreeList(head); }
    std::vector<REdge*> All() const {
        std::vector<REdge*> v;
        for (REdge* e = head; e != nullptr; e = e->next) v.push_back(e);
        return v;
    }
};

// A collector over an empty edge list, winding one fill.
struct Build {
    Edges edges;
    ShapeEdgeCollector c;
    Build() {
        c.Init(nullptr, nullptr, &edges.head);
        c.SetFill(kFillA);
    }
};

QuadCurve Curve(SPOINT a, SPOINT c, SPOINT b) {
    QuadCurve q;
    QuadCurve::Set(&q, a, c, b);
    return q;
}

QuadCurve Line(SPOINT a, SPOINT b) {
    QuadCurve q;
    QuadCurve::SetLine(&q, a, b);
    return q;
}

TEST(ShapeEdgeCollectorTest, LinesPointDownAndWindByTheirDirection) {
    Build build;
    auto& [edges, c] = build;
    c.m_tag = 7;
    c.AddCurve(Line({10, 0}, {30, 40}));
    c.AddCurve(Line({30, 40}, {10, 0}));
    c.AddCurve(Line({0, 5}, {90, 5}));  // level: crosses no subscanline
    auto v = edges.All();
    ASSERT_EQ(v.size(), 2u);
    for (REdge* e : v) {
        EXPECT_EQ(e->anchor1, (SPOINT{10, 0}));
        EXPECT_EQ(e->anchor2, (SPOINT{30, 40}));
        EXPECT_EQ(e->control, (SPOINT{20, 20}));
        EXPECT_EQ(e->isLine, 1);
        EXPECT_EQ(e->rule, REdge::kRuleWinding);
        EXPECT_EQ(e->fill1, kFillA);
        EXPECT_EQ(e->fill2, nullptr);
        EXPECT_EQ(e->tag, 7);
    }
    EXPECT_EQ(v[0]->dir, 1);
    EXPECT_EQ(v[1]->dir, -1);
    EXPECT_EQ(c.m_edgeCount, 2);
}

TEST(ShapeEdgeCollectorTest, LeftAndRightFillsToggle) {
    struct Case {
        RFill* left;
        RFill* right;
        size_t edges;
        uint8_t rule;
        RFill* fill1;
        RFill* fill2;
    };
    const Case cases[] = {
        {kFillA, kFillB, 1, REdge::kRuleToggleBoth, kFillA, kFillB},
        {kFillA, nullptr, 1, REdge::kRuleToggle, kFillA, nullptr},
        {nullptr, kFillB, 1, REdge::kRuleToggle, kFillB, nullptr},
        {kFillA, kFillA, 0, 0, nullptr, nullptr},  // the same fill on both sides
        {nullptr, nullptr, 0, 0, nullptr, nullptr},
    };
    for (const Case& k : cases) {
        Edges edges;
        ShapeEdgeCollector c;
        c.Init(nullptr, nullptr, &edges.head);
        c.SetFills(k.left, k.right);
        c.AddCurve(Line({0, 40}, {0, 0}));
        auto v = edges.All();
        ASSERT_EQ(v.size(), k.edges);
        if (v.empty()) continue;
        EXPECT_EQ(v[0]->rule, k.rule);
        EXPECT_EQ(v[0]->fill1, k.fill1);
        EXPECT_EQ(v[0]->fill2, k.fill2);
        EXPECT_EQ(v[0]->dir, 0);
    }
}

TEST(ShapeEdgeCollectorTest, ACurveIsCutAtItsVerticalExtreme) {
    Build build;
    auto& [edges, c] = build;
    // y(t) = 400 t (1 - t): the extreme 100 at t = 1/2, x(t) = 200 t.
    c.AddCurve(Curve({0, 0}, {100, 200}, {200, 0}));
    auto v = edges.All();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0]->anchor1, (SPOINT{0, 0}));
    EXPECT_EQ(v[0]->control, (SPOINT{50, 100}));
    EXPECT_EQ(v[0]->anchor2, (SPOINT{100, 100}));
    EXPECT_EQ(v[0]->dir, 1);
    EXPECT_EQ(v[1]->anchor1, (SPOINT{200, 0}));  // the rising half, turned to point down
    EXPECT_EQ(v[1]->control, (SPOINT{150, 100}));
    EXPECT_EQ(v[1]->anchor2, (SPOINT{100, 100}));
    EXPECT_EQ(v[1]->dir, -1);
    for (REdge* e : v) EXPECT_EQ(e->isLine, 0);
}

TEST(ShapeEdgeCollectorTest, LongCurvesArePiecesOfAtMost256Rows) {
    Build build;
    auto& [edges, c] = build;
    c.AddCurve(Curve({0, 0}, {1000, 500}, {0, 1000}));
    auto v = edges.All();
    ASSERT_EQ(v.size(), 4u);
    SPOINT at = {0, 0};
    for (REdge* e : v) {
        EXPECT_EQ(e->anchor1, at);  // joined end to end, in order
        EXPECT_LE(e->anchor2.y - e->anchor1.y, ShapeEdgeCollector::kMaxCurveRows);
        EXPECT_GE(e->control.y, e->anchor1.y);
        EXPECT_LE(e->control.y, e->anchor2.y);
        at = e->anchor2;
    }
    EXPECT_EQ(at, (SPOINT{0, 1000}));
    EXPECT_EQ(v[1]->anchor2, (SPOINT{500, 500}));  // the curve's point at t = 1/2
}

TEST(ShapeEdgeCollectorTest, AFlatCurveIsSteppedAsALine) {
    Build build;
    auto& [edges, c] = build;
    c.AddCurve(Curve({0, 0}, {51, 50}, {100, 100}));
    auto v = edges.All();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0]->isLine, 1);
    EXPECT_EQ(v[0]->control, (SPOINT{50, 50}));
}

TEST(ShapeEdgeCollectorTest, PiecesBelowDepth15AreDroppedWithAnAssertion) {
    // The depth is shared with the stroker, which may already have recursed.
    int32_t asserts = 0;
    SetPlayerTraceObserver([&](const char*) { ++asserts; });
    Build build;
    auto& [edges, c] = build;
    c.m_depth = ShapeEdgeCollector::kMaxSplitDepth;
    c.AddCurve(Line({0, 0}, {0, 10}));                // no split: kept
    c.AddCurve(Curve({0, 0}, {100, 200}, {200, 0}));  // both halves too deep
    c.m_depth = ShapeEdgeCollector::kMaxSplitDepth + 1;
    c.AddCurve(Line({5, 0}, {5, 10}));
    SetPlayerTraceObserver(nullptr);
    EXPECT_EQ(c.m_edgeCount, 1);
    EXPECT_EQ(asserts, 3);
    EXPECT_EQ(c.m_depth, ShapeEdgeCollector::kMaxSplitDepth + 1);
}

TEST(ShapeEdgeCollectorTest, ExtremeCoordinatesCostBoundedWorkAndKeepOnlySoundEdges) {
    int32_t asserts = 0;
    SetPlayerTraceObserver([&](const char*) { ++asserts; });
    Build build;
    auto& [edges, c] = build;
    c.AddCurve(Curve({INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN + 1}));
    c.AddCurve(Curve({INT32_MAX, INT32_MIN}, {INT32_MIN, 0}, {INT32_MAX, INT32_MAX}));
    SetPlayerTraceObserver(nullptr);
    // Pieces still long and curved at depth 15 go: at most 2^16 splits a curve.
    EXPECT_GT(asserts, 0);
    EXPECT_LE(c.m_edgeCount + asserts, 2 * 2 * (1 << 16));
    EXPECT_GT(c.m_edgeCount, 0);
    EXPECT_EQ(c.m_depth, 0);
    for (REdge* e : edges.All()) {
        EXPECT_LT(e->anchor1.y, e->anchor2.y);
        if (e->isLine) continue;
        EXPECT_LE(int64_t{e->anchor2.y} - e->anchor1.y, ShapeEdgeCollector::kMaxCurveRows);
        EXPECT_GE(e->control.y, e->anchor1.y);
        EXPECT_LE(e->control.y, e->anchor2.y);
    }
}

TEST(ShapeEdgeCollectorTest, BoundsOnlyModeWidensTheRecordAndMakesNoEdges) {
    Edges edges;
    SRECT bounds;
    ShapeEdgeCollector c;
    c.Init(nullptr, nullptr, &edges.head);
    c.SetFill(kFillA);
    c.m_mode = ShapeEdgeCollector::kModeBoundsOnly;
    c.m_boundsRecord = &bounds;
    c.AddCurve(Line({10, 20}, {-5, 7}));
    c.AddCurve(Curve({0, 0}, {40, 90}, {30, 0}));
    EXPECT_EQ(edges.head, nullptr);
    EXPECT_EQ(bounds, (SRECT{-5, 40, 0, 90}));
}

TEST(ShapeEdgeCollectorTest, InitAppendsAfterTheEdgesAlreadyThere) {
    Build build;
    auto& [edges, c] = build;
    c.AddCurve(Line({0, 0}, {0, 10}));
    c.Init(nullptr, nullptr, &edges.head);
    EXPECT_EQ(c.CurrentFill(), nullptr);
    c.SetFill(kFillB);
    c.AddCurve(Line({5, 0}, {5, 10}));
    auto v = edges.All();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0]->fill1, kFillA);
    EXPECT_EQ(v[1]->fill1, kFillB);
}

// The winding number at a point from the edges' crossings of the ray towards +x.
int32_t Winding(const std::vector<REdge*>& v, SPOINT p) {
    int32_t w = 0;
    for (REdge* e : v) {
        if (!(e->anchor1.y <= p.y && p.y < e->anchor2.y)) continue;
        QuadCurve q{e->anchor1, e->control, e->anchor2, e->isLine};
        if (QuadCurve::CountCrossings(q, p, 0) != 0) w += e->dir;
    }
    return w;
}

TEST(ShapeEdgeCollectorTest, AClosedCircleWindsOnceInsideAndNeverOutside) {
    // Eight quadratic arcs of a circle of radius 1000 about (2000, 2000), counter-clockwise.
    Build build;
    auto& [edges, c] = build;
    const double r = 1000;
    auto at = [&](double angle, double radius) {
        return SPOINT{static_cast<int32_t>(std::lround(2000 + radius * std::cos(angle))),
                      static_cast<int32_t>(std::lround(2000 + radius * std::sin(angle)))};
    };
    for (int32_t i = 0; i < 8; ++i) {
        const double a0 = i * M_PI / 4, a1 = (i + 1) * M_PI / 4;
        c.AddCurve(Curve(at(a0, r), at((a0 + a1) / 2, r / std::cos(M_PI / 8)), at(a1, r)));
    }
    auto v = edges.All();
    ASSERT_GE(v.size(), 8u);
    for (REdge* e : v) {
        EXPECT_LT(e->anchor1.y, e->anchor2.y);
        EXPECT_LE(e->anchor2.y - e->anchor1.y, ShapeEdgeCollector::kMaxCurveRows);
    }
    EXPECT_EQ(std::abs(Winding(v, {2000, 2000})), 1);
    EXPECT_EQ(std::abs(Winding(v, {2600, 1500})), 1);
    EXPECT_EQ(Winding(v, {3100, 2000}), 0);
    EXPECT_EQ(Winding(v, {1990, 950}), 0);
    EXPECT_EQ(Winding(v, {100, 2100}), 0);
}

TEST(ShapeEdgeCollectorTest, ARectangleThroughAMatrixIsTwoWindingSides) {
    // Turned a quarter and doubled: x' = -2y + 100, y' = 2x; (0..10) x (0..5) covers x' 90..100,
    // y' 0..20.
    GeomMatrix m;
    m.b = 0x20000;
    m.c = -0x20000;
    m.tx = 100;
    Edges edges;
    AddRect({0, 10, 0, 5}, m, kFillA, nullptr, &edges.head, nullptr, nullptr);
    auto v = edges.All();
    ASSERT_EQ(v.size(), 2u);  // the other two sides are level
    EXPECT_EQ(v[0]->anchor1, (SPOINT{100, 0}));
    EXPECT_EQ(v[0]->anchor2, (SPOINT{100, 20}));
    EXPECT_EQ(v[1]->anchor1, (SPOINT{90, 0}));
    EXPECT_EQ(v[1]->anchor2, (SPOINT{90, 20}));
    EXPECT_EQ(v[0]->dir + v[1]->dir, 0);
    EXPECT_EQ(Winding(v, {95, 10}) != 0, true);
    EXPECT_EQ(Winding(v, {85, 10}), 0);

    // Through a stroker's collector: its own fill stays.
    Build build;
    auto& [more, c] = build;
    c.SetFills(kFillB, nullptr);
    AddRect({0, 10, 0, 10}, m, kFillA, nullptr, nullptr, &c, nullptr);
    AddRect(SRECT{}, m, kFillA, nullptr, nullptr, &c, nullptr);
    ASSERT_EQ(more.All().size(), 2u);
    EXPECT_EQ(more.All()[0]->fill1, kFillA);
    EXPECT_EQ(c.CurrentFill(), kFillB);
}

}  // namespace
