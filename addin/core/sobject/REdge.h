#pragma once

#include <cstdint>

#include "core/SPOINT.h"

class RFill;

// One edge of a shape as the rasterizer takes it, in supersampled device units. The first anchor
// is the upper end; a straight edge has its control point at the anchors' midpoint.
struct REdge {
    // How crossing the edge changes its fills.
    static constexpr uint8_t kRuleToggleBoth = 0;  // toggles fill1 and fill2
    static constexpr uint8_t kRuleToggle = 1;      // toggles fill1
    static constexpr uint8_t kRuleWinding = 2;     // adds dir to fill1's winding count

    REdge* next = nullptr;
    REdge* bucketNext = nullptr;
    RFill* fill1 = nullptr;
    RFill* fill2 = nullptr;
    SPOINT anchor1;
    SPOINT control;
    SPOINT anchor2;
    uint8_t isLine = 0;
    uint8_t rule = kRuleWinding;
    int8_t dir = 0;
    uint16_t tag = 0;

    // Frees every edge of the list.
    static void FreeList(REdge* head);
};

// The small-record size of the display list's fixed allocator.
static_assert(sizeof(REdge) <= 64, "an edge is one 64-byte record");
