#pragma once
// The edges of a shape gathered for a vector page: chained into closed figures per fill and drawn
// on the print job's graphics context.
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "core/SPOINT.h"

class PrintJob;

class PrintPathBuilder {
public:
    // Maps a point of the shape's space (twips) to the page (page units).
    using ToPage = std::function<void(const SPOINT& in, double* x, double* y)>;

    // An edge from one point to another (a quadratic through control when curved) with the fill
    // on each side (0: none). Fills are keys of SetFillColor.
    void AddEdge(const SPOINT& from, const SPOINT& control, const SPOINT& to, bool curved, int32_t fill0,
                 int32_t fill1);
    void SetFillColor(int32_t fill, uint32_t argb) { m_colors[fill] = argb; }
    // Lowest fill first: each fill's edges, an edge with the fill on its second side reversed,
    // chained where one ends and the next starts (else ends) into figures, filled with the fill's
    // colour; with clipping, every figure of every fill goes into the clip instead. Fills without
    // a colour are left out.
    void Emit(PrintJob* job, const ToPage& toPage, bool clipping) const;
    bool Empty() const { return m_edges.empty(); }

private:
    struct Edge {
        SPOINT from, control, to;
        bool curved;
        int32_t fill0, fill1;
    };
    // The figures of one fill onto the job's path.
    void AddFigures(PrintJob* job, const ToPage& toPage, int32_t fill) const;

    std::vector<Edge> m_edges;
    std::unordered_map<int32_t, uint32_t> m_colors;
};
