#pragma once
// Turns a shape's edges back into path data: the edges are copied into nodes and the shape's
// fills queued by their order key (LoadEdges), then, fill by fill in key order, the edges that
// carry the fill on either side are joined into contours end to start (WalkPaths; an edge met at
// its end is taken reversed).

#include <cstdint>

#include "core/SPOINT.h"
#include "core/sdisplay/DrawingContainers.h"

class RFill;
struct REdge;

struct EdgeNode {
    EdgeNode* allNext;   // every node, newest first
    EdgeNode* workNext;  // the nodes still to join, newest first
    SPOINT anchor1;
    SPOINT control;
    SPOINT anchor2;
    bool straight;
    RFill* leftFill;
    RFill* rightFill;
    uint16_t tag;
    uint8_t kind;
};

// One fill the walk took: where its commands and points start in the output arrays and how many
// it wrote, the fill rule of its first edge (1 even-odd, 2 non-zero) and that edge's tag.
struct EdgePathStyle {
    uint32_t commandFirst;
    uint32_t commandCount;
    uint32_t pointFirst;
    uint32_t pointCount;
    uint32_t rule;
    uint32_t tag;
    uint32_t fillIndex;  // into fillsTaken()
};
static_assert(sizeof(EdgePathStyle) == 28, "a style record is seven words");

class EdgePathBuilder {
public:
    static constexpr uint32_t kMoveTo = 1;
    static constexpr uint32_t kLineTo = 2;
    static constexpr uint32_t kCurveTo = 3;
    // The point pair that starts a fill's points; the pair after it is (fill rule, tag).
    static constexpr int32_t kSegmentMarker = 0x7FFFFFF;
    static constexpr uint32_t kRuleEvenOdd = 1;
    static constexpr uint32_t kRuleNonZero = 2;
    // The edge kind whose fill rule is non-zero winding.
    static constexpr uint8_t kKindNonZero = 2;

    EdgePathBuilder() = default;
    EdgePathBuilder(const EdgePathBuilder&) = delete;
    EdgePathBuilder& operator=(const EdgePathBuilder&) = delete;
    ~EdgePathBuilder() { FreeNodes(); }

    // A node per edge of the list (either may be null), then every fill of the list queued.
    static void LoadEdges(EdgePathBuilder* builder, const REdge* edges, RFill* fills);
    // Pops the queued fills in key order; each fill some edge carries adds a style record, a
    // marker pair, (rule, tag) and its contours' moves, lines and curves. Frees every node at the
    // end. A fill no edge carries adds nothing.
    static void WalkPaths(EdgePathBuilder* builder);
    // Frees every node; both lists are empty again.
    void FreeNodes();

    static uint32_t FillKey(const RFill* fill);
    using FillQueue = PriorityQueue<RFill, &EdgePathBuilder::FillKey>;

    EdgeNode* allNodes() const { return m_allNodes; }
    EdgeNode* workList() const { return m_workList; }
    FillQueue& fills() { return m_fills; }

    const PArray<uint32_t>& commands() const { return m_commands; }
    // Coordinate pairs: markers, (rule, tag) pairs and the commands' points (a curve's control
    // point before its end).
    const PArray<SPOINT, true>& points() const { return m_points; }
    const PArray<RFill*>& fillsTaken() const { return m_fillsTaken; }
    const PArray<EdgePathStyle>& styles() const { return m_styles; }

private:
    void WalkFill(RFill* fill);
    void Take(const EdgeNode& node);

    EdgeNode* m_allNodes = nullptr;
    EdgeNode* m_workList = nullptr;
    FillQueue m_fills;
    PArray<uint32_t> m_commands;
    PArray<SPOINT, true> m_points;
    PArray<RFill*> m_fillsTaken;
    PArray<EdgePathStyle> m_styles;
    PArray<EdgeNode*> m_chain;  // the nodes that carry the fill being walked
};
