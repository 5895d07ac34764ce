#include "core/player/PrintPathBuilder.h"

#include <algorithm>
#include <unordered_map>

#include "core/player/PlatformPrinter.h"

namespace {

uint64_t Key(const SPOINT& p) { return uint64_t{static_cast<uint32_t>(p.x)} << 32 | static_cast<uint32_t>(p.y); }

bool SamePoint(const SPOINT& a, const SPOINT& b) { return a.x == b.x && a.y == b.y; }

}  // namespace

void PrintPathBuilder::AddEdge(const SPOINT& from, const SPOINT& control, const SPOINT& to, bool curved, int32_t fill0,
                               int32_t fill1) {
    if (fill0 == fill1 || (SamePoint(from, to) && !curved)) return;  // nothing changes across it
    m_edges.push_back({from, control, to, curved, fill0, fill1});
}

void PrintPathBuilder::AddFigures(PrintJob* job, const ToPage& toPage, int32_t fill) const {
    // The fill's edges, all turned to run with the fill on the same side.
    struct Piece {
        SPOINT from, control, to;
        bool curved;
    };
    std::vector<Piece> pieces;
    for (const Edge& e : m_edges) {
        if (e.fill0 == fill) pieces.push_back({e.from, e.control, e.to, e.curved});
        if (e.fill1 == fill) pieces.push_back({e.to, e.control, e.from, e.curved});
    }
    std::unordered_multimap<uint64_t, size_t> starts, ends;
    for (size_t i = 0; i < pieces.size(); ++i) {
        starts.emplace(Key(pieces[i].from), i);
        ends.emplace(Key(pieces[i].to), i);
    }
    std::vector<bool> used(pieces.size(), false);
    const auto take = [&](const std::unordered_multimap<uint64_t, size_t>& index, const SPOINT& at) -> size_t {
        auto [first, last] = index.equal_range(Key(at));
        for (auto it = first; it != last; ++it)
            if (!used[it->second]) return it->second;
        return pieces.size();
    };
    double x = 0, y = 0, cx = 0, cy = 0;
    for (size_t start = 0; start < pieces.size(); ++start) {
        if (used[start]) continue;
        used[start] = true;
        Piece piece = pieces[start];
        toPage(piece.from, &x, &y);
        job->MoveTo(x, y);
        const SPOINT origin = piece.from;
        for (;;) {
            toPage(piece.to, &x, &y);
            if (piece.curved) {
                toPage(piece.control, &cx, &cy);
                job->CurveTo(cx, cy, x, y);
            } else {
                job->LineTo(x, y);
            }
            if (SamePoint(piece.to, origin)) break;
            size_t next = take(starts, piece.to);
            if (next < pieces.size()) {
                piece = pieces[next];
            } else if (next = take(ends, piece.to); next < pieces.size()) {
                // A figure drawn the other way round continues in reverse.
                piece = {pieces[next].to, pieces[next].control, pieces[next].from, pieces[next].curved};
            } else {
                break;
            }
            used[next] = true;
        }
        job->ClosePath();
    }
}

void PrintPathBuilder::Emit(PrintJob* job, const ToPage& toPage, bool clipping) const {
    std::vector<int32_t> fills;
    for (const Edge& e : m_edges) {
        for (int32_t f : {e.fill0, e.fill1})
            if (f != 0 && std::find(fills.begin(), fills.end(), f) == fills.end()) fills.push_back(f);
    }
    std::sort(fills.begin(), fills.end());
    if (clipping) {
        job->BeginPath();
        for (int32_t fill : fills) AddFigures(job, toPage, fill);
        job->ClipPath();
        return;
    }
    for (int32_t fill : fills) {
        const auto color = m_colors.find(fill);
        if (color == m_colors.end()) continue;
        job->BeginPath();
        AddFigures(job, toPage, fill);
        job->FillPath(color->second);
    }
}
