#pragma once
// Turns an object's edges back into paths for readGraphicsData: per style, in the order of the
// styles' keys, one styled segment whose contours follow the edges that carry the style on either
// side, joined end to start (an edge met at its end is taken reversed).

#include <cstdint>
#include <vector>

#include "core/GeomMatrix.h"
#include "core/SPOINT.h"

class EdgePathConverter {
public:
    // One edge in twips: the styles on its two sides (either may be null; a stroke's edge has its
    // line style on a side and its width), its fill rule.
    struct Edge {
        SPOINT start;
        SPOINT control;
        SPOINT end;
        bool straight = true;
        const void* sides[2] = {nullptr, nullptr};
        int32_t lineWidth = 0;
        bool nonZero = false;
    };
    struct Style {
        const void* style = nullptr;
        uint32_t key = 0;  // smaller keys come first
    };

    static constexpr int32_t kMoveTo = 1;
    static constexpr int32_t kLineTo = 2;
    static constexpr int32_t kCurveTo = 3;
    // The point pair that starts a styled segment; the pair after it is (fill rule, line width).
    static constexpr int32_t kSegmentMarker = 0x7FFFFFF;
    static constexpr int32_t kRuleEvenOdd = 1;
    static constexpr int32_t kRuleNonZero = 2;

    explicit EdgePathConverter(const GeomMatrix& start) : m_start(start) {}

    // The edges and styles to convert (added to what earlier calls gave).
    void CollectEdges(const std::vector<Edge>& edges, const std::vector<Style>& styles);
    // Fills the four lists; a style no edge carries adds nothing.
    void Convert();

    const std::vector<const void*>& Styles() const { return m_styles; }
    const std::vector<GeomMatrix>& Matrices() const { return m_matrices; }
    const std::vector<int32_t>& Commands() const { return m_commands; }
    // Integer pairs in twips: segment markers, their (rule, width) pairs and the commands' points.
    const std::vector<int32_t>& Points() const { return m_points; }

private:
    void AddSegment(const Style& style);
    void Point(const SPOINT& p);

    GeomMatrix m_start;
    std::vector<Edge> m_edges;
    std::vector<Style> m_queue;
    std::vector<const void*> m_styles;
    std::vector<GeomMatrix> m_matrices;
    std::vector<int32_t> m_commands;
    std::vector<int32_t> m_points;
};
