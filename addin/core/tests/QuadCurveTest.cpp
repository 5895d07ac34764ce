#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "core/FixedPoint.h"
#include "core/QuadCurve.h"

namespace {

QuadCurve Curve(SPOINT a1, SPOINT c, SPOINT a2) {
    QuadCurve q;
    QuadCurve::Set(&q, a1, c, a2);
    return q;
}

QuadCurve Line(SPOINT p, SPOINT q) {
    QuadCurve l;
    QuadCurve::SetLine(&l, p, q);
    return l;
}

// The curve in double arithmetic.
void Eval(const QuadCurve& q, double t, double* x, double* y) {
    const double u = 1 - t;
    *x = u * u * q.anchor1.x + 2 * t * u * q.control.x + t * t * q.anchor2.x;
    *y = u * u * q.anchor1.y + 2 * t * u * q.control.y + t * t * q.anchor2.y;
}

TEST(QuadCurveTest, Builders) {
    EXPECT_EQ(Line({0, 0}, {3, 5}), (QuadCurve{{0, 0}, {1, 2}, {3, 5}, 1}));
    EXPECT_EQ(Line({0, 0}, {-3, -5}).control, (SPOINT{-2, -3}));  // odd sums round down
    QuadCurve l;
    QuadCurve::SetLine({2, 2}, {4, 8}, &l);
    EXPECT_EQ(l, Line({2, 2}, {4, 8}));
    QuadCurve f;
    QuadCurve::SetF(&f, {0.5f, 1.5f}, {2.5f, -0.5f}, {3.4f, 3.6f});
    EXPECT_EQ(f, (QuadCurve{{0, 2}, {2, 0}, {3, 4}, 0}));
    QuadCurve::SetLineF(&f, {0.0f, 0.0f}, {5.0f, 3.0f});
    EXPECT_EQ(f, (QuadCurve{{0, 0}, {2, 2}, {5, 3}, 1}));  // 2.5 and 1.5 to even
    QuadCurve r;
    QuadCurve::ReverseInto(Curve({1, 2}, {3, 4}, {5, 6}), &r);
    EXPECT_EQ(r, Curve({5, 6}, {3, 4}, {1, 2}));
    QuadCurve::Reverse(&r);
    EXPECT_EQ(r, Curve({1, 2}, {3, 4}, {5, 6}));
}

TEST(QuadCurveTest, BoundsAndFlatness) {
    const QuadCurve arch = Curve({0, 0}, {10, 20}, {20, 0});
    EXPECT_EQ(QuadCurve::GetHullBounds(arch), (SRECT{0, 20, 0, 20}));
    EXPECT_EQ(QuadCurve::GetTightBounds(arch), (SRECT{0, 20, 0, 10}));
    const QuadCurve line = Line({0, 0}, {10, 10});
    EXPECT_EQ(QuadCurve::GetHullBounds(line), (SRECT{0, 10, 0, 10}));
    EXPECT_EQ(QuadCurve::Flatness(line), 0);
    EXPECT_EQ(QuadCurve::Flatness(Curve({0, 0}, {10, 10}, {20, 0})), 10);
    // Control outside on the low side: the extreme is -10/3, from t = 21845 in fixed point.
    EXPECT_EQ(QuadCurve::GetTightBounds(Curve({0, 0}, {-10, -10}, {10, 20})).xmin, -3);
}

// Property: the tight bounds hold the sampled double curve and are no wider than it by more
// than the rounding of the fixed parameter.
TEST(QuadCurveTest, TightBoundsMatchSampledCurve) {
    std::mt19937 rng(9141);
    std::uniform_int_distribution<int32_t> coord(-20000, 20000);
    for (int i = 0; i < 2000; ++i) {
        const QuadCurve q = Curve({coord(rng), coord(rng)}, {coord(rng), coord(rng)}, {coord(rng), coord(rng)});
        double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
        for (int k = 0; k <= 4096; ++k) {
            double x, y;
            Eval(q, k / 4096.0, &x, &y);
            xmin = std::min(xmin, x), xmax = std::max(xmax, x), ymin = std::min(ymin, y), ymax = std::max(ymax, y);
        }
        const SRECT r = QuadCurve::GetTightBounds(q);
        EXPECT_NEAR(r.xmin, xmin, 2.0) << i;
        EXPECT_NEAR(r.xmax, xmax, 2.0) << i;
        EXPECT_NEAR(r.ymin, ymin, 2.0) << i;
        EXPECT_NEAR(r.ymax, ymax, 2.0) << i;
    }
}

// Property: the two parts of a split rejoin and follow the original curve.
TEST(QuadCurveTest, SplitPartsRejoinOnTheCurve) {
    std::mt19937 rng(41);
    std::uniform_int_distribution<int32_t> coord(-100000, 100000);
    std::uniform_int_distribution<int32_t> param(0, kFixedOne);
    for (int i = 0; i < 1000; ++i) {
        const QuadCurve q = Curve({coord(rng), coord(rng)}, {coord(rng), coord(rng)}, {coord(rng), coord(rng)});
        const bool mid = i % 2 == 0;
        const int32_t t = mid ? kFixedOne / 2 : param(rng);
        QuadCurve first, second;
        if (mid)
            QuadCurve::SplitMid(q, &first, &second);
        else
            QuadCurve::SplitAt(q, t, &first, &second);
        EXPECT_EQ(first.anchor1, q.anchor1);
        EXPECT_EQ(first.anchor2, second.anchor1);
        EXPECT_EQ(second.anchor2, q.anchor2);
        const double td = t / 65536.0;
        for (double u : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            double x, y, ox, oy;
            Eval(first, u, &x, &y);
            Eval(q, td * u, &ox, &oy);
            EXPECT_NEAR(x, ox, 2.5) << i;
            EXPECT_NEAR(y, oy, 2.5) << i;
            Eval(second, u, &x, &y);
            Eval(q, td + (1 - td) * u, &ox, &oy);
            EXPECT_NEAR(x, ox, 2.5) << i;
            EXPECT_NEAR(y, oy, 2.5) << i;
        }
    }
    QuadCurve a, b;
    QuadCurve::SplitMid(Line({0, 0}, {8, 8}), &a, &b);
    EXPECT_EQ(a.isLine, 1);
    EXPECT_EQ(b.isLine, 1);
}

TEST(QuadCurveTest, CrossingsOfTheRightwardRay) {
    const QuadCurve wall = Line({10, 0}, {10, 10});
    const struct {
        SPOINT p;
        uint16_t count;
    } cases[] = {{{0, 5}, 1}, {{0, 10}, 0}, {{0, 0}, 1}, {{20, 5}, 0}, {{10, 5}, 1}, {{0, -1}, 0}};
    for (const auto& c : cases) EXPECT_EQ(QuadCurve::CountCrossings(wall, c.p, 0), c.count) << c.p.x << "," << c.p.y;
    EXPECT_EQ(QuadCurve::CountCrossings(Line({0, 5}, {20, 5}), {-5, 5}, 0), 0);  // horizontal chord

    // An arch: a point left of all of it counts its (horizontal) chord, which keeps the parity
    // of the two real crossings; a point inside the arch counts one leg.
    const QuadCurve arch = Curve({0, 0}, {100, 200}, {200, 0});
    EXPECT_EQ(QuadCurve::CountCrossings(arch, {-50, 50}, 0), 0);
    EXPECT_EQ(QuadCurve::CountCrossings(arch, {5, 50}, 0), 2);
    EXPECT_EQ(QuadCurve::CountCrossings(arch, {100, 50}, 0), 1);
    EXPECT_EQ(QuadCurve::CountCrossings(arch, {100, 150}, 0), 0);  // above the curve's top
}

TEST(QuadCurveTest, CubicSplitTestAndChordFit) {
    CubicCurve cubic;
    QuadCurve::ToCubic(Curve({0, 0}, {3, 3}, {6, 0}), &cubic);
    EXPECT_EQ(cubic.anchor1, (SPOINT{0, 0}));
    EXPECT_EQ(cubic.control1, (SPOINT{2, 2}));
    EXPECT_EQ(cubic.control2, (SPOINT{4, 2}));
    EXPECT_EQ(cubic.anchor2, (SPOINT{6, 0}));

    EXPECT_FALSE(QuadCurve::NeedsSplit(Line({0, 0}, {100, 0})));
    EXPECT_FALSE(QuadCurve::NeedsSplit(Curve({0, 0}, {5, 6}, {10, 0})));    // dc 6
    EXPECT_FALSE(QuadCurve::NeedsSplit(Curve({0, 0}, {50, 7}, {100, 0})));  // 2 * 7 < 100
    EXPECT_TRUE(QuadCurve::NeedsSplit(Curve({0, 0}, {5, 7}, {10, 0})));     // 2 * 7 > 10
    EXPECT_TRUE(QuadCurve::NeedsSplit(Curve({0, 0}, {50, 60}, {100, 0})));

    QuadCurve out;
    // Doubled chord; arm1 (10, 10) is the longer, so the control follows p.
    QuadCurve::FitToChord(&out, Curve({0, 0}, {10, 10}, {20, 0}), {100, 100}, {140, 100});
    EXPECT_EQ(out, (QuadCurve{{100, 100}, {120, 120}, {140, 100}, 0}));
    QuadCurve::FitToChord(&out, Curve({0, 0}, {5, 10}, {20, 0}), {0, 0}, {10, 0});
    EXPECT_EQ(out.control, (SPOINT{10 - 7, 5}));  // half of arm2 (-15, 10), from q; -7.5 rounds up
    QuadCurve::FitToChord(&out, Curve({3, 3}, {9, 9}, {3, 3}), {1, 1}, {2, 2});
    EXPECT_EQ(out.control, (SPOINT{2 + 6, 2 + 6}));  // zero old chord keeps the arm's length
    QuadCurve::FitToChord(&out, Curve({0, 0}, {5, 5}, {10, 0}), {4, 4}, {4, 4});
    EXPECT_EQ(out.control, (SPOINT{4, 4}));  // zero new chord collapses the arm
}

}  // namespace
