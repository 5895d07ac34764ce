#include "core/GeomMatrix.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/FixedPoint.h"
#include "core/FixedTrig.h"
#include "core/GeomMatrix3D.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr double kFixedScale = 65536.0;
constexpr float kFixedScaleF = 65536.0f;
constexpr float kFixedUnitF = 1.0f / 65536.0f;
// 3.141592654 / 180: the constant the runtime has always used, not the exact pi / 180.
constexpr double kDegreesToRadians = 0.017453292522222223;
// 65536 / sqrt(2), rounded: the length of a (1, 1) vector back to a line width.
constexpr int32_t kInverseSqrt2Fixed = 46341;
constexpr float kNearZeroFloat = 1.0f / 4096.0f;  // 2^-12
constexpr int32_t kNearZeroFixed = 16;
constexpr int kDwzTolerantEquals = 9;
constexpr int kSkewToleranceShift = 8;
constexpr int32_t kMinSkewTolerance = 16;
constexpr uint32_t kFloatExponentMask = 0x7F800000u;
// Normalisation steps of the fixed inverse.
constexpr uint32_t kCoarseLimit = 0x1000000;
constexpr int kCoarseStep = 6;
constexpr uint32_t kFineLimit = 0x20000000;

int32_t Wrap(int64_t v) { return static_cast<int32_t>(v); }
int32_t WrapAdd(int32_t p, int32_t q) { return Wrap(int64_t{p} + q); }
int32_t WrapNeg(int32_t p) { return Wrap(-int64_t{p}); }

float F(int32_t bits) { return GeomMatrix::BitsToFloat(bits); }
int32_t B(float value) { return GeomMatrix::FloatToBits(value); }

int32_t RoundF(float value) { return RoundFloatToInt32(value); }

int32_t TruncToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

bool UsesFloat(const GeomMatrixRules* player) { return player != nullptr && player->UsesDwz8Rules(); }

bool KindIsValid(int32_t kind) {
    return kind == GeomMatrix::kFixed || kind == GeomMatrix::kFloat || kind == GeomMatrix::kFixedPending;
}

int32_t FixedCoefficient(const GeomMatrix& m, double value) {
    return m.IsFloat() ? B(static_cast<float>(value)) : TruncToInt32(value * kFixedScale);
}

double GetCoefficient(const GeomMatrix& m, int32_t raw) {
    ZORVEL_ASSERT(KindIsValid(m.kind));
    return m.IsFloat() ? static_cast<double>(F(raw)) : raw / kFixedScale;
}

void SetCoefficient(GeomMatrix* m, int32_t* field, double value) {
    ZORVEL_ASSERT(m->kind == GeomMatrix::kFixed || m->kind == GeomMatrix::kFloat);
    const float f = static_cast<float>(value);
    *field = m->IsFloat() ? B(f) : RoundF(f * kFixedScaleF);
}

void SetFloatIdentity(GeomMatrix* out) {
    *out = GeomMatrix{};
    out->a = B(1.0f);
    out->d = B(1.0f);
    out->kind = GeomMatrix::kFloat;
}

void SetFixedIdentity(GeomMatrix* out) {
    *out = GeomMatrix{};
    out->a = kFixedOne;
    out->d = kFixedOne;
    out->kind = GeomMatrix::kFixed;
}

// Transforms without translation; both representations.
void LinearTransform(const GeomMatrix& m, const SPOINT& in, int32_t* x, int32_t* y) {
    if (m.IsFloat()) {
        const float fx = static_cast<float>(in.x);
        const float fy = static_cast<float>(in.y);
        if (m.b == 0 && m.c == 0) {
            *x = RoundF(fx * F(m.a));
            *y = RoundF(fy * F(m.d));
        } else {
            *x = RoundF(fx * F(m.a) + fy * F(m.c));
            *y = RoundF(fx * F(m.b) + fy * F(m.d));
        }
        return;
    }
    int32_t rx = 0, ry = 0;
    if (m.a != 0) rx = WrapAdd(rx, FixedMul(m.a, in.x));
    if (m.c != 0) rx = WrapAdd(rx, FixedMul(m.c, in.y));
    if (m.d != 0) ry = WrapAdd(ry, FixedMul(m.d, in.y));
    if (m.b != 0) ry = WrapAdd(ry, FixedMul(m.b, in.x));
    *x = rx;
    *y = ry;
}

int32_t ScaleAxis(const GeomMatrix& m, int32_t coefficient, int32_t value) {
    return m.IsFloat() ? RoundF(static_cast<float>(value) * F(coefficient)) : FixedMul(coefficient, value);
}

int32_t RoundSum(float value, bool roundHalfUp) {
    const float rounded = roundHalfUp ? std::floor(value + 0.5f) : std::nearbyint(value);
    ZORVEL_ASSERT(rounded >= -2147483648.0f && rounded < 2147483648.0f);
    return RoundFloatToInt32(rounded);
}

int64_t AbsDiff(int32_t p, int32_t q) { return std::llabs(int64_t{p} - q); }

bool FixedLinearEquals(const GeomMatrix& m1, const GeomMatrix& m2, double tolerance) {
    return AbsDiff(m1.a, m2.a) <= tolerance && AbsDiff(m1.b, m2.b) <= tolerance && AbsDiff(m1.c, m2.c) <= tolerance &&
           AbsDiff(m1.d, m2.d) <= tolerance;
}

bool FloatLinearEquals(const GeomMatrix& m1, const GeomMatrix& m2, double tolerance) {
    auto close = [tolerance](int32_t p, int32_t q) {
        return std::fabs(static_cast<double>(F(p)) - static_cast<double>(F(q))) <= tolerance;
    };
    return close(m1.a, m2.a) && close(m1.b, m2.b) && close(m1.c, m2.c) && close(m1.d, m2.d);
}

// Fixed inverse of a matrix with a rotation or skew: normalise so that the determinant keeps
// its precision whatever the coefficients' magnitude.
bool InvertFixedGeneral(const GeomMatrix& m, GeomMatrix* out) {
    auto magnitude = [](int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); };
    uint32_t g = magnitude(m.a) | magnitude(m.b) | magnitude(m.c) | magnitude(m.d);
    if (g == 0) return false;
    int h = 0;
    while (g < kCoarseLimit) {
        g <<= kCoarseStep;
        h += kCoarseStep;
    }
    while (g < kFineLimit) {
        g <<= 1;
        h += 1;
    }
    int s = 32 - 2 * h;
    int64_t det = 0;
    if (s > 0) {
        const int64_t half = int64_t{1} << (s - 1);
        det = ((int64_t{m.a} * m.d + half) >> s) - ((int64_t{m.b} * m.c + half) >> s);
    } else {
        s = 0;
        det = int64_t{m.a} * m.d - int64_t{m.b} * m.c;
    }
    if (det == 0) return false;
    auto quotient = [s, det](int32_t x) -> int32_t {
        const int64_t scaled = s <= kFixedFractionBits ? int64_t{x} * (int64_t{1} << (kFixedFractionBits - s))
                                                       : int64_t{x} >> (s - kFixedFractionBits);
        return scaled == 0 ? 0 : FixedDivWide(scaled, det);
    };
    out->a = quotient(m.d);
    out->b = WrapNeg(quotient(m.b));
    out->c = WrapNeg(quotient(m.c));
    out->d = quotient(m.a);
    SPOINT t;
    GeomMatrix::TransformVector(*out, SPOINT{m.tx, m.ty}, &t);
    out->tx = WrapNeg(t.x);
    out->ty = WrapNeg(t.y);
    out->kind = GeomMatrix::kFixed;
    return true;
}

}  // namespace

float GeomMatrix::BitsToFloat(int32_t bits) { return std::bit_cast<float>(bits); }
int32_t GeomMatrix::FloatToBits(float value) { return std::bit_cast<int32_t>(value); }

void GeomMatrix::Set(double na, double nb, double nc, double nd, int32_t ntx, int32_t nty) {
    ZORVEL_ASSERT(kind == kFixed || kind == kFloat);
    a = FixedCoefficient(*this, na);
    b = FixedCoefficient(*this, nb);
    c = FixedCoefficient(*this, nc);
    d = FixedCoefficient(*this, nd);
    tx = ntx;
    ty = nty;
}

double GeomMatrix::GetA() const { return GetCoefficient(*this, a); }
double GeomMatrix::GetB() const { return GetCoefficient(*this, b); }
double GeomMatrix::GetC() const { return GetCoefficient(*this, c); }
double GeomMatrix::GetD() const { return GetCoefficient(*this, d); }
void GeomMatrix::SetA(double value) { SetCoefficient(this, &a, value); }
void GeomMatrix::SetB(double value) { SetCoefficient(this, &b, value); }
void GeomMatrix::SetC(double value) { SetCoefficient(this, &c, value); }
void GeomMatrix::SetD(double value) { SetCoefficient(this, &d, value); }

void GeomMatrix::ToFloat() {
    ZORVEL_ASSERT(kind == kFixed);
    for (int32_t* field : {&a, &b, &c, &d}) *field = B(static_cast<float>(*field) * kFixedUnitF);
    kind = kFloat;
}

void GeomMatrix::ToFixed() {
    ZORVEL_ASSERT(kind == kFloat);
    for (int32_t* field : {&a, &b, &c, &d}) *field = RoundF(F(*field) * kFixedScaleF);
    kind = kFixed;
}

void GeomMatrix::SetIdentity(GeomMatrix* out, const GeomMatrixRules* player) {
    if (UsesFloat(player))
        SetFloatIdentity(out);
    else
        SetFixedIdentity(out);
}

void GeomMatrix::SetTranslation(int32_t ntx, int32_t nty, GeomMatrix* out, const GeomMatrixRules* player) {
    if (!UsesFloat(player)) ZORVEL_ASSERT(out->kind == kFixed || out->kind == kFixedPending);
    SetIdentity(out, player);
    out->tx = ntx;
    out->ty = nty;
}

void GeomMatrix::SetScaleFixed(int32_t sx, int32_t sy, GeomMatrix* out) {
    *out = GeomMatrix{};
    out->a = sx;
    out->d = sy;
    out->kind = kFixed;
}

void GeomMatrix::SetScaleFloat(GeomMatrix* out, float sx, float sy) {
    *out = GeomMatrix{};
    out->a = B(sx);
    out->d = B(sy);
    out->kind = kFloat;
}

void GeomMatrix::SetRotationFixed(int32_t angle, GeomMatrix* out) {
    const int32_t cosine = FixedCos(angle, kFixedFractionBits, kFixedFractionBits);
    const int32_t sine = FixedSin(angle, kFixedFractionBits, kFixedFractionBits);
    *out = GeomMatrix{};
    out->a = cosine;
    out->b = sine;
    out->c = WrapNeg(sine);
    out->d = cosine;
    out->kind = kFixed;
}

void GeomMatrix::SetRotationFloat(GeomMatrix* out, float degrees) {
    const double radians = static_cast<double>(degrees) * kDegreesToRadians;
    const float cosine = static_cast<float>(std::cos(radians));
    const float sine = static_cast<float>(std::sin(radians));
    *out = GeomMatrix{};
    out->a = B(cosine);
    out->b = B(sine);
    out->c = B(-sine);
    out->d = B(cosine);
    out->kind = kFloat;
}

void GeomMatrix::SetRectToRect(const SRECT& src, const SRECT& dst, GeomMatrix* out, const GeomMatrixRules* player) {
    ZORVEL_ASSERT(!SRECT::IsEmpty(src) && !SRECT::IsEmpty(dst));
    const int32_t sw = Wrap(int64_t{src.xmax} - src.xmin);
    const int32_t sh = Wrap(int64_t{src.ymax} - src.ymin);
    const int32_t dw = Wrap(int64_t{dst.xmax} - dst.xmin);
    const int32_t dh = Wrap(int64_t{dst.ymax} - dst.ymin);
    *out = GeomMatrix{};
    if (UsesFloat(player)) {
        const float fa = static_cast<float>(dw) / static_cast<float>(sw > 1 ? sw : 1);
        const float fd = static_cast<float>(dh) / static_cast<float>(sh > 1 ? sh : 1);
        out->a = B(fa);
        out->d = B(fd);
        // x is anchored at the minimum edge, y at the maximum edge.
        out->tx = RoundF(static_cast<float>(dst.xmin) - static_cast<float>(src.xmin) * fa);
        out->ty = RoundF(static_cast<float>(dst.ymax) - static_cast<float>(src.ymax) * fd);
        out->kind = kFloat;
        return;
    }
    out->a = dw == 0 ? 0 : FixedDiv(dw, sw > 0 ? sw : 1);
    out->d = dh == 0 ? 0 : FixedDiv(dh, sh > 0 ? sh : 1);
    out->tx = Wrap(int64_t{dst.xmin} - FixedMul(src.xmin, out->a));
    out->ty = Wrap(int64_t{dst.ymax} - FixedMul(src.ymax, out->d));
    out->kind = kFixed;
}

void GeomMatrix::TransformPoint(const GeomMatrix& m, const SPOINT& in, SPOINT* out) {
    int32_t x = 0, y = 0;
    LinearTransform(m, in, &x, &y);
    out->x = WrapAdd(x, m.tx);
    out->y = WrapAdd(y, m.ty);
}

void GeomMatrix::TransformPointF(const GeomMatrix& m, const GeomPointF& in, GeomPointF* out) {
    ZORVEL_ASSERT(m.kind == kFloat);
    const float x = static_cast<float>(m.tx) + (F(m.a) * in.x + F(m.c) * in.y);
    const float y = static_cast<float>(m.ty) + (F(m.d) * in.y + F(m.b) * in.x);
    out->x = x;
    out->y = y;
}

void GeomMatrix::TransformVector(const GeomMatrix& m, const SPOINT& in, SPOINT* out) {
    ZORVEL_ASSERT(KindIsValid(m.kind));
    int32_t x = 0, y = 0;
    LinearTransform(m, in, &x, &y);
    out->x = x;
    out->y = y;
}

void GeomMatrix::TransformRect(const GeomMatrix& m, const SRECT& in, SRECT* out) {
    if (SRECT::IsEmpty(in)) {
        SRECT::SetEmpty(out);
        return;
    }
    if (m.b == 0 && m.c == 0) {
        const int32_t x1 = ScaleAxis(m, m.a, in.xmin), x2 = ScaleAxis(m, m.a, in.xmax);
        const int32_t y1 = ScaleAxis(m, m.d, in.ymin), y2 = ScaleAxis(m, m.d, in.ymax);
        *out = {WrapAdd(std::min(x1, x2), m.tx), WrapAdd(std::max(x1, x2), m.tx), WrapAdd(std::min(y1, y2), m.ty),
                WrapAdd(std::max(y1, y2), m.ty)};
        return;
    }
    const SPOINT corners[] = {{in.xmin, in.ymax}, {in.xmax, in.ymax}, {in.xmax, in.ymin}, {in.xmin, in.ymin}};
    SRECT bounds;
    for (const SPOINT& corner : corners) {
        SPOINT p;
        TransformPoint(m, corner, &p);
        SRECT::AddPoint(&bounds, p);
    }
    *out = bounds;
}

int32_t GeomMatrix::TransformLength(const GeomMatrix& m, int32_t length) {
    SPOINT v;
    TransformVector(m, SPOINT{length, length}, &v);
    const int32_t result = FixedMul(SPOINT::Length(v), kInverseSqrt2Fixed);
    // A hairline never vanishes.
    if (length > 0 && result < 1) return 1;
    return result;
}

void GeomMatrix::Concat(GeomMatrix* first, GeomMatrix* second, GeomMatrix* out) {
    ZORVEL_ASSERT(KindIsValid(first->kind) && KindIsValid(second->kind));
    GeomMatrix r;
    if (!first->IsFloat() && !second->IsFloat()) {
        const GeomMatrix& f = *first;
        const GeomMatrix& s = *second;
        if (f.b == 0 && f.c == 0 && s.b == 0 && s.c == 0) {
            r.a = FixedMul(s.a, f.a);
            r.d = FixedMul(f.d, s.d);
            r.tx = WrapAdd(s.tx, FixedMul(f.tx, s.a));
            r.ty = WrapAdd(s.ty, FixedMul(f.ty, s.d));
        } else {
            r.a = WrapAdd(FixedMul(s.c, f.b), FixedMul(s.a, f.a));
            r.b = WrapAdd(FixedMul(s.d, f.b), FixedMul(s.b, f.a));
            r.c = WrapAdd(FixedMul(s.c, f.d), FixedMul(s.a, f.c));
            r.d = WrapAdd(FixedMul(s.b, f.c), FixedMul(s.d, f.d));
            r.tx = Wrap(int64_t{s.tx} + FixedMul(f.tx, s.a) + FixedMul(s.c, f.ty));
            r.ty = Wrap(int64_t{s.ty} + FixedMul(f.ty, s.d) + FixedMul(f.tx, s.b));
        }
        r.kind = kFixed;
        *out = r;
        return;
    }
    ZORVEL_ASSERT(first->kind != kFixedPending && second->kind != kFixedPending);
    if (!first->IsFloat()) first->ToFloat();
    if (!second->IsFloat()) second->ToFloat();
    const GeomMatrix& f = *first;
    const GeomMatrix& s = *second;
    const float ftx = static_cast<float>(f.tx), fty = static_cast<float>(f.ty);
    if (f.b == 0 && f.c == 0 && s.b == 0 && s.c == 0) {
        r.a = B(F(s.a) * F(f.a));
        r.d = B(F(s.d) * F(f.d));
        r.tx = WrapAdd(s.tx, RoundF(F(s.a) * ftx));
        r.ty = WrapAdd(s.ty, RoundF(F(s.d) * fty));
    } else {
        r.a = B(F(s.a) * F(f.a) + F(s.c) * F(f.b));
        r.b = B(F(s.b) * F(f.a) + F(s.d) * F(f.b));
        r.c = B(F(s.a) * F(f.c) + F(s.c) * F(f.d));
        r.d = B(F(s.b) * F(f.c) + F(s.d) * F(f.d));
        r.tx = WrapAdd(s.tx, RoundF(F(s.a) * ftx + F(s.c) * fty));
        r.ty = WrapAdd(s.ty, RoundF(F(s.b) * ftx + F(s.d) * fty));
    }
    r.kind = kFloat;
    *out = r;
}

void GeomMatrix::ConcatFloat(const GeomMatrix& first, const GeomMatrix& second, GeomMatrix* out, bool roundHalfUp) {
    ZORVEL_ASSERT((first.kind == kFixed || first.kind == kFloat) && (second.kind == kFixed || second.kind == kFloat));
    GeomMatrix f = first;
    GeomMatrix s = second;
    if (!f.IsFloat()) f.ToFloat();
    if (!s.IsFloat()) s.ToFloat();
    const float ftx = static_cast<float>(f.tx), fty = static_cast<float>(f.ty);
    GeomMatrix r;
    if (f.b == 0 && f.c == 0 && s.b == 0 && s.c == 0) {
        r.a = B(F(s.a) * F(f.a));
        r.d = B(F(s.d) * F(f.d));
    } else {
        r.a = B(F(s.a) * F(f.a) + F(s.c) * F(f.b));
        r.b = B(F(s.b) * F(f.a) + F(s.d) * F(f.b));
        r.c = B(F(s.a) * F(f.c) + F(s.c) * F(f.d));
        r.d = B(F(s.b) * F(f.c) + F(s.d) * F(f.d));
    }
    r.tx = RoundSum(F(s.c) * fty + (static_cast<float>(s.tx) + F(s.a) * ftx), roundHalfUp);
    r.ty = RoundSum(ftx * F(s.b) + (static_cast<float>(s.ty) + fty * F(s.d)), roundHalfUp);
    r.kind = kFloat;
    *out = r;
}

bool GeomMatrix::Invert(const GeomMatrix& input, GeomMatrix* out, const GeomMatrixRules* player) {
    ZORVEL_ASSERT(KindIsValid(input.kind) && &input != out);
    const GeomMatrix m = input;  // out may alias the input despite the rule
    if (m.IsFloat()) {
        out->kind = kFloat;
        const float fa = F(m.a), fb = F(m.b), fc = F(m.c), fd = F(m.d);
        if (m.b == 0 && m.c == 0) {
            const bool degenerate = (static_cast<uint32_t>(m.a) & kFloatExponentMask) == 0 ||
                                    (static_cast<uint32_t>(m.d) & kFloatExponentMask) == 0;
            if (!degenerate) {
                const float ia = 1.0f / fa, id = 1.0f / fd;
                *out = GeomMatrix{B(ia),
                                  0,
                                  0,
                                  B(id),
                                  WrapNeg(RoundF(static_cast<float>(m.tx) * ia)),
                                  WrapNeg(RoundF(static_cast<float>(m.ty) * id)),
                                  kFloat};
                return true;
            }
        } else {
            const float det = fa * fd - fb * fc;
            if (det != 0.0f) {
                const float ia = fd / det, ib = -fb / det, ic = -fc / det, id = fa / det;
                const float ftx = static_cast<float>(m.tx), fty = static_cast<float>(m.ty);
                *out = GeomMatrix{B(ia),
                                  B(ib),
                                  B(ic),
                                  B(id),
                                  WrapNeg(RoundF(ia * ftx + ic * fty)),
                                  WrapNeg(RoundF(ib * ftx + id * fty)),
                                  kFloat};
                return true;
            }
        }
    } else {
        out->kind = kFixedPending;
        if (m.b == 0 && m.c == 0) {
            if (m.a != 0 && m.d != 0) {
                const int32_t ia = FixedDiv(kFixedOne, m.a), id = FixedDiv(kFixedOne, m.d);
                *out = GeomMatrix{ia, 0, 0, id, WrapNeg(FixedMul(ia, m.tx)), WrapNeg(FixedMul(id, m.ty)), kFixed};
                return true;
            }
        } else if (InvertFixedGeneral(m, out)) {
            return true;
        }
    }
    SetIdentity(out, player);
    return false;
}

bool GeomMatrix::IsIdentity() const {
    if (tx != 0 || ty != 0) return false;
    if (IsFloat()) return F(a) == 1.0f && F(b) == 0.0f && F(c) == 0.0f && F(d) == 1.0f;
    return a == kFixedOne && b == 0 && c == 0 && d == kFixedOne;
}

bool GeomMatrix::IsPositiveAxisAligned() const {
    ZORVEL_ASSERT(KindIsValid(kind));
    if (IsFloat())
        return std::fabs(F(b)) <= kNearZeroFloat && std::fabs(F(c)) <= kNearZeroFloat && F(a) > 0 && F(d) > 0;
    return AbsDiff(b, 0) <= kNearZeroFixed && AbsDiff(c, 0) <= kNearZeroFixed && a > 0 && d > 0;
}

bool GeomMatrix::IsNearIdentity() const {
    ZORVEL_ASSERT(KindIsValid(kind));
    if (IsFloat())
        return std::fabs(F(a) - 1.0f) <= kNearZeroFloat && std::fabs(F(b)) <= kNearZeroFloat &&
               std::fabs(F(c)) <= kNearZeroFloat && std::fabs(F(d) - 1.0f) <= kNearZeroFloat;
    return AbsDiff(a, kFixedOne) <= kNearZeroFixed && AbsDiff(b, 0) <= kNearZeroFixed &&
           AbsDiff(c, 0) <= kNearZeroFixed && AbsDiff(d, kFixedOne) <= kNearZeroFixed;
}

bool GeomMatrix::IsRotatedOrSkewed() const {
    ZORVEL_ASSERT(KindIsValid(kind));
    auto zero = [this](int32_t v) { return IsFloat() ? F(v) == 0.0f : v == 0; };
    if (zero(b) && zero(c)) return false;
    if (zero(a) && zero(d)) return false;  // a quarter turn stays axis-aligned
    return true;
}

bool GeomMatrix::EqualsFixed(const GeomMatrix& m1, const GeomMatrix& m2, int32_t tolerance) {
    ZORVEL_ASSERT(!m1.IsFloat() && !m2.IsFloat());
    return FixedLinearEquals(m1, m2, tolerance) && AbsDiff(m1.tx, m2.tx) <= tolerance &&
           AbsDiff(m1.ty, m2.ty) <= tolerance;
}

bool GeomMatrix::EqualsFloat(const GeomMatrix& m1, const GeomMatrix& m2, float tolerance) {
    return FloatLinearEquals(m1, m2, tolerance) && static_cast<double>(AbsDiff(m1.tx, m2.tx)) <= tolerance &&
           static_cast<double>(AbsDiff(m1.ty, m2.ty)) <= tolerance;
}

bool GeomMatrix::Equals(const GeomMatrix& m1, GeomMatrix* m2, int32_t tolerance) {
    ZORVEL_ASSERT(m1.kind == m2->kind);
    if (m1.IsFloat()) {
        if (!m2->IsFloat()) m2->ToFloat();
        return EqualsFloat(m1, *m2, static_cast<float>(tolerance / kFixedScale));
    }
    if (m2->IsFloat()) m2->ToFixed();
    return EqualsFixed(m1, *m2, tolerance);
}

bool GeomMatrix::LinearPartEquals(GeomMatrix* m1, GeomMatrix* m2, double tolerance, const GeomMatrixRules* player) {
    if (UsesFloat(player)) {
        if (!m1->IsFloat()) m1->ToFloat();
        if (!m2->IsFloat()) m2->ToFloat();
        return FloatLinearEquals(*m1, *m2, tolerance);
    }
    if (m1->IsFloat()) m1->ToFixed();
    if (m2->IsFloat()) m2->ToFixed();
    return FixedLinearEquals(*m1, *m2, tolerance);
}

void GeomMatrix::Decompose(const GeomMatrix& m, SPOINT* scales, int32_t* rotation, bool* hasSkew, int dwzVersion) {
    const int32_t ca = RoundFloatToInt32(m.GetA() * kFixedScale);
    const int32_t cb = RoundFloatToInt32(m.GetB() * kFixedScale);
    const int32_t cc = RoundFloatToInt32(m.GetC() * kFixedScale);
    const int32_t cd = RoundFloatToInt32(m.GetD() * kFixedScale);
    scales->x = SPOINT::Length({ca, cb});
    scales->y = SPOINT::Length({cc, cd});
    *rotation = FixedAtan2(cb, ca, kFixedFractionBits, kFixedFractionBits);
    if (hasSkew == nullptr) return;

    GeomMatrix rotate, scale, rebuilt;
    SetRotationFixed(*rotation, &rotate);
    SetScaleFixed(scales->x, scales->y, &scale);
    Concat(&scale, &rotate, &rebuilt);
    GeomMatrix original = m;
    original.tx = 0;
    original.ty = 0;
    if (original.IsFloat()) original.ToFixed();
    const int32_t tolerance = std::max(std::min(scales->x, scales->y) >> kSkewToleranceShift, kMinSkewTolerance);
    const bool same = dwzVersion < kDwzTolerantEquals ? EqualsFixed(rebuilt, original, tolerance)
                                                      : Equals(rebuilt, &original, tolerance);
    *hasSkew = !same;
}

void GeomMatrix::ToFloatMatrix(GeomMatrix3D* out, const GeomMatrix& m, float zScale) {
    if (!KindIsValid(m.kind)) return;
    auto coefficient = [&m](int32_t raw) { return m.IsFloat() ? F(raw) : static_cast<float>(raw) * kFixedUnitF; };
    *out = GeomMatrix3D{};
    out->m[0] = coefficient(m.a);
    out->m[1] = coefficient(m.b);
    out->m[4] = coefficient(m.c);
    out->m[5] = coefficient(m.d);
    out->m[10] = zScale;
    out->m[12] = static_cast<float>(m.tx);
    out->m[13] = static_cast<float>(m.ty);
    out->m[15] = 1.0f;
}
