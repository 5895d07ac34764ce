#include "core/sobject/ShapeEdgeCollector.h"

#include <algorithm>
#include <cmath>

#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "platform/PlayerTrace.h"

namespace {

int32_t Round(double v) { return static_cast<int32_t>(std::lrint(v)); }

SPOINT Lerp(const SPOINT& p, const SPOINT& q, double t) {
    return {Round(p.x + (static_cast<double>(q.x) - p.x) * t), Round(p.y + (static_cast<double>(q.y) - p.y) * t)};
}

// Splits at t in (0, 1) in double precision: the points stay inside the curve's hull.
void Split(const QuadCurve& c, double t, QuadCurve* first, QuadCurve* second) {
    const SPOINT c1 = Lerp(c.anchor1, c.control, t);
    const SPOINT c2 = Lerp(c.control, c.anchor2, t);
    const double mx = c.anchor1.x * (1 - t) * (1 - t) + 2.0 * c.control.x * t * (1 - t) + c.anchor2.x * t * t;
    const double my = c.anchor1.y * (1 - t) * (1 - t) + 2.0 * c.control.y * t * (1 - t) + c.anchor2.y * t * t;
    const SPOINT m = {Round(mx), Round(my)};
    *first = {c.anchor1, c1, m, 0};
    *second = {m, c2, c.anchor2, 0};
}

// The control point's octagonal distance from the chord's midpoint, in 64 bits so that no
// coordinate wraps.
int64_t Flatness(const QuadCurve& c) {
    const int64_t dx = std::abs(2 * int64_t{c.control.x} - c.anchor1.x - c.anchor2.x) / 2;
    const int64_t dy = std::abs(2 * int64_t{c.control.y} - c.anchor1.y - c.anchor2.y) / 2;
    return dx + dy - std::min(dx, dy) / 2;
}

bool Between(int64_t v, int64_t a, int64_t b) { return (v >= a && v <= b) || (v >= b && v <= a); }

}  // namespace

void REdge::FreeList(REdge* head) {
    while (head != nullptr) {
        REdge* next = head->next;
        delete head;
        head = next;
    }
}

void ShapeEdgeCollector::Init(CorePlayer* player, DisplayList* display, REdge** edges) {
    m_player = player;
    m_display = display;
    m_head = edges;
    m_tail = edges;
    while (m_tail != nullptr && *m_tail != nullptr) m_tail = &(*m_tail)->next;
    m_fill = nullptr;
    m_leftFill = nullptr;
    m_rightFill = nullptr;
    m_lineWidth = 0;
    m_depth = 0;
    m_edgeCount = 0;
    m_contentVersion = display != nullptr ? display->Root()->GetDwzVersion() : SObject::kVersionWithoutMovie;
}

void ShapeEdgeCollector::AddCurve(const QuadCurve& curve, uint8_t fineBits) {
    if (m_mode == kModeBoundsOnly) {
        if (m_boundsRecord == nullptr) return;
        const SRECT r =
            curve.isLine ? SRECT{std::min(curve.anchor1.x, curve.anchor2.x), std::max(curve.anchor1.x, curve.anchor2.x),
                                 std::min(curve.anchor1.y, curve.anchor2.y), std::max(curve.anchor1.y, curve.anchor2.y)}
                         : QuadCurve::GetHullBounds(curve);
        REdge grid;
        grid.fineBits = fineBits;
        SRECT::AddPoint(m_boundsRecord, {grid.FloorToSamples(r.xmin), grid.FloorToSamples(r.ymin)});
        SRECT::AddPoint(m_boundsRecord, {grid.CeilToSamples(r.xmax), grid.CeilToSamples(r.ymax)});
        return;
    }
    if (m_tail == nullptr) return;
    if (m_fill == nullptr && (m_leftFill == m_rightFill)) return;  // nothing changes across it
    m_fineBits = fineBits;
    AddPiece(curve);
    m_fineBits = 0;
}

void ShapeEdgeCollector::AddPiece(const QuadCurve& curve) {
    if (m_depth > kMaxSplitDepth) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    // With bits below the sample grid, a curve is stepped straight only while it strays less than
    // an eighth of a sample from its chord.
    const int64_t flat = m_fineBits == 0 ? kLineFlatness : int64_t{1} << (m_fineBits - 2);
    if (curve.isLine || Flatness(curve) < flat) {
        Emit(curve, true);
        return;
    }
    QuadCurve first, second;
    const int64_t y0 = curve.anchor1.y, yc = curve.control.y, y2 = curve.anchor2.y;
    if (!Between(yc, y0, y2)) {
        // Cut at the vertical extreme; both halves end on it with a level tangent there.
        const double t = static_cast<double>(y0 - yc) / static_cast<double>(y0 - 2 * yc + y2);
        Split(curve, t, &first, &second);
        first.control.y = first.anchor2.y;
        second.control.y = second.anchor1.y;
    } else if (const int64_t rows = int64_t{kMaxCurveRows} << m_fineBits; y2 - y0 > rows || y0 - y2 > rows) {
        Split(curve, 0.5, &first, &second);
    } else {
        Emit(curve, false);
        return;
    }
    ++m_depth;
    AddPiece(first);
    AddPiece(second);
    --m_depth;
}

void ShapeEdgeCollector::Emit(const QuadCurve& curve, bool straight) {
    if (curve.anchor1.y == curve.anchor2.y) return;  // level edges never cross a subscanline
    const bool down = curve.anchor1.y < curve.anchor2.y;
    REdge* e = new REdge;
    e->fineBits = m_fineBits;
    if (m_fineBits != 0 && e->CeilToSamples(curve.anchor1.y) == e->CeilToSamples(curve.anchor2.y)) {
        delete e;  // nor do edges between two of them
        return;
    }
    e->anchor1 = down ? curve.anchor1 : curve.anchor2;
    e->anchor2 = down ? curve.anchor2 : curve.anchor1;
    e->isLine = straight ? 1 : 0;
    e->control = straight ? SPOINT{static_cast<int32_t>((int64_t{e->anchor1.x} + e->anchor2.x) >> 1),
                                   static_cast<int32_t>((int64_t{e->anchor1.y} + e->anchor2.y) >> 1)}
                          : curve.control;
    e->tag = m_tag;
    if (m_fill == nullptr && m_sidesNonZero && m_leftFill != nullptr && m_rightFill != nullptr) {
        // Both sides wound: the right one by a twin edge of its own.
        REdge* twin = new REdge(*e);
        twin->fill1 = m_rightFill;
        twin->rule = REdge::kRuleWinding;
        twin->dir = down ? -1 : 1;
        *m_tail = twin;
        m_tail = &twin->next;
        ++m_edgeCount;
    }
    if (m_fill != nullptr) {
        e->fill1 = m_fill;
        e->rule = REdge::kRuleWinding;
        e->dir = down ? 1 : -1;
    } else if (m_sidesNonZero) {
        const bool left = m_leftFill != nullptr;
        e->fill1 = left ? m_leftFill : m_rightFill;
        e->rule = REdge::kRuleWinding;
        e->dir = (down == left) ? 1 : -1;
    } else if (m_leftFill != nullptr && m_rightFill != nullptr) {
        e->fill1 = m_leftFill;
        e->fill2 = m_rightFill;
        e->rule = REdge::kRuleToggleBoth;
    } else {
        e->fill1 = m_leftFill != nullptr ? m_leftFill : m_rightFill;
        e->rule = REdge::kRuleToggle;
    }
    *m_tail = e;
    m_tail = &e->next;
    ++m_edgeCount;
}

void AddRect(const SRECT& rect, const GeomMatrix& matrix, RFill* fill, DisplayList* display, REdge** edges,
             ShapeEdgeCollector* stroker, CorePlayer* player) {
    if (SRECT::IsEmpty(rect) || fill == nullptr) return;
    ShapeEdgeCollector local;
    ShapeEdgeCollector* c = stroker;
    if (c == nullptr) {
        local.Init(player, display, edges);
        c = &local;
    }
    ShapeEdgeCollector saved = *c;
    c->SetFill(fill);
    const SPOINT corners[4] = {
        {rect.xmin, rect.ymin}, {rect.xmax, rect.ymin}, {rect.xmax, rect.ymax}, {rect.xmin, rect.ymax}};
    SPOINT d[4];
    for (int32_t i = 0; i < 4; ++i) GeomMatrix::TransformPoint(matrix, corners[i], &d[i]);
    for (int32_t i = 0; i < 4; ++i) {
        QuadCurve side;
        QuadCurve::SetLine(&side, d[i], d[(i + 1) % 4]);
        c->AddCurve(side);
    }
    if (c == stroker) c->RestoreFills(saved);
}
