#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/GeomMatrix.h"
#include "core/sobject/ColorTransform.h"

class DisplayList;
class RFill;
class RichEdit;
class SObject;
class ShapeEdgeCollector;
struct REdge;

// A field drawn by the rasterizer rather than the device (its text uses the movie's embedded
// fonts), as edges and fills through matrix (twips to supersampled device units): the edges are
// prepended to *edges, the fills (in drawing order, linked through next) appended to fills; false
// when nothing was built.
//
// The frame: the field's background and its border one pixel wide.
bool BuildFieldFrameEdges(SObject* object, RichEdit* field, const GeomMatrix& matrix, const ColorTransform& cx,
                          REdge** edges, std::vector<std::unique_ptr<RFill>>* fills);
// The visible glyphs, each glyph's shape from the font's outline records placed at the field's
// layout; a font for small text puts them on whole pixels of the raster (antialias factor aa) or
// of the cached surface they are drawn into (display: the list whose stage root bounds the search).
bool BuildEmbeddedGlyphEdges(SObject* object, RichEdit* field, const GeomMatrix& matrix, const ColorTransform& cx,
                             int32_t aa, const DisplayList* display, REdge** edges,
                             std::vector<std::unique_ptr<RFill>>* fills);

// A solid fill of the colour (ARGB) under the colour transform, appended to fills above the ones
// before it (its depth key its place, linked from the last).
RFill* AppendSolidFill(uint32_t argb, const ColorTransform& cx, std::vector<std::unique_ptr<RFill>>* fills);

// One glyph's outline (the shape records [begin, end) of a font's data) through m (after glyph,
// when given), its fill toggled along its edges; the edges keep the points' precision below the
// sample grid.
void AddGlyphOutline(const SObject* object, const uint8_t* data, size_t begin, size_t end, const GeomMatrix& m,
                     RFill* fill, ShapeEdgeCollector* collector, const GeomMatrix* glyph = nullptr);
