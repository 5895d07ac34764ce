#include "core/sdisplay/EdgePathBuilder.h"

#include <map>
#include <utility>
#include <vector>

#include "core/raster/RFill.h"
#include "core/sobject/REdge.h"
#include "vm/memory/SystemAlloc.h"

uint32_t EdgePathBuilder::FillKey(const RFill* fill) { return fill->depthKey; }

void EdgePathBuilder::LoadEdges(EdgePathBuilder* builder, const REdge* edges, RFill* fills) {
    for (const REdge* e = edges; e != nullptr; e = e->next) {
        auto* node = static_cast<EdgeNode*>(zvm::systemAlloc(sizeof(EdgeNode), zvm::kSystemAllocZero));
        // Paths are walked in whole samples: ends that meet still meet.
        node->anchor1 = e->ToSamples(e->anchor1);
        node->control = e->ToSamples(e->control);
        node->anchor2 = e->ToSamples(e->anchor2);
        node->straight = e->isLine != 0;
        node->leftFill = e->fill1;
        node->rightFill = e->fill2;
        node->tag = e->tag;
        // The edge's fill rule stands for its kind.
        node->kind = e->rule;
        node->allNext = builder->m_allNodes;
        builder->m_allNodes = node;
        node->workNext = builder->m_workList;
        builder->m_workList = node;
    }
    for (RFill* f = fills; f != nullptr; f = f->next) builder->m_fills.Push(f);
}

namespace {
// Nodes by an end point: from where a contour stands to the edges that meet it.
using PointKey = std::pair<int32_t, int32_t>;
PointKey KeyOf(const SPOINT& p) { return {p.x, p.y}; }

// The node as met from its other end: anchors and sides swapped.
EdgeNode Turned(const EdgeNode& node) {
    EdgeNode turned = node;
    std::swap(turned.anchor1, turned.anchor2);
    std::swap(turned.leftFill, turned.rightFill);
    return turned;
}
}  // namespace

void EdgePathBuilder::WalkPaths(EdgePathBuilder* builder) {
    while (builder->m_fills.count() > 0) builder->WalkFill(builder->m_fills.Pop());
    builder->m_chain.Free();
    builder->FreeNodes();
}

void EdgePathBuilder::Take(const EdgeNode& node) {
    if (node.straight) {
        m_commands.Append(kLineTo);
    } else {
        m_commands.Append(kCurveTo);
        m_points.Append(node.control);
    }
    m_points.Append(node.anchor2);
}

void EdgePathBuilder::WalkFill(RFill* fill) {
    m_chain.Clear();
    if (fill == nullptr) return;
    for (EdgeNode* n = m_workList; n != nullptr; n = n->workNext) {
        if (n->leftFill == fill || n->rightFill == fill) m_chain.Append(n);
    }
    const uint64_t carrying = m_chain.count();
    if (carrying == 0) return;
    std::multimap<PointKey, uint64_t> ends;
    for (uint64_t i = 0; i < carrying; ++i) {
        ends.emplace(KeyOf(m_chain[i]->anchor1), i);
        ends.emplace(KeyOf(m_chain[i]->anchor2), i);
    }
    std::vector<bool> used(carrying, false);
    // The first edge takes the fill on its left, so one carrying it on its right is turned.
    const EdgeNode first = m_chain[0]->leftFill == fill ? *m_chain[0] : Turned(*m_chain[0]);
    EdgePathStyle style{};
    style.commandFirst = static_cast<uint32_t>(m_commands.count());
    style.pointFirst = static_cast<uint32_t>(m_points.count());
    style.rule = first.kind == kKindNonZero ? kRuleNonZero : kRuleEvenOdd;
    style.tag = first.tag;
    style.fillIndex = static_cast<uint32_t>(m_fillsTaken.count());
    m_fillsTaken.Append(fill);
    m_points.Append(SPOINT{kSegmentMarker, kSegmentMarker});
    m_points.Append(SPOINT{static_cast<int32_t>(style.rule), static_cast<int32_t>(style.tag)});
    uint64_t next = 0;  // where the search for a contour's first edge goes on
    for (;;) {
        while (next < carrying && used[next]) ++next;
        if (next == carrying) break;
        used[next] = true;
        const EdgeNode start = next == 0 ? first : *m_chain[next];
        m_commands.Append(kMoveTo);
        m_points.Append(start.anchor1);
        Take(start);
        SPOINT at = start.anchor2;
        // Follows unused edges that meet the contour's end, turning those met at their end.
        for (;;) {
            auto [from, to] = ends.equal_range(KeyOf(at));
            uint64_t found = carrying;
            for (auto it = from; it != to; ++it) {
                if (!used[it->second]) {
                    found = it->second;
                    break;
                }
            }
            if (found == carrying) break;
            used[found] = true;
            const EdgeNode& step = *m_chain[found];
            const EdgeNode taken = step.anchor1 == at ? step : Turned(step);
            Take(taken);
            at = taken.anchor2;
        }
    }
    style.commandCount = static_cast<uint32_t>(m_commands.count()) - style.commandFirst;
    style.pointCount = static_cast<uint32_t>(m_points.count()) - style.pointFirst;
    m_styles.Append(style);
}

void EdgePathBuilder::FreeNodes() {
    for (EdgeNode* n = m_allNodes; n != nullptr;) {
        EdgeNode* next = n->allNext;
        zvm::systemFree(n);
        n = next;
    }
    m_allNodes = nullptr;
    m_workList = nullptr;
}
