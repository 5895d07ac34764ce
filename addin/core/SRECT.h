#pragma once

#include <cstdint>

#include "core/SPOINT.h"

// The runtime's integer rectangle, in twips. Field order is xmin, xmax, ymin, ymax.
struct SRECT {
    // xmin == kEmptyMarker marks an empty rectangle, whatever the other fields hold.
    static constexpr int32_t kEmptyMarker = 0x7FFFFFF;
    static constexpr int32_t kUnboundedMin = -0x400000;
    static constexpr int32_t kUnboundedMax = 0x3FFFFF;

    int32_t xmin = kEmptyMarker;
    int32_t xmax = kEmptyMarker;
    int32_t ymin = kEmptyMarker;
    int32_t ymax = kEmptyMarker;

    static bool IsEmpty(const SRECT& r) { return r.xmin == kEmptyMarker; }
    static void SetEmpty(SRECT* r);
    static void SetUnbounded(SRECT* r);
    // An empty rectangle becomes the point; otherwise each axis widens to take it in.
    static void AddPoint(SRECT* r, const SPOINT& p);
    // Corners 0-3 (counter-clockwise from xmin, ymax), edge midpoints 4-7, centre otherwise.
    static SPOINT GetAnchorPoint(const SRECT& r, int index);
    // Moves r's edges by the change from before to after, scaled by r's size over before's.
    static void Remap(SRECT* r, const SRECT& before, const SRECT& after);

    friend bool operator==(const SRECT&, const SRECT&) = default;
};
