#pragma once
// The walk behind readGraphicsData: the drawing command lists of an object (and of the children
// its script object may read), or the records of a shape placed from a movie, as styled segments
// in the object's space.

#include <cstdint>
#include <vector>

class SBitmap;
class SObject;

class GraphicsDataCollection {
public:
    // The drawing as records: per style a segment (0, fill rule 1 even-odd or 2 non-zero, 1 for a
    // stroke, line width in twips, then the style: 0 solid with colour and alpha, or 1 gradient
    // with linear, spread, interpolation, focal ratio, matrix a-d, tx and ty in pixels, stop count
    // and (colour, ratio) per stop, or 2 bitmap with its index in bitmaps, matrix a-d, tx and ty
    // to pixels, repeat and smooth), then its moves (1, x, y), lines (2, x, y) and curves
    // (3, cx, cy, x, y) in twips. Segments of shader fills and of bitmap fills without pixels are
    // left out. Nothing for an invisible object. With recurse, each child that has a script
    // object the object's may read adds its drawing through its matrix, its own children too.
    // Sets the display list's collection flags (level lines become edges while they are set);
    // End clears them.
    static std::vector<double> Collect(SObject* object, bool recurse, std::vector<SBitmap*>* bitmaps);
    static void End(SObject* object);

    // Deeper drawings than this are left out (the tree may be very deep).
    static constexpr int32_t kMaxDepth = 256;
};
