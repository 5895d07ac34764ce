#pragma once
// A shape character's records for readGraphicsData: its edges in the character's twips, with the
// fill styles on their sides and the line styles that stroke them, handed to the
// EdgePathConverter, whose segments name these styles.

#include <cstdint>
#include <deque>

#include "core/sdisplay/EdgePathConverter.h"
#include "core/sdisplay/ShapeFillStyles.h"

class CorePlayer;
struct SCharacter;

// One style of the records: a fill, or a line with its width and the fill it strokes with (its
// colour as a solid fill for the older line styles).
struct ShapePathStyle {
    bool line = false;
    uint16_t width = 0;  // twips
    ShapeFillStyle fill;
};

class ShapeGraphicsData {
public:
    // Fills come before the lines of their style array, and style arrays in record order. False
    // when the character is no shape or its styles cannot be read; records stop where they fail.
    static bool Collect(const SCharacter* shape, CorePlayer* player, EdgePathConverter* converter,
                        std::deque<ShapePathStyle>* styles);
};
