#include "core/sobject/CubicSubdivision.h"

#include "platform/PlayerTrace.h"

namespace {
constexpr float kFixedOne = 1.0f / 65536.0f;

GeomPointF Mid(const GeomPointF& p, const GeomPointF& q) { return {(p.x + q.x) * 0.5f, (p.y + q.y) * 0.5f}; }
}  // namespace

void CubicSubdivision::Reset(const GeomMatrix& m) {
    count = 0;
    fixedDepth = -1;
    if (m.IsFloat()) {
        a = GeomMatrix::BitsToFloat(m.a);
        b = GeomMatrix::BitsToFloat(m.b);
        c = GeomMatrix::BitsToFloat(m.c);
        d = GeomMatrix::BitsToFloat(m.d);
    } else {
        a = static_cast<float>(m.a) * kFixedOne;
        b = static_cast<float>(m.b) * kFixedOne;
        c = static_cast<float>(m.c) * kFixedOne;
        d = static_cast<float>(m.d) * kFixedOne;
    }
    tx = static_cast<float>(m.tx);
    ty = static_cast<float>(m.ty);
}

void SubdivideCubic(const GeomPointF p[4], int32_t depth, float tolerance, CubicSubdivision* buf) {
    const GeomPointF& p0 = p[0];
    const GeomPointF& p1 = p[1];
    const GeomPointF& p2 = p[2];
    const GeomPointF& p3 = p[3];
    const GeomPointF m = {0.125f * (p0.x + p3.x) + 0.375f * (p1.x + p2.x),
                          0.125f * (p0.y + p3.y) + 0.375f * (p1.y + p2.y)};
    const GeomPointF q = {2 * m.x - (p0.x + p3.x) * 0.5f, 2 * m.y - (p0.y + p3.y) * 0.5f};

    float err = 1;
    float limit = 0;
    if (buf->fixedDepth == -1) {
        // The quadratic's first control lifted to a cubic, against the cubic's own.
        const float ex = p0.x / 3 + q.x * 2 / 3 - p1.x;
        const float ey = p0.y / 3 + q.y * 2 / 3 - p1.y;
        const float dx = buf->a * ex + buf->c * ey;
        const float dy = buf->b * ex + buf->d * ey;
        err = dx * dx + dy * dy;
        limit = (2 * tolerance) * (2 * tolerance);
    }
    if (depth == buf->fixedDepth || depth == CubicSubdivision::kMaxDepth || limit > err) {
        if (buf->count + 2 > CubicSubdivision::kMaxPoints) {
            ZORVEL_ASSERT_FAILED();
            return;
        }
        buf->points[buf->count++] = q;
        buf->points[buf->count++] = p3;
        buf->fixedDepth = depth;
        return;
    }
    const GeomPointF p01 = Mid(p0, p1);
    const GeomPointF p12 = Mid(p1, p2);
    const GeomPointF p23 = Mid(p2, p3);
    const GeomPointF left[4] = {p0, p01, Mid(p01, p12), m};
    const GeomPointF right[4] = {m, Mid(p12, p23), p23, p3};
    SubdivideCubic(left, depth + 1, tolerance, buf);
    SubdivideCubic(right, depth + 1, tolerance, buf);
}
