#pragma once

#include <algorithm>
#include <cstdint>

#include "core/SPOINT.h"

class RFill;

// One edge of a shape as the rasterizer takes it, in supersampled device units (with fineBits
// bits below the sample grid). The first anchor is the upper end; a straight edge has its control
// point at the anchors' midpoint.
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
    // Bits of the coordinates below the sample grid: 0, or kFineBits where a producer kept the
    // precision its points had, so that the scan finds each subscanline's crossing exactly.
    uint8_t fineBits = 0;
    static constexpr uint8_t kFineBits = 8;

    // The subscanlines the edge is active on: from FirstRow() to before EndRow() (a sample lies at
    // the top of its subscanline).
    int32_t FirstRow() const { return CeilToSamples(anchor1.y); }
    int32_t EndRow() const { return CeilToSamples(anchor2.y); }
    // A coordinate in sample units, rounded down or up.
    int32_t FloorToSamples(int32_t v) const { return v >> fineBits; }
    int32_t CeilToSamples(int32_t v) const {
        return static_cast<int32_t>((int64_t{v} + (int64_t{1} << fineBits) - 1) >> fineBits);
    }
    // The point in sample units, rounded to the nearest.
    SPOINT ToSamples(const SPOINT& p) const {
        if (fineBits == 0) return p;
        const int32_t half = 1 << (fineBits - 1);
        return {FloorToSamples(static_cast<int32_t>(std::min<int64_t>(int64_t{p.x} + half, INT32_MAX))),
                FloorToSamples(static_cast<int32_t>(std::min<int64_t>(int64_t{p.y} + half, INT32_MAX)))};
    }
    // The point in sample units when it lies on the sample grid.
    bool OnSampleGrid(const SPOINT& p, SPOINT* out) const {
        const int32_t mask = (1 << fineBits) - 1;
        if ((p.x & mask) != 0 || (p.y & mask) != 0) return false;
        *out = {p.x >> fineBits, p.y >> fineBits};
        return true;
    }

    // Frees every edge of the list.
    static void FreeList(REdge* head);
};

// The small-record size of the display list's fixed allocator.
static_assert(sizeof(REdge) <= 64, "an edge is one 64-byte record");
