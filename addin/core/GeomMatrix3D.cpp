#include "core/GeomMatrix3D.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/FixedPoint.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int kDim = 4;
constexpr float kMinScale = 0.00001f;
constexpr double kScaleSnap = 0.001;
constexpr double kMirrorTolerance = 0.00001;
constexpr double kMinRightSquared = 0.00001;
// Below this, interpolation is linear instead of spherical.
constexpr double kSlerpThreshold = 0.01;

using M3 = GeomMatrix3D;

M3 Identity() {
    M3 r;
    M3::SetDiagonal(&r, 1.0f);
    return r;
}

// a * b (b applied first).
M3 Mul(const M3& a, const M3& b) {
    M3 r;
    M3::Multiply(&r, b, a);
    return r;
}

void Combine(M3* matrix, const M3& built, bool set) {
    if (set)
        *matrix = built;
    else
        M3::Multiply(matrix, *matrix, built);
}

GeomVector3D Column(const M3& a, int c) { return {a.m[4 * c], a.m[4 * c + 1], a.m[4 * c + 2], a.m[4 * c + 3]}; }

void SetColumn(M3* a, int c, const GeomVector3D& v) {
    a->m[4 * c] = v.x;
    a->m[4 * c + 1] = v.y;
    a->m[4 * c + 2] = v.z;
    a->m[4 * c + 3] = v.w;
}

double Dot4(const GeomVector3D& p, const GeomVector3D& q) {
    return static_cast<double>(p.x) * q.x + static_cast<double>(p.y) * q.y + static_cast<double>(p.z) * q.z +
           static_cast<double>(p.w) * q.w;
}

double Dot3(const GeomVector3D& p, const GeomVector3D& q) {
    return static_cast<double>(p.x) * q.x + static_cast<double>(p.y) * q.y + static_cast<double>(p.z) * q.z;
}

GeomVector3D Cross(const GeomVector3D& p, const GeomVector3D& q) {
    return {p.y * q.z - p.z * q.y, p.z * q.x - p.x * q.z, p.x * q.y - p.y * q.x, 0};
}

GeomVector3D Scaled(const GeomVector3D& v, double k) {
    const float f = static_cast<float>(k);
    return {v.x * f, v.y * f, v.z * f, v.w * f};
}

GeomVector3D Minus(const GeomVector3D& p, const GeomVector3D& q) {
    return {p.x - q.x, p.y - q.y, p.z - q.z, p.w - q.w};
}

// Determinant of rows 0-2 on three columns.
float Det3(const M3& a, int c0, int c1, int c2) {
    return a.At(0, c0) * (a.At(1, c1) * a.At(2, c2) - a.At(2, c1) * a.At(1, c2)) -
           a.At(0, c1) * (a.At(1, c0) * a.At(2, c2) - a.At(2, c0) * a.At(1, c2)) +
           a.At(0, c2) * (a.At(1, c0) * a.At(2, c1) - a.At(2, c0) * a.At(1, c1));
}

float Minor2(const M3& a, int p, int q) { return a.At(0, p) * a.At(1, q) - a.At(1, p) * a.At(0, q); }

// Divides v by its 3-component length, snapping a length near 1 to exactly 1.
float Normalised(GeomVector3D* v) {
    const double squared = Dot3(*v, *v);
    double length = squared > 0 ? std::sqrt(squared) : 0;
    *v = Scaled(*v, length > 0 ? 1.0 / length : 0.0);
    if (std::fabs(length - 1.0) < kScaleSnap) length = 1.0;
    return static_cast<float>(length);
}

void FillQuaternionRotation(M3* r, const GeomQuaternion& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    SetColumn(r, 0, {1 - 2 * (y * y + z * z), 2 * x * y + 2 * w * z, 2 * x * z - 2 * w * y, 0});
    SetColumn(r, 1, {2 * x * y - 2 * w * z, 1 - 2 * (x * x + z * z), 2 * y * z + 2 * w * x, 0});
    SetColumn(r, 2, {2 * x * z + 2 * w * y, 2 * y * z - 2 * w * x, 1 - 2 * (x * x + y * y), 0});
}

// Normalises a 3-vector with 1/sqrt in double; returns the squared length before.
double NormaliseDirection(GeomVector3D* v) {
    const double squared = Dot3(*v, *v);
    if (squared != 0) {
        const double k = 1.0 / std::sqrt(squared);
        v->x = static_cast<float>(v->x * k);
        v->y = static_cast<float>(v->y * k);
        v->z = static_cast<float>(v->z * k);
    }
    return squared;
}

// I + k u v^T on the 3x3 part.
M3 RankOneUpdate(const GeomVector3D& u, const GeomVector3D& v, double k) {
    M3 r = Identity();
    const float uu[3] = {u.x, u.y, u.z}, vv[3] = {v.x, v.y, v.z};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) r.At(row, col) += static_cast<float>(k * uu[row] * vv[col]);
    return r;
}

}  // namespace

namespace {

// The trace method reads a scaled matrix as a different rotation, so interpolation takes the
// quaternion of the scale-free rotation when the matrix decomposes.
GeomMatrix3D RotationPart(const GeomMatrix3D& matrix) {
    GeomVector3D t, s;
    GeomMatrix3D r;
    return GeomMatrix3D::Decompose(matrix, &t, &r, &s) ? r : matrix;
}

}  // namespace

void GeomMatrix3D::Copy(GeomMatrix3D* dst, const GeomMatrix3D& src) { std::memcpy(dst->m, src.m, sizeof dst->m); }

void GeomMatrix3D::SetDiagonal(GeomMatrix3D* out, float v) {
    *out = GeomMatrix3D{};
    out->m[0] = out->m[5] = out->m[10] = out->m[15] = v;
}

void GeomMatrix3D::SetFromDoubles(GeomMatrix3D* out, const double values[kElements]) {
    for (int i = 0; i < kElements; ++i) out->m[i] = static_cast<float>(values[i]);
}

void GeomMatrix3D::Multiply(GeomMatrix3D* out, const GeomMatrix3D& first, const GeomMatrix3D& second) {
    GeomMatrix3D r;
    for (int c = 0; c < kDim; ++c)
        for (int row = 0; row < kDim; ++row) {
            float sum = 0;
            for (int k = 0; k < kDim; ++k) sum += second.At(row, k) * first.At(k, c);
            r.At(row, c) = sum;
        }
    *out = r;
}

void GeomMatrix3D::Transpose(GeomMatrix3D* matrix) {
    for (int row = 0; row < kDim; ++row)
        for (int c = row + 1; c < kDim; ++c) std::swap(matrix->At(row, c), matrix->At(c, row));
}

bool GeomMatrix3D::Invert(GeomMatrix3D* matrix) {
    // Row r of the working array is stored column r, then row r of the identity.
    float w[kDim][2 * kDim] = {};
    for (int r = 0; r < kDim; ++r) {
        for (int c = 0; c < kDim; ++c) w[r][c] = matrix->m[4 * r + c];
        w[r][kDim + r] = 1.0f;
    }
    for (int p = 0; p < kDim; ++p) {
        for (int r = kDim - 1; r > p; --r)
            if (std::fabs(w[r][p]) > std::fabs(w[r - 1][p])) std::swap(w[r], w[r - 1]);
        if (w[p][p] == 0.0f) return false;
        for (int r = p + 1; r < kDim; ++r) {
            const float k = w[r][p] / w[p][p];
            for (int c = p; c < kDim; ++c) w[r][c] -= k * w[p][c];
            for (int c = kDim; c < 2 * kDim; ++c)
                if (w[p][c] != 0.0f) w[r][c] -= k * w[p][c];
        }
    }
    for (int p = kDim - 1; p >= 0; --p) {
        for (int r = p - 1; r >= 0; --r) {
            const float k = w[r][p] / w[p][p];
            for (int c = p; c < 2 * kDim; ++c) w[r][c] -= k * w[p][c];
        }
    }
    for (int r = 0; r < kDim; ++r) {
        const float pivot = w[r][r];
        for (int c = kDim; c < 2 * kDim; ++c) matrix->m[4 * r + (c - kDim)] = w[r][c] / pivot;
    }
    return true;
}

float GeomMatrix3D::Determinant(const GeomMatrix3D& a) {
    if (a.m[3] == 0 && a.m[7] == 0 && a.m[11] == 0) return a.m[15] * Det3(a, 0, 1, 2);
    // Expansion along the bottom row.
    return -a.At(3, 0) * Det3(a, 1, 2, 3) + a.At(3, 1) * Det3(a, 0, 2, 3) - a.At(3, 2) * Det3(a, 0, 1, 3) +
           a.At(3, 3) * Det3(a, 0, 1, 2);
}

float GeomMatrix3D::LegacyDeterminant(const GeomMatrix3D& a) {
    struct Term {
        int k, p, q;
    };
    // For each excluded column, the row-2 columns k and the minor's column pair. The third entry
    // for column 2 pairs (0, 2) rather than (0, 1): older content depends on it.
    static constexpr Term kTerms[kDim][3] = {
        {{1, 2, 3}, {2, 1, 3}, {3, 1, 2}},
        {{0, 2, 3}, {2, 0, 3}, {3, 0, 2}},
        {{0, 1, 3}, {1, 0, 3}, {3, 0, 2}},
        {{0, 1, 2}, {1, 0, 2}, {2, 0, 1}},
    };
    static constexpr float kColumnSign[kDim] = {1, -1, 1, -1};
    static constexpr float kRowSign[3] = {1, -1, 1};
    float sum = 0;
    for (int j = 0; j < kDim; ++j) {
        const float e = a.At(3, j);
        if (e == 0) continue;
        float cofactor = 0;
        for (int i = 0; i < 3; ++i) {
            const Term& t = kTerms[j][i];
            const float f = a.At(2, t.k);
            if (f != 0) cofactor += kRowSign[i] * f * Minor2(a, t.p, t.q);
        }
        sum += kColumnSign[j] * e * cofactor;
    }
    return sum;
}

void GeomMatrix3D::PrependAxisRotation(GeomMatrix3D* matrix, int axis, double angle) {
    const float c = static_cast<float>(std::cos(angle));
    const float s = static_cast<float>(std::sin(angle));
    GeomMatrix3D r;
    r.m[15] = 1;
    switch (axis) {
    case kAxisX:
        SetColumn(&r, 0, {1, 0, 0, 0});
        SetColumn(&r, 1, {0, c, s, 0});
        SetColumn(&r, 2, {0, -s, c, 0});
        break;
    case kAxisY:
        SetColumn(&r, 0, {c, 0, -s, 0});
        SetColumn(&r, 1, {0, 1, 0, 0});
        SetColumn(&r, 2, {s, 0, c, 0});
        break;
    case kAxisZ:
        SetColumn(&r, 0, {c, s, 0, 0});
        SetColumn(&r, 1, {-s, c, 0, 0});
        SetColumn(&r, 2, {0, 0, 1, 0});
        break;
    default: ZORVEL_ASSERT_FAILED(); break;
    }
    Multiply(matrix, r, *matrix);
}

void GeomMatrix3D::AxisAngleRotation(GeomMatrix3D* matrix, const GeomVector3D& unitAxis, bool set, double angle) {
    const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    const double x = unitAxis.x, y = unitAxis.y, z = unitAxis.z;
    auto f = [](double v) { return static_cast<float>(v); };
    GeomMatrix3D r;
    SetColumn(&r, 0, {f((1 - x * x) * c + x * x), f(x * y * k + z * s), f(x * z * k - y * s), 0});
    SetColumn(&r, 1, {f(x * y * k - z * s), f((1 - y * y) * c + y * y), f(y * z * k + x * s), 0});
    SetColumn(&r, 2, {f(x * z * k + y * s), f(y * z * k - x * s), f((1 - z * z) * c + z * z), 0});
    SetColumn(&r, 3, {0, 0, 0, 1});
    Combine(matrix, r, set);
}

void GeomMatrix3D::QuaternionRotation(GeomMatrix3D* matrix, const GeomQuaternion& q, bool set) {
    GeomMatrix3D r;
    FillQuaternionRotation(&r, q);
    SetColumn(&r, 3, {0, 0, 0, 1});
    Combine(matrix, r, set);
}

void GeomMatrix3D::Scale(GeomMatrix3D* matrix, bool set, float sx, float sy, float sz) {
    if (set) {
        SetDiagonal(matrix, 1.0f);
        matrix->m[0] = sx;
        matrix->m[5] = sy;
        matrix->m[10] = sz;
        return;
    }
    for (int c = 0; c < kDim; ++c) {
        matrix->At(0, c) *= sx;
        matrix->At(1, c) *= sy;
        matrix->At(2, c) *= sz;
    }
}

void GeomMatrix3D::Translation(GeomMatrix3D* matrix, bool set, float tx, float ty, float tz) {
    if (set) {
        SetDiagonal(matrix, 1.0f);
        matrix->m[12] = tx;
        matrix->m[13] = ty;
        matrix->m[14] = tz;
        return;
    }
    for (int c = 0; c < kDim; ++c) {
        const float w = matrix->At(3, c);
        matrix->At(0, c) += w * tx;
        matrix->At(1, c) += w * ty;
        matrix->At(2, c) += w * tz;
    }
}

double GeomMatrix3D::Perspective(GeomMatrix3D* matrix, bool set, double halfWidth, double halfHeight,
                                 double fieldOfView) {
    const double f = std::cos(fieldOfView / 2) / std::sin(fieldOfView / 2);
    GeomMatrix3D p;
    p.m[0] = static_cast<float>(f);
    p.m[5] = static_cast<float>(halfWidth / halfHeight * f);
    p.m[10] = 1;
    p.m[11] = 1;  // w' = z
    Combine(matrix, p, set);
    return f * halfWidth;
}

bool GeomMatrix3D::PrependScaleChecked(GeomMatrix3D* matrix, bool check, float sx, float sy, float sz) {
    if (check) {
        if (std::fabs(sx) < kMinScale || std::fabs(sy) < kMinScale || std::fabs(sz) < kMinScale) return false;
        if (sx <= 1 || sy <= 1 || sz <= 1) {
            GeomVector3D t, s;
            GeomMatrix3D r;
            if (!Decompose(*matrix, &t, &r, &s)) return false;
            if (std::fabs(s.x) < kMinScale || std::fabs(s.y) < kMinScale || std::fabs(s.z) < kMinScale) return false;
        }
    }
    const float k[3] = {sx, sy, sz};
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < kDim; ++row) matrix->At(row, c) *= k[c];
    return true;
}

bool GeomMatrix3D::Decompose(const GeomMatrix3D& a, GeomVector3D* translation, GeomMatrix3D* rotation,
                             GeomVector3D* scale) {
    if (Det3(a, 0, 1, 2) == 0) return false;
    *translation = {a.m[12], a.m[13], a.m[14], 0};
    GeomVector3D r0 = Column(a, 0);
    const float sx = Normalised(&r0);
    GeomVector3D r1 = Minus(Column(a, 1), Scaled(r0, Dot4(Column(a, 1), r0)));
    const float sy = Normalised(&r1);
    const GeomVector3D c2 = Column(a, 2);
    GeomVector3D r2 = Minus(Minus(c2, Scaled(r0, Dot4(c2, r0))), Scaled(r1, Dot4(c2, r1)));
    float sz = Normalised(&r2);
    if (std::fabs(Dot3(r0, Cross(r1, r2)) + 1.0) <= kMirrorTolerance) {
        sz = -sz;
        r2 = {-r2.x, -r2.y, -r2.z, 1};
    }
    *rotation = GeomMatrix3D{};
    SetColumn(rotation, 0, r0);
    SetColumn(rotation, 1, r1);
    SetColumn(rotation, 2, r2);
    SetColumn(rotation, 3, {0, 0, 0, 1});
    *scale = {sx, sy, sz, 0};
    return true;
}

bool GeomMatrix3D::GetEulerAngles(const GeomMatrix3D& matrix, GeomVector3D* translation, GeomVector3D* angles,
                                  GeomVector3D* scale) {
    GeomMatrix3D rotation;
    if (!Decompose(matrix, translation, &rotation, scale)) return false;
    EulerAnglesOfRotation(angles, rotation);
    return true;
}

void GeomMatrix3D::EulerAnglesOfRotation(GeomVector3D* angles, const GeomMatrix3D& r) {
    const double y = -std::asin(static_cast<double>(r.m[2]));
    double x = std::atan2(r.m[6], r.m[10]);
    double z = std::atan2(r.m[1], r.m[0]);
    if (std::isnan(std::cos(y))) {
        x = std::atan2(r.m[4], r.m[5]);
        z = 0;
    }
    angles->x = static_cast<float>(x);
    angles->y = static_cast<float>(y);
    angles->z = static_cast<float>(z);
}

void GeomMatrix3D::ToQuaternion(GeomQuaternion* out, const GeomMatrix3D& a, bool normalise) {
    double q[4] = {};  // x, y, z, w
    const double trace = static_cast<double>(a.m[0]) + a.m[5] + a.m[10];
    if (trace > 0) {
        const double r = std::sqrt(trace + 1);
        const double s = 0.5 / r;
        q[3] = r / 2;
        q[0] = (static_cast<double>(a.m[6]) - a.m[9]) * s;
        q[1] = (static_cast<double>(a.m[8]) - a.m[2]) * s;
        q[2] = (static_cast<double>(a.m[1]) - a.m[4]) * s;
    } else {
        static constexpr int kNext[3] = {1, 2, 0};
        int i = a.m[5] > a.m[0] ? 1 : 0;
        if (a.m[10] > a.At(i, i)) i = 2;
        const int j = kNext[i], k = kNext[j];
        const double r =
            std::sqrt(static_cast<double>(a.At(i, i)) - (static_cast<double>(a.At(j, j)) + a.At(k, k)) + 1);
        const double s = r != 0 ? 0.5 / r : 0;
        q[i] = r / 2;
        q[3] = (static_cast<double>(a.At(k, j)) - a.At(j, k)) * s;
        q[j] = (static_cast<double>(a.At(j, i)) + a.At(i, j)) * s;
        q[k] = (static_cast<double>(a.At(k, i)) + a.At(i, k)) * s;
    }
    if (normalise) {
        const double squared = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
        if (squared != 0 && squared != 1) {
            const double k = 1 / std::sqrt(squared);
            for (double& v : q) v *= k;
        }
    }
    *out = {static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2]), static_cast<float>(q[3])};
}

void GeomMatrix3D::AxisAngleOfQuaternion(const GeomQuaternion& q, GeomVector3D* axis, double* angle) {
    *angle = 2 * std::acos(static_cast<double>(q.w));
    const double sh = std::sin(*angle / 2);
    if (sh == 0)
        *axis = {0, 0, 0, 1};
    else
        *axis = {static_cast<float>(q.x / sh), static_cast<float>(q.y / sh), static_cast<float>(q.z / sh), 1};
}

void GeomMatrix3D::Interpolate(GeomMatrix3D* matrix, const GeomMatrix3D& target, double t) {
    GeomQuaternion q1, q2;
    ToQuaternion(&q1, RotationPart(*matrix), true);
    ToQuaternion(&q2, RotationPart(target), true);
    double d = static_cast<double>(q1.x) * q2.x + static_cast<double>(q1.y) * q2.y + static_cast<double>(q1.z) * q2.z +
               static_cast<double>(q1.w) * q2.w;
    if (d < 0) {
        q2 = {-q2.x, -q2.y, -q2.z, -q2.w};
        d = -d;
    }
    double w1 = 1 - t, w2 = t;
    if (1 - d > kSlerpThreshold) {
        const double angle = std::acos(d);
        w1 = std::sin((1 - t) * angle) / std::sin(angle);
        w2 = std::sin(t * angle) / std::sin(angle);
    }
    auto mix = [w1, w2](float p, float q) { return static_cast<float>(w1 * p + w2 * q); };
    const GeomQuaternion q{mix(q1.x, q2.x), mix(q1.y, q2.y), mix(q1.z, q2.z), mix(q1.w, q2.w)};
    const float tx = static_cast<float>((1 - t) * matrix->m[12] + t * target.m[12]);
    const float ty = static_cast<float>((1 - t) * matrix->m[13] + t * target.m[13]);
    const float tz = static_cast<float>((1 - t) * matrix->m[14] + t * target.m[14]);
    FillQuaternionRotation(matrix, q);
    SetColumn(matrix, 3, {tx, ty, tz, 1});
}

bool GeomMatrix3D::PointAt(GeomMatrix3D* matrix, const GeomVector3D& target, const GeomVector3D& up) {
    GeomVector3D t, s;
    GeomMatrix3D r;
    if (!Decompose(*matrix, &t, &r, &s)) return false;
    const GeomVector3D r0 = Column(r, 0), r1 = Column(r, 1), r2 = Column(r, 2);
    // The shears that Decompose took out, so that they survive the new orientation.
    const M3 shearXY = RankOneUpdate(r0, r1, Dot4(Column(*matrix, 1), r0) / s.y);
    const double h = Dot4(Column(*matrix, 2), r1), g = Dot4(Column(*matrix, 2), r0);
    const double l = std::sqrt(h * h + g * g) / s.z;
    M3 shearZ = Identity();
    if (l != 0) {
        const double k = 1.0 / (s.z * l);
        const GeomVector3D n{static_cast<float>((g * r0.x + h * r1.x) * k),
                             static_cast<float>((g * r0.y + h * r1.y) * k),
                             static_cast<float>((g * r0.z + h * r1.z) * k), 0};
        shearZ = RankOneUpdate(n, r2, l);
    }

    if (target.x == t.x && target.y == t.y && target.z == t.z) return false;
    GeomVector3D dir{t.x - target.x, t.y - target.y, t.z - target.z, 0};
    NormaliseDirection(&dir);
    GeomVector3D right = Cross(up, dir);
    if (NormaliseDirection(&right) < kMinRightSquared) return false;
    const GeomVector3D newUp = Cross(dir, right);

    M3 orientation = Identity();
    SetColumn(&orientation, 0, right);
    SetColumn(&orientation, 1, newUp);
    SetColumn(&orientation, 2, dir);
    M3 translation;
    GeomMatrix3D::Translation(&translation, true, t.x, t.y, t.z);
    M3 scale;
    GeomMatrix3D::Scale(&scale, true, s.x, s.y, s.z);
    *matrix = Mul(Mul(Mul(Mul(translation, shearZ), shearXY), orientation), scale);
    return true;
}

void GeomMatrix3D::TransformVector(const GeomMatrix3D& a, GeomVector3D* out, const GeomVector3D& in) {
    const GeomVector3D v = in;
    out->x = a.m[0] * v.x + a.m[4] * v.y + a.m[8] * v.z + a.m[12];
    out->y = a.m[1] * v.x + a.m[5] * v.y + a.m[9] * v.z + a.m[13];
    out->z = a.m[2] * v.x + a.m[6] * v.y + a.m[10] * v.z + a.m[14];
    out->w = a.m[3] * v.x + a.m[7] * v.y + a.m[11] * v.z + a.m[15];
}

void GeomMatrix3D::ProjectVector(const GeomMatrix3D& a, GeomVector3D* out, const GeomVector3D& in) {
    TransformVector(a, out, in);
    if (out->w != 0) {
        const float k = 1.0f / out->w;
        out->x *= k;
        out->y *= k;
    }
}

void GeomMatrix3D::TransformVectors4(const GeomMatrix3D& a, GeomVector3D* out, const GeomVector3D* in, size_t count) {
    if (out == nullptr || in == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        const GeomVector3D v = in[i];
        out[i] = {a.m[0] * v.x + a.m[4] * v.y + a.m[8] * v.z + a.m[12] * v.w,
                  a.m[1] * v.x + a.m[5] * v.y + a.m[9] * v.z + a.m[13] * v.w,
                  a.m[2] * v.x + a.m[6] * v.y + a.m[10] * v.z + a.m[14] * v.w,
                  a.m[3] * v.x + a.m[7] * v.y + a.m[11] * v.z + a.m[15] * v.w};
    }
}

void GeomMatrix3D::TransformVectorsFloat(const GeomMatrix3D& a, const float* in, float* out, size_t count) {
    if (in == nullptr || out == nullptr || in == out) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        const float* v = in + 3 * i;
        float* o = out + 3 * i;
        o[0] = a.m[0] * v[0] + a.m[4] * v[1] + a.m[8] * v[2] + a.m[12];
        o[1] = a.m[1] * v[0] + a.m[5] * v[1] + a.m[9] * v[2] + a.m[13];
        o[2] = a.m[2] * v[0] + a.m[6] * v[1] + a.m[10] * v[2] + a.m[14];
    }
}

void GeomMatrix3D::TransformVectorsDouble(const GeomMatrix3D& a, double* vectors, size_t count) {
    if (vectors == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    double e[kElements];
    for (int i = 0; i < kElements; ++i) e[i] = a.m[i];
    for (size_t i = 0; i < count; ++i) {
        double* v = vectors + 3 * i;
        const double x = v[0], y = v[1], z = v[2];
        v[0] = e[0] * x + e[4] * y + e[8] * z + e[12];
        v[1] = e[1] * x + e[5] * y + e[9] * z + e[13];
        v[2] = e[2] * x + e[6] * y + e[10] * z + e[14];
    }
}

void GeomMatrix3D::TransformVertices(const GeomMatrix3D& a, const void* records, size_t stride, size_t count,
                                     GeomVector3D* out) {
    if (records == nullptr || out == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    const auto* bytes = static_cast<const unsigned char*>(records);
    for (size_t i = 0; i < count; ++i) {
        float position[3];
        std::memcpy(position, bytes + i * stride, sizeof position);
        TransformVector(a, &out[i], {position[0], position[1], position[2], 1});
    }
}

void GeomMatrix3D::ProjectPoint2D(const GeomMatrix3D& a, const SPOINT& in, SPOINT* out,
                                  const GeomMatrix3D* projection) {
    const GeomMatrix3D q = projection != nullptr ? Mul(*projection, a) : a;
    GeomVector3D v;
    TransformVector(q, &v, {static_cast<float>(in.x), static_cast<float>(in.y), 0, 1});
    if (v.w != 0) {
        v.x /= v.w;
        v.y /= v.w;
    }
    out->x = RoundFloatToInt32(v.x);
    out->y = RoundFloatToInt32(v.y);
}

void GeomMatrix3D::ProjectPoint3D(const GeomMatrix3D& a, const GeomVector3D& in, int32_t out[3],
                                  const GeomMatrix3D* projection) {
    const GeomMatrix3D q = projection != nullptr ? Mul(*projection, a) : a;
    GeomVector3D v;
    TransformVector(q, &v, {in.x, in.y, in.z, 1});
    if (v.w != 0) {
        v.x /= v.w;
        v.y /= v.w;
        v.z /= v.w;
    }
    out[0] = RoundFloatToInt32(v.x);
    out[1] = RoundFloatToInt32(v.y);
    out[2] = RoundFloatToInt32(v.z);
}
