// Cubic-to-quadratic subdivision: exact for lifted quadratics, piece counts worked out by hand
// from the cubic's third difference, and the deviation bound that the error test implies.
#include <gtest/gtest.h>

#include <cmath>

#include "core/sobject/CubicSubdivision.h"

namespace {

GeomMatrix Identity() {
    GeomMatrix m;
    m.a = m.d = 0x10000;
    return m;
}

GeomPointF Cubic(const GeomPointF p[4], float t) {
    const float s = 1 - t;
    return {s * s * s * p[0].x + 3 * s * s * t * p[1].x + 3 * s * t * t * p[2].x + t * t * t * p[3].x,
            s * s * s * p[0].y + 3 * s * s * t * p[1].y + 3 * s * t * t * p[2].y + t * t * t * p[3].y};
}

GeomPointF Quad(const GeomPointF& a, const GeomPointF& c, const GeomPointF& b, float t) {
    const float s = 1 - t;
    return {s * s * a.x + 2 * s * t * c.x + t * t * b.x, s * s * a.y + 2 * s * t * c.y + t * t * b.y};
}

TEST(CubicSubdivisionTest, ALiftedQuadraticComesBackInOnePiece) {
    // C1 = P0 + 2/3 (C - P0), C2 = P3 + 2/3 (C - P3) with C = (30, 90).
    const GeomPointF p[4] = {{0, 0}, {20, 60}, {40, 60}, {60, 0}};
    CubicSubdivision buf;
    buf.Reset(Identity());
    SubdivideCubic(p, 0, 1.0f, &buf);
    ASSERT_EQ(buf.count, 2);
    EXPECT_FLOAT_EQ(buf.points[0].x, 30);
    EXPECT_FLOAT_EQ(buf.points[0].y, 90);
    EXPECT_FLOAT_EQ(buf.points[1].x, 60);
    EXPECT_FLOAT_EQ(buf.points[1].y, 0);
}

TEST(CubicSubdivisionTest, PieceCountsFollowTheThirdDifference) {
    // D = P3 - 3 P2 + 3 P1 - P0 = (-200, 0); a piece at depth k misses by |D| / (6 * 8^k), which
    // must fall below twice the tolerance: 33.3, 4.17, 0.52, 0.065 at depths 0-3.
    const GeomPointF p[4] = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
    struct Case {
        float tolerance;
        int32_t scale;  // of the drawing matrix, 16.16
        int32_t pieces;
    };
    const Case cases[] = {
        {20.0f, 0x10000, 1},   // 33.3 < 40
        {4.0f, 0x10000, 2},    // 4.17 < 8
        {0.25f, 0x10000, 8},   // 0.52 is not below 0.5; 0.065 is
        {4.0f, 0x40000, 4},    // through a 4x matrix: 16.7, 2.08 against 8
        {1e-6f, 0x10000, 32},  // five halvings at most
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tolerance);
        GeomMatrix m = Identity();
        m.a = m.d = c.scale;
        CubicSubdivision buf;
        buf.Reset(m);
        SubdivideCubic(p, 0, c.tolerance, &buf);
        EXPECT_EQ(buf.count, 2 * c.pieces);
        EXPECT_FLOAT_EQ(buf.points[buf.count - 1].x, 100);
        EXPECT_FLOAT_EQ(buf.points[buf.count - 1].y, 0);
    }
}

TEST(CubicSubdivisionTest, EveryPieceStaysWithinTheBoundOfItsErrorTest) {
    // The cubic minus the quadratic through its ends and midpoint is D t (t - 1/2)(t - 1), at most
    // |D| sqrt(3) / 36; the test keeps |D| / 6 below 2 tolerance, so the miss is below
    // 2 tolerance * sqrt(3) / 6.
    const GeomPointF curves[][4] = {
        {{0, 0}, {0, 100}, {100, 100}, {100, 0}},
        {{0, 0}, {300, -50}, {-120, 80}, {200, 200}},
        {{-40, 10}, {500, 500}, {510, -490}, {30, 7}},
    };
    const float tolerance = 0.5f;
    const double bound = 2 * tolerance * std::sqrt(3.0) / 6 + 1e-3;
    for (const auto& p : curves) {
        CubicSubdivision buf;
        buf.Reset(Identity());
        SubdivideCubic(p, 0, tolerance, &buf);
        const int32_t pieces = buf.count / 2;
        ASSERT_GT(pieces, 0);
        ASSERT_LT(pieces, 32);  // converged before the depth limit
        GeomPointF start = p[0];
        for (int32_t k = 0; k < pieces; ++k) {
            const GeomPointF& q = buf.points[2 * k];
            const GeomPointF& end = buf.points[2 * k + 1];
            for (int32_t i = 0; i <= 64; ++i) {
                const float t = i / 64.0f;
                const GeomPointF a = Cubic(p, (k + t) / pieces);
                const GeomPointF b = Quad(start, q, end, t);
                EXPECT_LE(std::hypot(a.x - b.x, a.y - b.y), bound);
            }
            start = end;
        }
    }
}

}  // namespace
