#include "core/QuadCurve.h"

#include <algorithm>

#include "core/FixedPoint.h"

namespace {

// Two thirds of 65536, rounded down: the cubic's controls lie two thirds along the arms.
constexpr int32_t kTwoThirdsFixed = 0xAAAA;
// Subdivision of the crossing count stops at this depth or below this size.
constexpr uint16_t kMaxCrossingDepth = 11;
constexpr int32_t kMinCrossingSize = 4;
// A control point this close to the chord midpoint never needs a split.
constexpr int32_t kMinSplitDeviation = 7;

int32_t Wrap(int64_t v) { return static_cast<int32_t>(v); }
int32_t Sub(int32_t p, int32_t q) { return Wrap(int64_t{p} - q); }
int32_t Add(int32_t p, int32_t q) { return Wrap(int64_t{p} + q); }
// Arithmetic shift of the sum: odd sums round down.
int32_t Half(int32_t p, int32_t q) { return Wrap((int64_t{p} + q) >> 1); }
SPOINT Mid(const SPOINT& p, const SPOINT& q) { return {Half(p.x, q.x), Half(p.y, q.y)}; }

// p + t * (q - p) per axis.
SPOINT Lerp(const SPOINT& p, const SPOINT& q, int32_t t) {
    return {Add(p.x, FixedMul(t, Sub(q.x, p.x))), Add(p.y, FixedMul(t, Sub(q.y, p.y)))};
}

SPOINT RoundPoint(const GeomPointF& p) { return {RoundFloatToInt32(p.x), RoundFloatToInt32(p.y)}; }

// Widens one axis to take in v: below the minimum replaces it, otherwise above the maximum.
void Widen(int32_t* lo, int32_t* hi, int32_t v) {
    if (v < *lo)
        *lo = v;
    else if (v > *hi)
        *hi = v;
}

SRECT AnchorBounds(const QuadCurve& c) {
    return {std::min(c.anchor1.x, c.anchor2.x), std::max(c.anchor1.x, c.anchor2.x), std::min(c.anchor1.y, c.anchor2.y),
            std::max(c.anchor1.y, c.anchor2.y)};
}

// The curve's value on one axis at its interior extreme, or anchor1's when there is none.
int32_t AxisExtreme(int32_t a1, int32_t c, int32_t a2) {
    const int64_t a = int64_t{a1} - c;
    const int64_t den = int64_t{a1} - 2 * int64_t{c} + a2;
    const bool sameSign = den != 0 && (a == 0 || (a < 0) == (den < 0));
    if (!sameSign || (a < 0 ? -a : a) > (den < 0 ? -den : den)) return a1;
    const int32_t ai = Wrap(a), di = Wrap(den);
    const int32_t t = ai == 0 ? 0 : FixedDiv(ai, di);
    return Wrap(int64_t{a1} - 2 * int64_t{FixedMul(ai, t)} + FixedMul(FixedMul(t, t), di));
}

}  // namespace

void QuadCurve::Set(QuadCurve* out, const SPOINT& a1, const SPOINT& c, const SPOINT& a2) { *out = {a1, c, a2, 0}; }

void QuadCurve::SetF(QuadCurve* out, const GeomPointF& a1, const GeomPointF& c, const GeomPointF& a2) {
    *out = {RoundPoint(a1), RoundPoint(c), RoundPoint(a2), 0};
}

void QuadCurve::SetLine(QuadCurve* out, const SPOINT& p, const SPOINT& q) { *out = {p, Mid(p, q), q, 1}; }

void QuadCurve::SetLineF(QuadCurve* out, const GeomPointF& p, const GeomPointF& q) {
    const GeomPointF mid{(p.x + q.x) * 0.5f, (p.y + q.y) * 0.5f};
    *out = {RoundPoint(p), RoundPoint(mid), RoundPoint(q), 1};
}

SRECT QuadCurve::GetHullBounds(const QuadCurve& curve) {
    SRECT r = AnchorBounds(curve);
    if (!curve.isLine) {
        Widen(&r.xmin, &r.xmax, curve.control.x);
        Widen(&r.ymin, &r.ymax, curve.control.y);
    }
    return r;
}

SRECT QuadCurve::GetTightBounds(const QuadCurve& curve) {
    SRECT r = AnchorBounds(curve);
    if (curve.isLine) return r;
    Widen(&r.xmin, &r.xmax, AxisExtreme(curve.anchor1.x, curve.control.x, curve.anchor2.x));
    Widen(&r.ymin, &r.ymax, AxisExtreme(curve.anchor1.y, curve.control.y, curve.anchor2.y));
    return r;
}

int32_t QuadCurve::Flatness(const QuadCurve& curve) {
    if (curve.isLine) return 0;
    return SPOINT::OctagonalDistance(curve.control, Mid(curve.anchor1, curve.anchor2));
}

void QuadCurve::SplitMid(const QuadCurve& curve, QuadCurve* first, QuadCurve* second) {
    const SPOINT m1 = Mid(curve.anchor1, curve.control);
    const SPOINT m2 = Mid(curve.control, curve.anchor2);
    const SPOINT s = Mid(m1, m2);
    const QuadCurve src = curve;  // an output may be the input
    *first = {src.anchor1, m1, s, src.isLine};
    *second = {s, m2, src.anchor2, src.isLine};
}

void QuadCurve::SplitAt(const QuadCurve& curve, int32_t t, QuadCurve* first, QuadCurve* second) {
    const SPOINT m1 = Lerp(curve.anchor1, curve.control, t);
    const SPOINT m2 = Lerp(curve.control, curve.anchor2, t);
    const SPOINT s = Lerp(m1, m2, t);
    const QuadCurve src = curve;
    *first = {src.anchor1, m1, s, src.isLine};
    *second = {s, m2, src.anchor2, src.isLine};
}

void QuadCurve::ReverseInto(const QuadCurve& curve, QuadCurve* out) {
    *out = {curve.anchor2, curve.control, curve.anchor1, curve.isLine};
}

void QuadCurve::Reverse(QuadCurve* curve) { std::swap(curve->anchor1, curve->anchor2); }

uint16_t QuadCurve::CountCrossings(const QuadCurve& curve, const SPOINT& point, uint16_t depth) {
    const SRECT r = GetHullBounds(curve);
    if (r.xmax < point.x || point.y < r.ymin || point.y >= r.ymax) return 0;
    if (r.xmin <= point.x && depth <= kMaxCrossingDepth &&
        SPOINT::Length({Sub(r.xmax, r.xmin), Sub(r.ymax, r.ymin)}) > kMinCrossingSize) {
        QuadCurve first, second;
        SplitMid(curve, &first, &second);
        const uint16_t next = static_cast<uint16_t>(depth + 1);
        return static_cast<uint16_t>(CountCrossings(first, point, next) + CountCrossings(second, point, next));
    }
    const int32_t y1 = curve.anchor1.y, y2 = curve.anchor2.y;
    if (y1 == y2) return 0;
    return point.y >= std::min(y1, y2) && point.y < std::max(y1, y2) ? 1 : 0;
}

void QuadCurve::ToCubic(const QuadCurve& curve, CubicCurve* out) {
    const QuadCurve src = curve;
    out->anchor1 = src.anchor1;
    out->control1 = Lerp(src.anchor1, src.control, kTwoThirdsFixed);
    out->control2 = Lerp(src.anchor2, src.control, kTwoThirdsFixed);
    out->anchor2 = src.anchor2;
}

bool QuadCurve::NeedsSplit(const QuadCurve& curve) {
    if (curve.isLine) return false;
    const int32_t dc = SPOINT::OctagonalDistance(curve.control, Mid(curve.anchor1, curve.anchor2));
    if (dc < kMinSplitDeviation) return false;
    return int64_t{2} * dc > SPOINT::OctagonalDistance(curve.anchor1, curve.anchor2);
}

void QuadCurve::FitToChord(QuadCurve* out, const QuadCurve& curve, const SPOINT& p, const SPOINT& q) {
    const int32_t oldLength = SPOINT::Distance(curve.anchor1, curve.anchor2);
    const int32_t newLength = SPOINT::Distance(p, q);
    int32_t ratio = kFixedOne;
    if (oldLength > 0) ratio = newLength == 0 ? 0 : FixedDiv(newLength, oldLength);
    const SPOINT arm1{Sub(curve.control.x, curve.anchor1.x), Sub(curve.control.y, curve.anchor1.y)};
    const SPOINT arm2{Sub(curve.control.x, curve.anchor2.x), Sub(curve.control.y, curve.anchor2.y)};
    const bool fromStart = SPOINT::OctagonalLength(arm1) > SPOINT::OctagonalLength(arm2);
    const SPOINT& base = fromStart ? p : q;
    const SPOINT& arm = fromStart ? arm1 : arm2;
    const SPOINT control{Add(base.x, FixedMul(ratio, arm.x)), Add(base.y, FixedMul(ratio, arm.y))};
    *out = {p, control, q, 0};
}
