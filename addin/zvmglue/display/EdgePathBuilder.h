#pragma once
// The first step of turning a shape's raster edges back into path data: the edges copied into
// nodes the path walker joins, and the shape's fills queued by their order key.

#include <cstdint>

#include "core/SPOINT.h"
#include "zvmglue/display/DrawingContainers.h"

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

class EdgePathBuilder {
public:
    EdgePathBuilder() = default;
    EdgePathBuilder(const EdgePathBuilder&) = delete;
    EdgePathBuilder& operator=(const EdgePathBuilder&) = delete;
    ~EdgePathBuilder() { FreeNodes(); }

    // A node per edge of the list (either may be null), then every fill of the list queued.
    static void LoadEdges(EdgePathBuilder* builder, const REdge* edges, RFill* fills);
    // Frees every node; both lists are empty again.
    void FreeNodes();

    static uint32_t FillKey(const RFill* fill);
    using FillQueue = PriorityQueue<RFill, &EdgePathBuilder::FillKey>;

    EdgeNode* allNodes() const { return m_allNodes; }
    EdgeNode* workList() const { return m_workList; }
    FillQueue& fills() { return m_fills; }

private:
    EdgeNode* m_allNodes = nullptr;
    EdgeNode* m_workList = nullptr;
    FillQueue m_fills;
};
