#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "core/FixedPoint.h"
#include "core/GeomMatrix.h"
#include "platform/testing/TraceRecorder.h"

namespace {

class Rules : public GeomMatrixRules {
public:
    explicit Rules(bool dwz8) : m_dwz8(dwz8) {}
    bool UsesDwz8Rules() const override { return m_dwz8; }

private:
    bool m_dwz8;
};

const Rules kDwz8(true);
const Rules kDwz7(false);

GeomMatrix Fixed(double a, double b, double c, double d, int32_t tx = 0, int32_t ty = 0) {
    GeomMatrix m;
    m.kind = GeomMatrix::kFixed;
    m.Set(a, b, c, d, tx, ty);
    return m;
}

GeomMatrix Float(double a, double b, double c, double d, int32_t tx = 0, int32_t ty = 0) {
    GeomMatrix m;
    m.kind = GeomMatrix::kFloat;
    m.Set(a, b, c, d, tx, ty);
    return m;
}

SPOINT Apply(const GeomMatrix& m, SPOINT p) {
    SPOINT out;
    GeomMatrix::TransformPoint(m, p, &out);
    return out;
}

TEST(GeomMatrixTest, AccessorsConvertByKind) {
    GeomMatrix f = Fixed(1.5, -0.25, 0.99999999, -2.0, 7, -8);
    EXPECT_EQ(f.a, 0x18000);
    EXPECT_EQ(f.b, -0x4000);
    EXPECT_EQ(f.c, 0xFFFF);  // truncated towards zero
    EXPECT_EQ(f.d, -0x20000);
    EXPECT_EQ(f.tx, 7);
    EXPECT_DOUBLE_EQ(f.GetA(), 1.5);
    f.SetB(0.5000076);  // float * 65536 = 32768.5 rounds to even
    EXPECT_EQ(f.b, 32768);

    GeomMatrix g = Float(0.1, 0, 0, 3);
    EXPECT_EQ(GeomMatrix::BitsToFloat(g.a), 0.1f);
    EXPECT_DOUBLE_EQ(g.GetA(), static_cast<double>(0.1f));
    g.ToFixed();
    EXPECT_EQ(g.kind, GeomMatrix::kFixed);
    EXPECT_EQ(g.a, 6554);  // 6553.6 rounded
    EXPECT_EQ(g.d, 3 * kFixedOne);
    g.ToFloat();
    EXPECT_EQ(g.kind, GeomMatrix::kFloat);
    EXPECT_EQ(GeomMatrix::BitsToFloat(g.d), 3.0f);
}

TEST(GeomMatrixTest, BuildersWriteTheWholeMatrix) {
    GeomMatrix m{1, 2, 3, 4, 5, 6, GeomMatrix::kFixed};
    GeomMatrix::SetIdentity(&m, nullptr);
    EXPECT_EQ(m.kind, GeomMatrix::kFixed);
    EXPECT_TRUE(m.IsIdentity());
    GeomMatrix::SetIdentity(&m, &kDwz8);
    EXPECT_EQ(m.kind, GeomMatrix::kFloat);
    EXPECT_TRUE(m.IsIdentity());
    GeomMatrix::SetIdentity(&m, &kDwz7);
    EXPECT_EQ(m.kind, GeomMatrix::kFixed);
    GeomMatrix::SetTranslation(30, -40, &m, &kDwz7);
    EXPECT_EQ(Apply(m, {1, 2}), (SPOINT{31, -38}));
    EXPECT_FALSE(m.IsIdentity());

    GeomMatrix::SetRotationFixed(90 * kFixedOne, &m);
    EXPECT_EQ(m.a, 0);
    EXPECT_EQ(m.b, kFixedOne);
    EXPECT_EQ(m.c, -kFixedOne);
    EXPECT_EQ(Apply(m, {10, 0}), (SPOINT{0, 10}));
    EXPECT_FALSE(m.IsRotatedOrSkewed());  // a quarter turn

    GeomMatrix::SetRotationFloat(&m, 30.0f);
    EXPECT_EQ(m.kind, GeomMatrix::kFloat);
    EXPECT_EQ(GeomMatrix::BitsToFloat(m.a), static_cast<float>(std::cos(30.0 * 0.017453292522222223)));
    EXPECT_EQ(GeomMatrix::BitsToFloat(m.c), -GeomMatrix::BitsToFloat(m.b));
    EXPECT_TRUE(m.IsRotatedOrSkewed());
}

TEST(GeomMatrixTest, TransformRoundsAsEachKindDoes) {
    GeomMatrix id;
    GeomMatrix::SetIdentity(&id, nullptr);
    EXPECT_EQ(Apply(id, {7, -3}), (SPOINT{7, -3}));

    GeomMatrix half;
    GeomMatrix::SetScaleFixed(0x8000, 0x8000, &half);
    EXPECT_EQ(Apply(half, {3, 0}).x, 2);    // 1.5 rounds up
    EXPECT_EQ(Apply(half, {-3, 0}).x, -1);  // -1.5 rounds up

    GeomMatrix halfF;
    GeomMatrix::SetScaleFloat(&halfF, 0.5f, 0.5f);
    EXPECT_EQ(Apply(halfF, {3, 0}).x, 2);  // halves to even
    EXPECT_EQ(Apply(halfF, {5, 0}).x, 2);

    const GeomMatrix skew = Fixed(1, 0.5, 0.25, 2, 100, 200);
    EXPECT_EQ(Apply(skew, {4, 8}), (SPOINT{100 + 4 + 2, 200 + 2 + 16}));
    SPOINT v;
    GeomMatrix::TransformVector(skew, {4, 8}, &v);
    EXPECT_EQ(v, (SPOINT{6, 18}));

    GeomPointF pf;
    GeomMatrix::TransformPointF(Float(0.5, 0, 0, 0.5, 1, 2), {3.0f, 5.0f}, &pf);
    EXPECT_EQ(pf.x, 2.5f);
    EXPECT_EQ(pf.y, 4.5f);
}

TEST(GeomMatrixTest, TransformRectAndLength) {
    SRECT out;
    GeomMatrix::TransformRect(Float(-1, 0, 0, 1), SRECT{0, 10, 0, 5}, &out);
    EXPECT_EQ(out, (SRECT{-10, 0, 0, 5}));
    GeomMatrix::TransformRect(Float(-1, 0, 0, 1), SRECT{0x7FFFFFF, 1, 2, 3}, &out);
    EXPECT_EQ(out, SRECT{});
    GeomMatrix::TransformRect(Fixed(2, 0, 0, -1, 5, 5), SRECT{1, 3, 2, 4}, &out);
    EXPECT_EQ(out, (SRECT{7, 11, 1, 3}));
    GeomMatrix rot;
    GeomMatrix::SetRotationFixed(90 * kFixedOne, &rot);
    GeomMatrix::TransformRect(rot, SRECT{0, 10, 0, 5}, &out);
    EXPECT_EQ(out, (SRECT{-5, 0, 0, 10}));

    GeomMatrix small;
    GeomMatrix::SetScaleFloat(&small, 0.01f, 0.01f);
    EXPECT_EQ(GeomMatrix::TransformLength(small, 1), 1);
    EXPECT_EQ(GeomMatrix::TransformLength(small, 0), 0);
    GeomMatrix two;
    GeomMatrix::SetScaleFixed(2 * kFixedOne, 2 * kFixedOne, &two);
    EXPECT_EQ(GeomMatrix::TransformLength(two, 20), 40);
}

TEST(GeomMatrixTest, ConcatAppliesFirstThenSecond) {
    GeomMatrix first = Fixed(2, 0, 0, 3, 10, 20);
    GeomMatrix second = Fixed(0.5, 0, 0, 1, -1, -2);
    GeomMatrix out;
    GeomMatrix::Concat(&first, &second, &out);
    EXPECT_EQ(out.kind, GeomMatrix::kFixed);
    EXPECT_EQ(Apply(out, {4, 4}), Apply(second, Apply(first, {4, 4})));
    EXPECT_EQ(out, (GeomMatrix{kFixedOne, 0, 0, 3 * kFixedOne, 4, 18, GeomMatrix::kFixed}));

    GeomMatrix fixedOne = Fixed(1, 0, 0, 1, 5, 0);
    GeomMatrix floatOne = Float(1, 0.5, 0, 1);
    GeomMatrix::Concat(&fixedOne, &floatOne, &out);
    EXPECT_EQ(fixedOne.kind, GeomMatrix::kFloat);  // converted in place
    EXPECT_EQ(out.kind, GeomMatrix::kFloat);
    // The product rounds its translation once: round(0.5 * 5) = 2, then + round(0.5 * 2).
    EXPECT_EQ(Apply(out, {2, 0}), (SPOINT{7, 3}));

    GeomMatrix cf;
    const GeomMatrix f1 = Fixed(1, 0, 0, 1, 1, 1);
    const GeomMatrix f2 = Float(0.5, 0, 0, 0.5);
    GeomMatrix::ConcatFloat(f1, f2, &cf, true);
    EXPECT_EQ(f1.kind, GeomMatrix::kFixed);  // inputs keep their kinds
    EXPECT_EQ(cf.tx, 1);                     // 0.5 rounds up
    GeomMatrix::ConcatFloat(f1, f2, &cf, false);
    EXPECT_EQ(cf.tx, 0);  // 0.5 to even
    EXPECT_EQ(cf.kind, GeomMatrix::kFloat);
}

TEST(GeomMatrixTest, InvertSingularGivesIdentity) {
    TraceRecorder trace;
    GeomMatrix out{9, 9, 9, 9, 9, 9, GeomMatrix::kFixed};
    EXPECT_FALSE(GeomMatrix::Invert(Fixed(0, 0, 0, 1, 5, 5), &out, nullptr));
    EXPECT_TRUE(out.IsIdentity());
    EXPECT_EQ(out.kind, GeomMatrix::kFixed);
    EXPECT_FALSE(GeomMatrix::Invert(Fixed(1, 2, 0.5, 1), &out, &kDwz8));
    EXPECT_TRUE(out.IsIdentity());
    EXPECT_EQ(out.kind, GeomMatrix::kFloat);
    EXPECT_FALSE(GeomMatrix::Invert(Float(1e-40, 0, 0, 1), &out, nullptr));  // subnormal scale
    EXPECT_FALSE(GeomMatrix::Invert(Float(2, 4, 1, 2), &out, nullptr));
    EXPECT_EQ(trace.assertFailures(), 0);

    EXPECT_TRUE(GeomMatrix::Invert(Fixed(2, 0, 0, 4, 10, 20), &out, nullptr));
    EXPECT_EQ(out, (GeomMatrix{0x8000, 0, 0, 0x4000, -5, -5, GeomMatrix::kFixed}));
}

// Property: the inverse undoes the matrix, checked against double arithmetic.
TEST(GeomMatrixTest, InverseTimesMatrixIsNearIdentity) {
    std::mt19937 rng(9145);
    std::uniform_real_distribution<double> coeff(-8.0, 8.0);
    std::uniform_int_distribution<int32_t> shift(-100000, 100000);
    for (int i = 0; i < 3000; ++i) {
        const double a = coeff(rng), b = coeff(rng), c = coeff(rng), d = coeff(rng);
        const double det = a * d - b * c;
        if (std::fabs(det) < 0.05) continue;
        const bool useFloat = i % 2 == 1;
        GeomMatrix m = useFloat ? Float(a, b, c, d, shift(rng), shift(rng)) : Fixed(a, b, c, d, shift(rng), shift(rng));
        GeomMatrix inv;
        ASSERT_TRUE(GeomMatrix::Invert(m, &inv, nullptr));
        EXPECT_EQ(inv.kind, useFloat ? GeomMatrix::kFloat : GeomMatrix::kFixed);
        // The double inverse of the stored matrix.
        const double ma = m.GetA(), mb = m.GetB(), mc = m.GetC(), md = m.GetD();
        const double mdet = ma * md - mb * mc;
        const double tol = 2e-3 * (1 + 1 / std::fabs(mdet));
        EXPECT_NEAR(inv.GetA(), md / mdet, tol) << i;
        EXPECT_NEAR(inv.GetB(), -mb / mdet, tol) << i;
        EXPECT_NEAR(inv.GetC(), -mc / mdet, tol) << i;
        EXPECT_NEAR(inv.GetD(), ma / mdet, tol) << i;
        GeomMatrix product;
        GeomMatrix::Concat(&m, &inv, &product);
        EXPECT_TRUE(std::fabs(product.GetA() - 1) < 0.01 && std::fabs(product.GetB()) < 0.01 &&
                    std::fabs(product.GetC()) < 0.01 && std::fabs(product.GetD() - 1) < 0.01)
            << i;
        const double spread =
            2 + 20 * (std::fabs(inv.GetA()) + std::fabs(inv.GetC()) + std::fabs(inv.GetB()) + std::fabs(inv.GetD()));
        EXPECT_LE(std::abs(product.tx), spread) << i;
        EXPECT_LE(std::abs(product.ty), spread) << i;
    }
}

TEST(GeomMatrixTest, InvertHandlesTinyAndLargeFixedCoefficients) {
    GeomMatrix out;
    // Tiny: the determinant is formed unshifted.
    const GeomMatrix tiny{64, 16, 16, 64, 0, 0, GeomMatrix::kFixed};
    ASSERT_TRUE(GeomMatrix::Invert(tiny, &out, nullptr));
    const double det = (64.0 * 64 - 16.0 * 16) / 65536.0 / 65536.0;
    EXPECT_NEAR(out.GetA(), 64 / 65536.0 / det, 1.0);
    // Large: shifted by 32 bits.
    const GeomMatrix large{0x40000000, 0x1000000, -0x2000000, 0x30000000, 3, 4, GeomMatrix::kFixed};
    ASSERT_TRUE(GeomMatrix::Invert(large, &out, nullptr));
    const double la = 0x40000000 / 65536.0, lb = 0x1000000 / 65536.0, lc = -0x2000000 / 65536.0,
                 ld = 0x30000000 / 65536.0;
    EXPECT_NEAR(out.GetA(), ld / (la * ld - lb * lc), 1e-4);
    EXPECT_NEAR(out.GetC(), -lc / (la * ld - lb * lc), 1e-4);
}

TEST(GeomMatrixTest, RectToRect) {
    GeomMatrix m;
    GeomMatrix::SetRectToRect(SRECT{0, 100, 0, 100}, SRECT{0, 200, 0, 50}, &m, &kDwz8);
    EXPECT_EQ(m.kind, GeomMatrix::kFloat);
    EXPECT_DOUBLE_EQ(m.GetA(), 2.0);
    EXPECT_DOUBLE_EQ(m.GetD(), 0.5);
    GeomMatrix::SetRectToRect(SRECT{0, 100, 0, 100}, SRECT{0, 200, 0, 50}, &m, nullptr);
    EXPECT_EQ(m.kind, GeomMatrix::kFixed);
    EXPECT_EQ(m.a, 2 * kFixedOne);
    EXPECT_EQ(m.d, kFixedOne / 2);
    // x anchored at xmin, y at ymax.
    GeomMatrix::SetRectToRect(SRECT{10, 20, 10, 30}, SRECT{100, 120, 0, 10}, &m, nullptr);
    EXPECT_EQ(Apply(m, {10, 30}), (SPOINT{100, 10}));
    EXPECT_EQ(Apply(m, {20, 10}), (SPOINT{120, 0}));
    TraceRecorder trace;
    GeomMatrix::SetRectToRect(SRECT{}, SRECT{0, 1, 0, 1}, &m, nullptr);
    EXPECT_EQ(trace.assertFailures(), 1);
}

TEST(GeomMatrixTest, PredicatesAndComparisons) {
    EXPECT_TRUE(Fixed(1, 0.0002, 0, 1.0002, 50, 50).IsNearIdentity());
    EXPECT_FALSE(Fixed(1, 0.001, 0, 1).IsNearIdentity());
    EXPECT_TRUE(Float(1.0002, 0, -0.0002, 1).IsNearIdentity());
    EXPECT_TRUE(Fixed(3, 0.0002, 0, 0.5).IsPositiveAxisAligned());
    EXPECT_FALSE(Fixed(-3, 0, 0, 0.5).IsPositiveAxisAligned());
    EXPECT_FALSE(Float(2, 0, 0, 2).IsRotatedOrSkewed());
    EXPECT_TRUE(Float(2, 0.1, 0, 2).IsRotatedOrSkewed());

    GeomMatrix p = Fixed(1, 0, 0, 1, 10, 10);
    GeomMatrix q = Fixed(1, 0, 0, 1, 12, 10);
    EXPECT_FALSE(GeomMatrix::EqualsFixed(p, q, 1));
    EXPECT_TRUE(GeomMatrix::EqualsFixed(p, q, 2));
    EXPECT_TRUE(GeomMatrix::LinearPartEquals(&p, &q, 0, nullptr));
    GeomMatrix r = Float(1, 0, 0, 1, 10, 10);
    EXPECT_TRUE(GeomMatrix::LinearPartEquals(&p, &r, 0, &kDwz8));
    EXPECT_EQ(p.kind, GeomMatrix::kFloat);

    TraceRecorder trace;
    GeomMatrix s = Float(1.5, 0, 0, 1, 10, 10);
    GeomMatrix t = Fixed(1.5, 0, 0, 1, 10, 10);
    EXPECT_TRUE(GeomMatrix::Equals(s, &t, 0));  // kinds differ: reported, then converted
    EXPECT_EQ(t.kind, GeomMatrix::kFloat);
    EXPECT_EQ(trace.assertFailures(), 1);
}

TEST(GeomMatrixTest, DecomposeFindsScaleRotationAndSkew) {
    SPOINT scales;
    int32_t rotation = 0;
    bool skew = true;
    GeomMatrix rot;
    GeomMatrix::SetRotationFloat(&rot, 30.0f);
    GeomMatrix::Decompose(rot, &scales, &rotation, &skew, 9);
    EXPECT_NEAR(scales.x, kFixedOne, 4);
    EXPECT_NEAR(scales.y, kFixedOne, 4);
    EXPECT_NEAR(rotation, 30 * kFixedOne, 64);
    EXPECT_FALSE(skew);

    GeomMatrix::Decompose(Float(1, 0, 0.5, 1), &scales, &rotation, &skew, 9);
    EXPECT_TRUE(skew);
    GeomMatrix::Decompose(Fixed(1, 0, 0.5, 1), &scales, &rotation, &skew, 8);
    EXPECT_TRUE(skew);
    GeomMatrix::Decompose(Fixed(2, 0, 0, -3), &scales, &rotation, nullptr, 8);
    EXPECT_EQ(scales, (SPOINT{2 * kFixedOne, 3 * kFixedOne}));
    EXPECT_EQ(rotation, 0);
}

// Property: scale-then-rotate decomposes back to its parts, and they recompose (in double
// arithmetic) to the matrix. The skew flag is left out here: the fixed sine and cosine it
// rebuilds with are only good to about 2^-8, the flag's own tolerance.
TEST(GeomMatrixTest, DecomposeThenRecompose) {
    std::mt19937 rng(45);
    std::uniform_real_distribution<double> scale(0.1, 10.0);
    std::uniform_real_distribution<double> angle(-179.0, 179.0);
    for (int i = 0; i < 500; ++i) {
        const double sx = scale(rng), sy = scale(rng), deg = angle(rng);
        const double rad = deg * M_PI / 180.0;
        const GeomMatrix m = Float(sx * std::cos(rad), sx * std::sin(rad), -sy * std::sin(rad), sy * std::cos(rad));
        SPOINT scales;
        int32_t rotation = 0;
        GeomMatrix::Decompose(m, &scales, &rotation, nullptr, 9);
        EXPECT_NEAR(scales.x / 65536.0, sx, 1e-3 * sx + 1e-4) << i;
        EXPECT_NEAR(scales.y / 65536.0, sy, 1e-3 * sy + 1e-4) << i;
        EXPECT_NEAR(rotation / 65536.0, deg, 0.01) << i;
        const double r = rotation / 65536.0 * M_PI / 180.0, rx = scales.x / 65536.0, ry = scales.y / 65536.0;
        EXPECT_NEAR(rx * std::cos(r), m.GetA(), 1e-3 * rx + 1e-4) << i;
        EXPECT_NEAR(rx * std::sin(r), m.GetB(), 1e-3 * rx + 1e-4) << i;
        EXPECT_NEAR(-ry * std::sin(r), m.GetC(), 1e-3 * ry + 1e-4) << i;
        EXPECT_NEAR(ry * std::cos(r), m.GetD(), 1e-3 * ry + 1e-4) << i;
    }
}

}  // namespace
