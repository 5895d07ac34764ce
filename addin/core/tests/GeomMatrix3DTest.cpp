#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "core/GeomMatrix.h"
#include "core/GeomMatrix3D.h"
#include "platform/testing/TraceRecorder.h"

namespace {

using M3 = GeomMatrix3D;

M3 Diag(float a, float b, float c, float d) {
    M3 m;
    m.m[0] = a, m.m[5] = b, m.m[10] = c, m.m[15] = d;
    return m;
}

M3 Identity() { return Diag(1, 1, 1, 1); }

M3 Random(std::mt19937& rng, double range = 4.0) {
    std::uniform_real_distribution<double> e(-range, range);
    M3 m;
    for (float& v : m.m) v = static_cast<float>(e(rng));
    return m;
}

// Product and determinant in double, as the reference.
void MulDouble(const M3& a, const M3& b, double out[16]) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += static_cast<double>(a.At(r, k)) * b.At(k, c);
            out[4 * c + r] = s;
        }
}

double DetDouble(const M3& a) {
    double m[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = a.At(r, c);
    double det = 1;
    for (int p = 0; p < 4; ++p) {
        int best = p;
        for (int r = p + 1; r < 4; ++r)
            if (std::fabs(m[r][p]) > std::fabs(m[best][p])) best = r;
        if (m[best][p] == 0) return 0;
        if (best != p) {
            std::swap(m[best], m[p]);
            det = -det;
        }
        det *= m[p][p];
        for (int r = p + 1; r < 4; ++r) {
            const double k = m[r][p] / m[p][p];
            for (int c = p; c < 4; ++c) m[r][c] -= k * m[p][c];
        }
    }
    return det;
}

void ExpectNear(const M3& a, const M3& b, double tol, const char* what) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << what << " element " << i;
}

TEST(GeomMatrix3DTest, StorageProductsAndTheTwoDimensionalForm) {
    M3 t;
    M3::Translation(&t, true, 5, 6, 7);
    EXPECT_EQ(t.m[12], 5);
    EXPECT_EQ(t.At(1, 3), 6);
    M3 s;
    M3::Scale(&s, true, 2, 3, 4);
    M3 st;  // scale first, then translate
    M3::Multiply(&st, s, t);
    GeomVector3D v;
    M3::TransformVector(st, &v, {1, 1, 1, 0});
    EXPECT_EQ(v, (GeomVector3D{7, 9, 11, 1}));
    M3::Multiply(&st, st, Identity());  // output may be an operand
    M3::TransformVector(st, &v, {1, 1, 1, 0});
    EXPECT_EQ(v, (GeomVector3D{7, 9, 11, 1}));

    M3 appended = t;
    M3::Scale(&appended, false, 2, 3, 4);  // scale after translation
    M3::TransformVector(appended, &v, {1, 1, 1, 0});
    EXPECT_EQ(v, (GeomVector3D{12, 21, 32, 1}));
    M3 moved = s;
    M3::Translation(&moved, false, 5, 6, 7);
    M3::TransformVector(moved, &v, {1, 1, 1, 0});
    EXPECT_EQ(v, (GeomVector3D{7, 9, 11, 1}));

    M3 transposed = t;
    M3::Transpose(&transposed);
    EXPECT_EQ(transposed.m[3], 5);
    EXPECT_EQ(transposed.m[12], 0);

    double values[16];
    for (int i = 0; i < 16; ++i) values[i] = i + 0.5;
    M3 fromDoubles;
    M3::SetFromDoubles(&fromDoubles, values);
    EXPECT_EQ(fromDoubles.m[15], 15.5f);
    M3 copy;
    M3::Copy(&copy, fromDoubles);
    EXPECT_EQ(std::memcmp(copy.m, fromDoubles.m, sizeof copy.m), 0);

    GeomMatrix fixed{0x8000, 0, 0x10000, 0x20000, 3, -4, GeomMatrix::kFixed};
    M3 out;
    GeomMatrix::ToFloatMatrix(&out, fixed, 5.0f);
    const float expected[16] = {0.5f, 0, 0, 0, 1, 2, 0, 0, 0, 0, 5, 0, 3, -4, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out.m[i], expected[i]) << i;
    GeomMatrix floatM;
    GeomMatrix::SetScaleFloat(&floatM, 1.25f, -2.0f);
    GeomMatrix::ToMatrix3D(&out, floatM);
    EXPECT_EQ(out.m[0], 1.25f);
    EXPECT_EQ(out.m[5], -2.0f);
    EXPECT_EQ(out.m[10], 1.0f);
    M3 untouched = Diag(9, 9, 9, 9);
    GeomMatrix::ToMatrix3D(&untouched, GeomMatrix{0, 0, 0, 0, 0, 0, 7});
    EXPECT_EQ(untouched.m[0], 9);
}

TEST(GeomMatrix3DTest, InvertAndDeterminants) {
    M3 m = Identity();
    EXPECT_TRUE(M3::Invert(&m));
    ExpectNear(m, Identity(), 0, "identity");

    M3 singular = Diag(1, 2, 3, 4);
    singular.m[4] = singular.m[5] = 0;  // zero column 1
    const M3 before = singular;
    EXPECT_FALSE(M3::Invert(&singular));
    EXPECT_EQ(std::memcmp(singular.m, before.m, sizeof before.m), 0);

    const M3 d = Diag(2, 3, 4, 1);
    EXPECT_EQ(M3::Determinant(d), 24.0f);
    EXPECT_EQ(M3::LegacyDeterminant(d), -24.0f);
    EXPECT_EQ(M3::Determinant(Diag(2, 3, 4, 0.5f)), 12.0f);
}

// Property: the inverse times the matrix is the identity; the determinant matches double LU.
TEST(GeomMatrix3DTest, InverseAndDeterminantAgainstDoubleArithmetic) {
    std::mt19937 rng(9142);
    for (int i = 0; i < 2000; ++i) {
        const M3 m = Random(rng);
        const double det = DetDouble(m);
        EXPECT_NEAR(M3::Determinant(m), det, 1e-4 * (1 + std::fabs(det))) << i;
        if (std::fabs(det) < 0.5) continue;
        M3 inv = m;
        ASSERT_TRUE(M3::Invert(&inv)) << i;
        double product[16];
        MulDouble(inv, m, product);
        for (int k = 0; k < 16; ++k) EXPECT_NEAR(product[k], k % 5 == 0 ? 1.0 : 0.0, 2e-3) << i << " " << k;
    }
}

// Property: the legacy form is the negated determinant unless elements 11 and 14 are both
// non-zero, where one term uses the minor on columns (0, 2) instead of (0, 1).
TEST(GeomMatrix3DTest, LegacyDeterminantDeviatesOnlyInOneTerm) {
    std::mt19937 rng(1142);
    for (int i = 0; i < 500; ++i) {
        M3 m = Random(rng);
        if (i % 2 == 0) m.m[i % 4 == 0 ? 11 : 14] = 0;
        const double det = DetDouble(m);
        double expected = -det;
        if (m.m[11] != 0 && m.m[14] != 0) {
            auto minor = [&m](int p, int q) {
                return static_cast<double>(m.At(0, p)) * m.At(1, q) - static_cast<double>(m.At(1, p)) * m.At(0, q);
            };
            // Term j = 2, k = 3: sign +1 (column) * +1 (third row term).
            expected += static_cast<double>(m.m[11]) * m.m[14] * (minor(0, 2) - minor(0, 1));
        }
        EXPECT_NEAR(M3::LegacyDeterminant(m), expected, 1e-3 * (1 + std::fabs(expected))) << i;
    }
}

TEST(GeomMatrix3DTest, RotationBuilders) {
    M3 m = Identity();
    M3::PrependAxisRotation(&m, M3::kAxisZ, M_PI / 2);
    GeomVector3D v;
    M3::TransformVector(m, &v, {1, 0, 0, 0});
    EXPECT_NEAR(v.x, 0, 1e-7);
    EXPECT_NEAR(v.y, 1, 1e-7);
    M3::PrependAxisRotation(&m, M3::kAxisX, M_PI / 2);  // x first, then z: y goes to z
    M3::TransformVector(m, &v, {0, 1, 0, 0});
    EXPECT_NEAR(v.z, 1, 1e-6);
    M3 y = Identity();
    M3::PrependAxisRotation(&y, M3::kAxisY, M_PI / 2);
    M3::TransformVector(y, &v, {0, 0, 1, 0});
    EXPECT_NEAR(v.x, 1, 1e-6);

    TraceRecorder trace;
    M3 bad = Diag(2, 2, 2, 1);
    bad.m[12] = 3;
    M3::PrependAxisRotation(&bad, 3, 1.0);
    EXPECT_EQ(trace.assertFailures(), 1);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(bad.m[i], 0) << i;
    EXPECT_EQ(bad.m[12], 3);

    // The axis-angle and quaternion builders agree with the axis rotation.
    for (double angle : {0.3, -1.2, 2.5}) {
        M3 axisRot = Identity();
        M3::PrependAxisRotation(&axisRot, M3::kAxisY, angle);
        M3 aa;
        M3::AxisAngleRotation(&aa, {0, 1, 0, 0}, true, angle);
        ExpectNear(aa, axisRot, 1e-6, "axis-angle");
        M3 qr;
        M3::QuaternionRotation(
            &qr, {0, static_cast<float>(std::sin(angle / 2)), 0, static_cast<float>(std::cos(angle / 2))}, true);
        ExpectNear(qr, axisRot, 1e-6, "quaternion");
        GeomQuaternion q;
        M3::ToQuaternion(&q, axisRot, true);
        GeomVector3D axis;
        double back = 0;
        M3::AxisAngleOfQuaternion(q, &axis, &back);
        EXPECT_NEAR(std::fabs(back), std::fabs(angle), 1e-5);
        EXPECT_NEAR(std::fabs(axis.y), 1, 1e-5);
        EXPECT_EQ(axis.w, 1);
    }
    GeomVector3D axis;
    double angle = 0;
    M3::AxisAngleOfQuaternion({0, 0, 0, 1}, &axis, &angle);
    EXPECT_EQ(axis, (GeomVector3D{0, 0, 0, 1}));
    EXPECT_EQ(angle, 0);
}

// Property: every rotation built from random axes and angles comes back from its quaternion,
// whichever branch of the trace method it takes.
TEST(GeomMatrix3DTest, QuaternionRoundTrip) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> e(-1, 1);
    std::uniform_real_distribution<double> a(-M_PI, M_PI);
    for (int i = 0; i < 1000; ++i) {
        GeomVector3D axis{static_cast<float>(e(rng)), static_cast<float>(e(rng)), static_cast<float>(e(rng)), 0};
        GeomVector3D::Normalize(&axis);
        M3 r;
        M3::AxisAngleRotation(&r, axis, true, a(rng));
        GeomQuaternion q;
        M3::ToQuaternion(&q, r, true);
        M3 back;
        M3::QuaternionRotation(&back, q, true);
        ExpectNear(back, r, 1e-5, "round trip");
    }
}

TEST(GeomMatrix3DTest, DecomposeSnapsScalesAndFindsMirrors) {
    GeomVector3D t, s;
    M3 r;
    ASSERT_TRUE(M3::Decompose(Diag(2, 1.0005f, 1, 1), &t, &r, &s));
    EXPECT_EQ(s, (GeomVector3D{2, 1, 1, 0}));
    ASSERT_TRUE(M3::Decompose(Diag(1, 1, -1, 1), &t, &r, &s));
    EXPECT_EQ(s.z, -1);
    EXPECT_EQ(r.m[10], 1);
    EXPECT_FALSE(M3::Decompose(Diag(1, 0, 1, 1), &t, &r, &s));
    GeomVector3D angles;
    EXPECT_FALSE(M3::GetEulerAngles(Diag(0, 1, 1, 1), &t, &angles, &s));
}

// Property: decompose, then recompose translation * rotation * scale in double.
TEST(GeomMatrix3DTest, DecomposeThenRecompose) {
    std::mt19937 rng(142);
    std::uniform_real_distribution<double> angle(-1.4, 1.4);
    std::uniform_real_distribution<double> scale(0.2, 5.0);
    std::uniform_real_distribution<double> move(-100, 100);
    for (int i = 0; i < 500; ++i) {
        const double ax = angle(rng), ay = angle(rng), az = angle(rng);
        M3 m;
        M3::Scale(&m, true, static_cast<float>(scale(rng)), static_cast<float>(scale(rng)),
                  static_cast<float>(scale(rng)));
        // Rotations about x, then y, then z, then the move.
        M3 rx = Identity(), ry = Identity(), rz = Identity();
        M3::PrependAxisRotation(&rx, M3::kAxisX, ax);
        M3::PrependAxisRotation(&ry, M3::kAxisY, ay);
        M3::PrependAxisRotation(&rz, M3::kAxisZ, az);
        M3::Multiply(&m, m, rx);
        M3::Multiply(&m, m, ry);
        M3::Multiply(&m, m, rz);
        M3::Translation(&m, false, static_cast<float>(move(rng)), static_cast<float>(move(rng)),
                        static_cast<float>(move(rng)));

        GeomVector3D t, s, angles;
        M3 r;
        ASSERT_TRUE(M3::Decompose(m, &t, &r, &s));
        M3 sm;
        M3::Scale(&sm, true, s.x, s.y, s.z);
        double rs[16];
        MulDouble(r, sm, rs);
        for (int c = 0; c < 3; ++c)
            for (int row = 0; row < 3; ++row) EXPECT_NEAR(rs[4 * c + row], m.At(row, c), 2e-3) << i;
        EXPECT_EQ(t.x, m.m[12]);
        ASSERT_TRUE(M3::GetEulerAngles(m, &t, &angles, &s));
        EXPECT_NEAR(angles.x, ax, 1e-4) << i;
        EXPECT_NEAR(angles.y, ay, 1e-4) << i;
        EXPECT_NEAR(angles.z, az, 1e-4) << i;
    }
}

TEST(GeomMatrix3DTest, InterpolatePointAtAndChecks) {
    M3 m;
    M3::AxisAngleRotation(&m, {0, 0, 1, 0}, true, 0.5);
    M3::Scale(&m, false, 3, 3, 3);
    M3::Translation(&m, false, 10, 20, 30);
    M3 target;
    M3::Translation(&target, true, -10, 0, 0);
    M3 at0 = m;
    M3::Interpolate(&at0, target, 0);
    M3 expected;
    M3::AxisAngleRotation(&expected, {0, 0, 1, 0}, true, 0.5);
    M3::Translation(&expected, false, 10, 20, 30);
    ExpectNear(at0, expected, 1e-5, "t = 0");
    M3 half = m;
    M3::Interpolate(&half, target, 0.5);
    M3::AxisAngleRotation(&expected, {0, 0, 1, 0}, true, 0.25);
    M3::Translation(&expected, false, 0, 10, 15);
    ExpectNear(half, expected, 1e-5, "t = 0.5");

    M3 eye;
    M3::Translation(&eye, true, 0, 0, 10);
    M3 unchanged = eye;
    EXPECT_FALSE(M3::PointAt(&unchanged, {0, 0, 0, 0}, {0, 0, 1, 0}));  // up along the direction
    EXPECT_EQ(std::memcmp(unchanged.m, eye.m, sizeof eye.m), 0);
    EXPECT_FALSE(M3::PointAt(&unchanged, {0, 0, 10, 0}, {0, 1, 0, 0}));  // target at the position
    M3 turned = eye;
    M3::Scale(&turned, false, 2, 2, 2);  // also doubles the translation: the position is (0, 0, 20)
    ASSERT_TRUE(M3::PointAt(&turned, {10, 0, 20, 0}, {0, 1, 0, 0}));
    GeomVector3D z;
    M3::TransformVector(turned, &z, {0, 0, 1, 0});
    // The z axis now points from the target towards the position, scaled by 2.
    EXPECT_NEAR(z.x - turned.m[12], -2, 1e-5);
    EXPECT_NEAR(z.z - turned.m[14], 0, 1e-5);
    EXPECT_EQ(turned.m[14], 20);
    GeomVector3D y;
    M3::TransformVector(turned, &y, {0, 1, 0, 0});
    EXPECT_NEAR(y.y - turned.m[13], 2, 1e-5);  // up stays up

    M3 p;
    const double focal = M3::Perspective(&p, true, 400, 200, M_PI / 2);
    EXPECT_NEAR(p.m[0], 1, 1e-7);
    EXPECT_NEAR(p.m[5], 2, 1e-6);
    EXPECT_EQ(p.m[11], 1);
    EXPECT_EQ(p.m[15], 0);
    EXPECT_NEAR(focal, 400, 1e-9);

    M3 scaled = Diag(1, 1, 1, 1);
    EXPECT_FALSE(M3::PrependScaleChecked(&scaled, true, 0.000001f, 1, 1));
    EXPECT_EQ(scaled.m[0], 1);
    EXPECT_TRUE(M3::PrependScaleChecked(&scaled, false, 0, 2, 2));
    EXPECT_EQ(scaled.m[0], 0);
    EXPECT_FALSE(M3::PrependScaleChecked(&scaled, true, 0.5f, 1, 1));  // no longer decomposes
    M3 ok = Diag(1, 1, 1, 1);
    EXPECT_TRUE(M3::PrependScaleChecked(&ok, true, 2, 0.5f, 3));
    EXPECT_EQ(ok.m[5], 0.5f);
}

TEST(GeomMatrix3DTest, VectorTransformsAndProjections) {
    M3 p;
    M3::Perspective(&p, true, 1, 1, M_PI / 2);
    GeomVector3D v;
    M3::ProjectVector(p, &v, {4, 6, 2, 0});
    EXPECT_EQ(v, (GeomVector3D{2, 3, 2, 2}));
    M3::ProjectVector(p, &v, {4, 6, 0, 0});  // w = 0: x and y stay undivided
    EXPECT_EQ(v, (GeomVector3D{4, 6, 0, 0}));

    M3 t;
    M3::Translation(&t, true, 1, 2, 3);
    GeomVector3D four[2] = {{1, 1, 1, 1}, {1, 1, 1, 0}};
    M3::TransformVectors4(t, four, four, 2);  // in place
    EXPECT_EQ(four[0], (GeomVector3D{2, 3, 4, 1}));
    EXPECT_EQ(four[1], (GeomVector3D{1, 1, 1, 0}));
    const float in[6] = {0, 0, 0, 1, 1, 1};
    float out[6] = {};
    M3::TransformVectorsFloat(t, in, out, 2);
    EXPECT_EQ(out[3], 2);
    EXPECT_EQ(out[5], 4);
    double dv[3] = {0.5, 0.25, 0.125};
    M3::TransformVectorsDouble(t, dv, 1);
    EXPECT_EQ(dv[0], 1.5);
    EXPECT_EQ(dv[2], 3.125);
    struct Vertex {
        float position[3];
        float colour;
    } vertices[2] = {{{1, 0, 0}, 9}, {{0, 5, 0}, 9}};
    GeomVector3D transformed[2];
    M3::TransformVertices(t, vertices, sizeof(Vertex), 2, transformed);
    EXPECT_EQ(transformed[1], (GeomVector3D{1, 7, 3, 1}));

    TraceRecorder trace;
    float shared[3] = {1, 2, 3};
    M3::TransformVectorsFloat(t, shared, shared, 1);
    M3::TransformVectors4(t, nullptr, four, 1);
    EXPECT_EQ(trace.assertFailures(), 2);
    EXPECT_EQ(shared[0], 1);

    M3 half;
    M3::Scale(&half, true, 0.5f, 0.5f, 0.5f);
    SPOINT point;
    M3::ProjectPoint2D(half, {5, 3}, &point, nullptr);
    EXPECT_EQ(point, (SPOINT{2, 2}));  // 2.5 and 1.5 to even
    M3 persp;
    M3::Perspective(&persp, true, 1, 1, M_PI / 2);
    M3 pushed;
    M3::Translation(&pushed, true, 0, 0, 4);
    M3::ProjectPoint2D(pushed, {10, -6}, &point, &persp);
    EXPECT_EQ(point, (SPOINT{2, -2}));  // -1.5 to even
    int32_t xyz[3];
    M3::ProjectPoint3D(pushed, {8, 4, 0, 0}, xyz, &persp);
    EXPECT_EQ(xyz[0], 2);
    EXPECT_EQ(xyz[1], 1);
    EXPECT_EQ(xyz[2], 1);

    GeomVector3D n{3, 0, 4, 10};
    GeomVector3D::Normalize(&n);
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.w, 2.0f);
    GeomVector3D zero{0, 0, 0, 5};
    GeomVector3D::Normalize(&zero);
    EXPECT_EQ(zero.w, 5);
}

}  // namespace
