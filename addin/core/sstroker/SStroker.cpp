#include "core/sstroker/SStroker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/raster/RFill.h"
#include "core/sobject/DisplayList.h"
#include "platform/PlayerTrace.h"

namespace {
constexpr int32_t kDegree = 65536;
constexpr int32_t kHalfTurn = 180 * kDegree;
constexpr int32_t kFullTurn = 360 * kDegree;
constexpr int32_t kMinJoinDistance = 4;
constexpr int32_t kSplitDistance = 6;
constexpr int32_t kMiterTail = 0xF000;  // t = 0.9375
constexpr int32_t kMiterHead = 0x1000;  // t = 0.0625
// Where a join or cap of no such style is reported.
constexpr const char* kAssertPath = "core/sstroker";
constexpr int kLineCloseJoin = 834;
constexpr int kLineEndCap = 858;
constexpr int kLineStartCap = 872;
constexpr int kLineDotStartCap = 969;
constexpr int kLineDotEndCap = 986;

SPOINT Add(const SPOINT& p, const SPOINT& v) { return {p.x + v.x, p.y + v.y}; }
SPOINT Sub(const SPOINT& p, const SPOINT& v) { return {p.x - v.x, p.y - v.y}; }
SPOINT Mid(const SPOINT& p, const SPOINT& q) {
    return {static_cast<int32_t>((int64_t{p.x} + q.x) / 2), static_cast<int32_t>((int64_t{p.y} + q.y) / 2)};
}
int32_t Sign(int64_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }
int32_t RoundD(double v) { return static_cast<int32_t>(std::clamp(std::lround(v), long{INT32_MIN}, long{INT32_MAX})); }

SPOINT Normal(const SPOINT& from, const SPOINT& to, int32_t half) {
    SPOINT n{to.y - from.y, from.x - to.x};
    SPOINT::Normalize(&n, half);
    return n;
}

// Where the lines p0 + t (p1 - p0) and q0 + u (q1 - q0) meet; false when parallel.
bool Intersect(const SPOINT& p0, const SPOINT& p1, const SPOINT& q0, const SPOINT& q1, double* t, double* u) {
    const double ax = p1.x - p0.x, ay = p1.y - p0.y, bx = q1.x - q0.x, by = q1.y - q0.y;
    const double den = ax * by - ay * bx;
    if (den == 0) return false;
    const double cx = q0.x - p0.x, cy = q0.y - p0.y;
    *t = (cx * by - cy * bx) / den;
    *u = (cx * ay - cy * ax) / den;
    return true;
}
}  // namespace

void SStroker::Init(CorePlayer* player, DisplayList* display, REdge** edges, uint16_t style, uint16_t miterLimit,
                    int32_t minWidth) {
    ShapeEdgeCollector::Init(player, display, edges);
    m_minWidth = std::max(minWidth, 1);
    m_style = style;
    m_miterLimit = miterLimit;
    m_mode = kModeOutline;
    m_thick = false, m_width = 0, m_started = false, m_passThrough = false;
    m_givenFine = m_fine = 0;
    m_startSide1 = m_startPoint = m_startSide2 = SPOINT{};
    m_endSide1 = m_endPoint = m_endSide2 = SPOINT{};
    m_lastPoint = SPOINT{};
}

void SStroker::BeginStroke(int32_t lineWidth, RFill* fill, uint8_t fineBits) {
    m_givenFine = fineBits;
    m_fine = 0;
    // The width in samples; a hairline never vanishes.
    int32_t samples = static_cast<int32_t>((int64_t{lineWidth} + ((int64_t{1} << fineBits) >> 1)) >> fineBits);
    if (lineWidth > 0 && samples < 1) samples = 1;
    m_passThrough = m_display != nullptr &&
                    (m_display->passThroughAllStrokes || (m_display->passThroughPlainStrokes && m_style == 0 &&
                                                          fill != nullptr && fill->type == RFill::kSolid));
    if (m_passThrough) {
        // The target strokes the path itself: only the width it is drawn at is kept.
        m_fine = fineBits;
        m_width = std::max(samples, m_minWidth);
        m_lineWidth = m_width;
        SetFill(fill);
        return;
    }
    m_started = false;
    m_width = std::max(samples, m_minWidth);
    m_thick = m_width > kThinWidth;
    SetFill(fill);
    m_lastPoint = {kNoPoint, kNoPoint};
    if (fineBits != 0 && m_thick && !Hinted() && m_minWidth != 1) {
        m_fine = fineBits;
        m_width = std::max(lineWidth, Units(m_minWidth));
        return;
    }
    if (Hinted() && m_minWidth >= 2 && m_minWidth <= 16 && (m_minWidth & (m_minWidth - 1)) == 0) {
        const int32_t snapped = m_width & ~(m_minWidth - 1);
        if (snapped != 0) m_width = snapped;
    }
}

void SStroker::Line(const SPOINT& p, const SPOINT& q) {
    QuadCurve c;
    QuadCurve::SetLine(&c, p, q);
    Emit(c);
}

int32_t SStroker::SnapCoordinate(int32_t c) const {
    switch (m_minWidth) {
    case 2: return (m_width / 2) % 2 != 0 ? (c | 1) : ((c + 1) & ~1);
    case 4: return (m_width / 4) % 2 != 0 ? (c & ~3) + 2 : ((c + 2) & ~3);
    case 8: return (m_width / 7) % 2 != 0 ? (c & ~7) + 4 : ((c + 4) & ~7);
    case 16: return (m_width / 15) % 2 != 0 ? (c & ~15) + 8 : ((c + 8) & ~15);
    default: return c;
    }
}

void SStroker::Snap(QuadCurve* c) const {
    if (Hinted()) {
        for (SPOINT* p : {&c->anchor1, &c->control, &c->anchor2})
            p->x = SnapCoordinate(p->x), p->y = SnapCoordinate(p->y);
        return;
    }
    if (!c->isLine) return;
    if (m_minWidth != 2 && m_minWidth != 4) return;
    // Level and upright lines of some widths are centred on pixels or on their edges, in samples.
    const int32_t half = (1 << m_fine) >> 1;
    const int32_t width = (m_width + half) >> m_fine;
    const bool vertical = c->anchor1.x == c->anchor2.x, horizontal = c->anchor1.y == c->anchor2.y;
    const int64_t lengthY = std::llabs(int64_t{c->anchor2.y} - c->anchor1.y) >> m_fine;
    const int64_t lengthX = std::llabs(int64_t{c->anchor2.x} - c->anchor1.x) >> m_fine;
    auto snap = [&](int32_t units) -> int32_t {
        const int32_t v = (units + half) >> m_fine;
        if (m_minWidth == 2) return Units((width == 2 || width == 6) ? (v | 1) : width == 4 ? ((v + 1) & ~1) : v);
        return Units((width == 4 || width == 12) ? (v & ~3) + 2 : width == 8 ? ((v + 2) & ~3) : v);
    };
    const int64_t longer = m_minWidth == 2 ? 6 : 12;
    if (vertical && lengthY > longer) {
        c->anchor1.x = c->anchor2.x = snap(c->anchor1.x);
    } else if (horizontal && lengthX > longer) {
        c->anchor1.y = c->anchor2.y = snap(c->anchor1.y);
    }
}

void SStroker::AddCurve(const QuadCurve& curve) {
    if (m_passThrough) {
        Emit(curve);
        return;
    }
    if (m_givenFine != m_fine) {
        // Given finer than the outline takes: rounded to samples.
        QuadCurve samples = curve;
        const int32_t half = (1 << m_givenFine) >> 1;
        for (SPOINT* p : {&samples.anchor1, &samples.control, &samples.anchor2})
            p->x = (p->x + half) >> m_givenFine, p->y = (p->y + half) >> m_givenFine;
        const uint8_t given = m_givenFine;
        m_givenFine = m_fine;
        AddCurve(samples);
        m_givenFine = given;
        return;
    }
    if (curve.anchor1 == curve.control && curve.control == curve.anchor2) return;
    if ((!m_thick && !Hinted()) || m_minWidth == 1) {
        Hairline(curve);
        m_lastPoint = curve.anchor2;
        return;
    }
    QuadCurve snapped = curve;
    Snap(&snapped);
    StrokeSegment(snapped);
    m_lastPoint = curve.anchor2;
}

void SStroker::StrokeHalves(const QuadCurve& c) {
    QuadCurve first, second;
    QuadCurve::SplitMid(c, &first, &second);
    ++m_strokeDepth;
    StrokeSegment(first);
    StrokeSegment(second);
    --m_strokeDepth;
}

void SStroker::StrokeSegment(const QuadCurve& c) {
    if (!c.isLine && m_strokeDepth < kMaxOffsetDepth) {
        const int32_t bulge = SPOINT::OctagonalDistance(c.control, Mid(c.anchor1, c.anchor2));
        if (bulge > Units(kSplitDistance) && SPOINT::OctagonalDistance(c.anchor1, c.anchor2) < int64_t{2} * bulge) {
            StrokeHalves(c);
            return;
        }
    }
    const int32_t half = m_width / 2;
    const SPOINT& c1 = c.control == c.anchor1 ? c.anchor2 : c.control;
    const SPOINT& c2 = c.control == c.anchor2 ? c.anchor1 : c.control;
    const SPOINT n1 = c.isLine ? Normal(c.anchor1, c.anchor2, half) : Normal(c.anchor1, c1, half);
    const SPOINT n2 = c.isLine ? n1 : Normal(c2, c.anchor2, half);
    const SPOINT s1 = Add(c.anchor1, n1), e1 = Add(c.anchor2, n2);
    const SPOINT s2 = Sub(c.anchor1, n1), e2 = Sub(c.anchor2, n2);
    if (!c.isLine) {
        QuadCurve side1, side2;
        QuadCurve::FitToChord(&side1, c, s1, e1);
        QuadCurve::FitToChord(&side2, c, s2, e2);
        if (m_fine != 0 && m_strokeDepth < kMaxOffsetDepth && !SidesHold(c, side1, side2)) {
            StrokeHalves(c);
            return;
        }
        m_curSide1 = side1, m_curSide2 = side2;
        QuadCurve::Reverse(&side1);
        Emit(side1);
        Emit(side2);
    } else {
        Line(e1, s1);
        Line(s2, e2);
        QuadCurve::SetLine(&m_curSide1, s1, e1);
        QuadCurve::SetLine(&m_curSide2, s2, e2);
    }
    if (m_started) {
        const bool joined = c.anchor1 == m_endPoint;
        switch (JoinStyle()) {
        case kJoinMiter:
            if (joined) {
                MiterJoin(m_prevSide1, m_curSide1, m_endPoint, true);
                MiterJoin(m_prevSide2, m_curSide2, m_endPoint, false);
                break;
            }
            [[fallthrough]];
        case kJoinRound:
            RoundJoin(s1, m_endSide1, m_endPoint);
            RoundJoin(m_endSide2, s2, m_endPoint);
            break;
        case kJoinBevel:
            if (joined) {
                Line(s1, m_endSide1);
                Line(m_endSide2, s2);
            } else {
                RoundJoin(s1, m_endSide1, m_endPoint);
                RoundJoin(m_endSide2, s2, m_endPoint);
            }
            break;
        default: break;
        }
    } else {
        m_startSide1 = s1, m_startPoint = c.anchor1, m_startSide2 = s2;
        m_started = true;
        m_firstSide1 = m_curSide1, m_firstSide2 = m_curSide2;
    }
    m_prevSide1 = m_curSide1, m_prevSide2 = m_curSide2;
    m_endSide1 = e1, m_endPoint = c.anchor2, m_endSide2 = e2;
}

bool SStroker::SidesHold(const QuadCurve& c, const QuadCurve& side1, const QuadCurve& side2) const {
    // Halfway along, the curve runs along its chord: its true offsets lie half the width either
    // side of its midpoint.
    auto mid = [](const QuadCurve& q, double* x, double* y) {
        *x = (static_cast<double>(q.anchor1.x) + 2.0 * q.control.x + q.anchor2.x) / 4;
        *y = (static_cast<double>(q.anchor1.y) + 2.0 * q.control.y + q.anchor2.y) / 4;
    };
    double px = 0, py = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    mid(c, &px, &py), mid(side1, &x1, &y1), mid(side2, &x2, &y2);
    const double dx = static_cast<double>(c.anchor2.x) - c.anchor1.x,
                 dy = static_cast<double>(c.anchor2.y) - c.anchor1.y;
    const double length = std::hypot(dx, dy);
    if (!(length > 0)) return true;
    const double k = (m_width / 2) / length, nx = dy * k, ny = -dx * k;
    const double tolerance = Units(1) / 16.0;
    return std::hypot(x1 - (px + nx), y1 - (py + ny)) <= tolerance &&
           std::hypot(x2 - (px - nx), y2 - (py - ny)) <= tolerance;
}

void SStroker::RoundJoin(const SPOINT& from, const SPOINT& to, const SPOINT& centre) {
    // Whole samples leave joins of a few samples straight; finer units round all but the least.
    if (SPOINT::OctagonalDistance(from, to) <= (m_fine != 0 ? kMinJoinDistance : Units(kMinJoinDistance))) {
        Line(from, to);
        return;
    }
    int64_t a1 = SPOINT::Angle(from, centre);
    const int64_t a2 = SPOINT::Angle(to, centre);
    while (a1 < a2) a1 += kFullTurn;
    const int64_t sweep = a1 - a2;
    if (sweep < kDegree + 1 || sweep > kHalfTurn) {
        Line(from, to);
        return;
    }
    const int64_t n = std::max<int64_t>(1, (sweep + 44 * int64_t{kDegree}) / (45 * int64_t{kDegree}));
    const int64_t step = -sweep / n;
    const int32_t half = m_width / 2;
    const double cosHalf = std::cos((static_cast<double>(step) / 2 / kDegree) * M_PI / 180.0);
    const int32_t radius = half <= 0 || cosHalf <= 0 ? 0 : RoundD(half / cosHalf);
    SPOINT at = from;
    SPOINT control;
    SPOINT::PolarOffset(&control, radius, static_cast<int32_t>(a1 + step / 2), centre);
    for (int64_t i = 0; i < n; ++i) {
        SPOINT end = to;
        SPOINT nextControl{};
        if (i + 1 < n) {
            SPOINT::PolarOffset(&nextControl, radius, static_cast<int32_t>(a1 + step / 2 + (i + 1) * step), centre);
            end = Mid(control, nextControl);
        }
        QuadCurve piece;
        QuadCurve::Set(&piece, at, control, end);
        Emit(piece);
        at = end;
        control = nextControl;
    }
}

void SStroker::MiterJoin(const QuadCurve& prev, const QuadCurve& cur, const SPOINT& centre, bool side1) {
    QuadCurve tail = prev, head = cur, unused;
    if (!prev.isLine) QuadCurve::SplitAt(prev, kMiterTail, &unused, &tail);
    if (!cur.isLine) QuadCurve::SplitAt(cur, kMiterHead, &head, &unused);
    const SPOINT a0 = tail.anchor1, p = tail.anchor2, c = head.anchor1, b1 = head.anchor2;
    auto bevel = [&] { side1 ? Line(c, p) : Line(p, c); };
    double t = 0, u = 0;
    if (!Intersect(a0, p, c, b1, &t, &u) || !(t > 1 && u < 0)) {
        bevel();
        return;
    }
    const SPOINT m{RoundD(a0.x + t * (p.x - a0.x)), RoundD(a0.y + t * (p.y - a0.y))};
    const float limit = static_cast<float>(m_miterLimit) * static_cast<float>(m_width) / 256.0f;
    const float reach = 2.0f * std::hypot(static_cast<float>(centre.x - m.x), static_cast<float>(centre.y - m.y));
    if (reach <= limit) {
        if (side1) {
            Line(c, m), Line(m, p);
        } else {
            Line(p, m), Line(m, c);
        }
        return;
    }
    // Clipped: the cut runs across centre - M where the tip reaches the limit.
    const double k = 1.0 - limit / reach;
    const double kx = m.x + k * (centre.x - m.x), ky = m.y + k * (centre.y - m.y);
    const SPOINT cut0{RoundD(kx), RoundD(ky)};
    const SPOINT cut1{RoundD(kx - (centre.y - m.y)), RoundD(ky + (centre.x - m.x))};
    double t1 = 0, u1 = 0, t2 = 0, u2 = 0;
    if (!Intersect(a0, p, cut0, cut1, &t1, &u1) || !Intersect(c, b1, cut0, cut1, &t2, &u2)) {
        bevel();
        return;
    }
    const SPOINT q1{RoundD(a0.x + t1 * (p.x - a0.x)), RoundD(a0.y + t1 * (p.y - a0.y))};
    const SPOINT q2{RoundD(c.x + t2 * (b1.x - c.x)), RoundD(c.y + t2 * (b1.y - c.y))};
    if (side1) {
        Line(c, q2), Line(q2, q1), Line(q1, p);
    } else {
        Line(p, q1), Line(q1, q2), Line(q2, c);
    }
}

void SStroker::Hairline(const QuadCurve& c) {
    const SPOINT p0 = c.anchor1, p2 = c.anchor2;
    if (!c.isLine && QuadCurve::Flatness(c) > 2) {
        const int64_t ax = int64_t{c.control.x} - p0.x, ay = int64_t{c.control.y} - p0.y;
        const int64_t bx = int64_t{p2.x} - c.control.x, by = int64_t{p2.y} - c.control.y;
        const bool armsDiffer = (std::llabs(ax) >= std::llabs(ay)) != (std::llabs(bx) >= std::llabs(by));
        const bool turns = (ay != 0 && by != 0 && (ay > 0) != (by > 0)) || (ax != 0 && bx != 0 && (ax > 0) != (bx > 0));
        if (armsDiffer || turns) {
            QuadCurve first, second;
            QuadCurve::SplitMid(c, &first, &second);
            Hairline(first);
            Hairline(second);
            return;
        }
    }
    const int32_t sx = Sign(int64_t{p0.x} - p2.x), sy = Sign(int64_t{p2.y} - p0.y);
    const bool horizontal = std::llabs(int64_t{p0.x} - p2.x) >= std::llabs(int64_t{p2.y} - p0.y);
    const int32_t s = horizontal ? sx : sy;
    int32_t d1 = 0, d2 = 0;
    switch (m_width) {
    case 3: d1 = s, d2 = 2 * s; break;
    case 2: d1 = d2 = s; break;
    case 1: (s > 0 ? d1 : d2) = s; break;
    default: break;
    }
    QuadCurve first = c, second = c;
    for (SPOINT* p : {&first.anchor1, &first.control, &first.anchor2}) (horizontal ? p->y : p->x) += d1;
    for (SPOINT* p : {&second.anchor1, &second.control, &second.anchor2}) (horizontal ? p->y : p->x) -= d2;
    QuadCurve reversed = first;
    QuadCurve::Reverse(&reversed);
    Emit(reversed);
    Emit(second);
    if (m_started) {
        Line(first.anchor1, m_endSide1);
        Line(m_endSide2, second.anchor1);
    } else {
        m_startSide1 = first.anchor1, m_startPoint = c.anchor1, m_startSide2 = second.anchor1;
        m_started = true;
    }
    m_endSide1 = first.anchor2, m_endPoint = c.anchor2, m_endSide2 = second.anchor2;
}

void SStroker::Cap(int32_t cap, const SPOINT& from, const SPOINT& to, const SPOINT& centre, int assertLine) {
    switch (cap) {
    case kCapRound: RoundJoin(from, to, centre); break;
    case kCapNone: Line(from, to); break;
    case kCapSquare: {
        const SPOINT h{(to.x - from.x) / 2, (to.y - from.y) / 2};
        const SPOINT v{-h.y, h.x};
        Line(from, Add(from, v));
        Line(Add(from, v), Add(to, v));
        Line(Add(to, v), to);
        break;
    }
    default: ReportAssertFailure(kAssertPath, assertLine); break;
    }
}

void SStroker::EndStroke() {
    if (m_passThrough) return;
    const bool hinted = Hinted() && m_minWidth != 1;
    const bool shaped = m_thick || hinted;
    const int32_t startCap = (m_style >> kStartCapShift) & 3, endCap = (m_style >> kEndCapShift) & 3;
    if (m_started && (m_style & kStyleNoClose) == 0 && m_endPoint == m_startPoint) {
        const int32_t join = shaped ? JoinStyle() : kJoinBevel;
        if (join == kJoinRound) {
            RoundJoin(m_startSide1, m_endSide1, m_endPoint);
            RoundJoin(m_endSide2, m_startSide2, m_endPoint);
        } else if (join == kJoinMiter) {
            MiterJoin(m_prevSide1, m_firstSide1, m_endPoint, true);
            MiterJoin(m_prevSide2, m_firstSide2, m_endPoint, false);
        } else if (join == kJoinBevel) {
            Line(m_startSide1, m_endSide1);
            Line(m_endSide2, m_startSide2);
        } else {
            ReportAssertFailure(kAssertPath, kLineCloseJoin);
        }
        return;
    }
    if (m_started) {
        if (shaped) {
            Cap(endCap, m_endSide2, m_endSide1, m_endPoint, kLineEndCap);
            Cap(startCap, m_startSide1, m_startSide2, m_startPoint, kLineStartCap);
        } else {
            Line(m_startSide1, m_startSide2);
            Line(m_endSide2, m_endSide1);
        }
        return;
    }
    if (m_lastPoint.x == kNoPoint) return;
    // A dot: a segment of no length stroked with its caps.
    const int32_t f = m_width / 2;
    int32_t x = m_lastPoint.x;
    SPOINT top{x, m_lastPoint.y - f}, bottom{x, m_lastPoint.y - f + m_width};
    if (shaped) {
        if (hinted) {
            x = SnapCoordinate(x);
            top = {x, SnapCoordinate(top.y)}, bottom = {x, SnapCoordinate(bottom.y)};
        }
        if (startCap == kCapRound) {
            RoundJoin(top, bottom, m_lastPoint);
        } else if (startCap == kCapSquare) {
            top.x = bottom.x = x - f;
            Line(top, bottom);
        } else if (startCap != kCapNone) {
            ReportAssertFailure(kAssertPath, kLineDotStartCap);
        }
        if (endCap == kCapRound) {
            RoundJoin(bottom, top, m_lastPoint);
        } else if (endCap == kCapSquare) {
            top.x += m_width - f, bottom.x += m_width - f;
            Line(bottom, top);
        } else if (endCap != kCapNone) {
            ReportAssertFailure(kAssertPath, kLineDotEndCap);
        }
        return;
    }
    if (endCap == kCapNone) return;
    top.x = bottom.x = x - f;
    Line(top, bottom);
    top.x += m_width - f, bottom.x += m_width - f;
    Line(bottom, top);
}
