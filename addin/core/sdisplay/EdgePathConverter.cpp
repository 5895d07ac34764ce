#include "core/sdisplay/EdgePathConverter.h"

#include <algorithm>
#include <map>
#include <utility>

namespace {

// Edges by an end point: a lookup from where a contour stands to the edges that meet it.
using PointKey = std::pair<int32_t, int32_t>;
PointKey KeyOf(const SPOINT& p) { return {p.x, p.y}; }

}  // namespace

void EdgePathConverter::CollectEdges(const std::vector<Edge>& edges, const std::vector<Style>& styles) {
    m_edges.insert(m_edges.end(), edges.begin(), edges.end());
    m_queue.insert(m_queue.end(), styles.begin(), styles.end());
}

void EdgePathConverter::Convert() {
    // Smallest key first; styles of equal keys in the order they came.
    std::stable_sort(m_queue.begin(), m_queue.end(), [](const Style& a, const Style& b) { return a.key < b.key; });
    for (const Style& style : m_queue) AddSegment(style);
    m_queue.clear();
}

void EdgePathConverter::Point(const SPOINT& p) {
    m_points.push_back(p.x);
    m_points.push_back(p.y);
}

void EdgePathConverter::AddSegment(const Style& style) {
    // The edges that carry the style, each once, and where each one ends.
    std::vector<size_t> carrying;
    for (size_t i = 0; i < m_edges.size(); ++i) {
        const Edge& e = m_edges[i];
        if (style.style != nullptr && (e.sides[0] == style.style || e.sides[1] == style.style)) carrying.push_back(i);
    }
    if (carrying.empty()) return;
    std::multimap<PointKey, size_t> ends;
    for (size_t i : carrying) {
        ends.emplace(KeyOf(m_edges[i].start), i);
        ends.emplace(KeyOf(m_edges[i].end), i);
    }
    std::vector<bool> used(m_edges.size(), false);
    // The first edge: the style on its first side, so one on its second side is turned.
    Edge first = m_edges[carrying.front()];
    if (first.sides[0] != style.style) {
        std::swap(first.start, first.end);
        std::swap(first.sides[0], first.sides[1]);
    }
    m_styles.push_back(style.style);
    m_matrices.push_back(m_start);
    Point(SPOINT{kSegmentMarker, kSegmentMarker});
    m_points.push_back(first.nonZero ? kRuleNonZero : kRuleEvenOdd);
    m_points.push_back(first.lineWidth);
    auto take = [&](const Edge& e) {
        if (e.straight) {
            m_commands.push_back(kLineTo);
        } else {
            m_commands.push_back(kCurveTo);
            Point(e.control);
        }
        Point(e.end);
    };
    size_t next = 0;  // where the search for a contour's first edge goes on
    for (;;) {
        while (next < carrying.size() && used[carrying[next]]) ++next;
        if (next == carrying.size()) break;
        const size_t startIndex = carrying[next];
        used[startIndex] = true;
        Edge e = startIndex == carrying.front() ? first : m_edges[startIndex];
        m_commands.push_back(kMoveTo);
        Point(e.start);
        take(e);
        SPOINT at = e.end;
        // Follows unused edges that meet the contour's end, turning those met at their end.
        for (;;) {
            auto [from, to] = ends.equal_range(KeyOf(at));
            size_t found = m_edges.size();
            for (auto it = from; it != to; ++it) {
                if (!used[it->second]) {
                    found = it->second;
                    break;
                }
            }
            if (found == m_edges.size()) break;
            used[found] = true;
            Edge step = m_edges[found];
            if (!(step.start.x == at.x && step.start.y == at.y)) {
                std::swap(step.start, step.end);
                std::swap(step.sides[0], step.sides[1]);
            }
            take(step);
            at = step.end;
        }
    }
}
