#pragma once
// A shape character's records for readGraphicsData: its edges in the character's twips as an edge
// list for the EdgePathBuilder, with the fill styles on their sides and the line styles that
// stroke them each standing as a fill of the fill list, keyed so that the walk takes them in order.

#include <cstdint>
#include <deque>
#include <unordered_map>

#include "core/raster/RFill.h"
#include "core/sdisplay/ShapeFillStyles.h"
#include "core/sobject/REdge.h"

class CorePlayer;
struct SCharacter;

// One style of the records: a fill, or a line with its width and the fill it strokes with (its
// colour as a solid fill for the older line styles).
struct ShapePathStyle {
    bool line = false;
    uint16_t width = 0;  // twips
    ShapeFillStyle fill;
    RFill walked;  // what the edges name for the style: its order key, the fill list's link
};

class ShapeGraphicsData {
public:
    ShapeGraphicsData() = default;
    ShapeGraphicsData(const ShapeGraphicsData&) = delete;
    ShapeGraphicsData& operator=(const ShapeGraphicsData&) = delete;

    // Fills come before the lines of their style array, and style arrays in record order; a line's
    // edges carry its width as their tag. False when the character is no shape or its styles
    // cannot be read; records stop where they fail.
    bool Collect(const SCharacter* shape, CorePlayer* player);

    // Newest first, so that the builder's work list (which reverses it) runs in record order.
    const REdge* Edges() const { return m_edgeList; }
    RFill* Fills() const { return m_fillList; }
    const ShapePathStyle* StyleOf(const RFill* fill) const;

private:
    std::deque<REdge> m_edges;
    std::deque<ShapePathStyle> m_styles;
    std::unordered_map<const RFill*, const ShapePathStyle*> m_byFill;
    REdge* m_edgeList = nullptr;
    RFill* m_fillList = nullptr;
};
