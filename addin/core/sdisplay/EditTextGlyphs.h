#pragma once

#include <memory>
#include <vector>

#include "core/GeomMatrix.h"
#include "core/sobject/ColorTransform.h"

class RFill;
class RichEdit;
class SObject;
struct REdge;

// A field whose text uses the movie's embedded fonts, as edges and fills of the rasterizer: its
// background, its border one pixel wide and its visible glyphs, each glyph's shape from the
// font's outline records placed at the field's layout through matrix (twips to supersampled
// device units). The edges are prepended to *edges, the fills (in drawing order, linked through
// next) appended to fills. False when nothing was built.
bool BuildEmbeddedTextEdges(SObject* object, RichEdit* field, const GeomMatrix& matrix, const ColorTransform& cx,
                            REdge** edges, std::vector<std::unique_ptr<RFill>>* fills);
