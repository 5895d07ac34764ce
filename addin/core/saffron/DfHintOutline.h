#pragma once

#include <vector>

#include "core/saffron/DfRasterizer.h"

// Outline hinting of a glyph outline already in device pixels: the horizontal and vertical
// stems (pairs of opposite edges close together) move onto the pixel grid, growing towards one
// pixel as the glyph gets larger, and the points between them follow by interpolation. pixelSize
// is the pixels per unit of the glyph's unit square (its field's scale: the larger side of the
// glyph spans 1/1.4 of it). False (the outline is left alone) when the outline does not start
// with a move-to: such an outline is not drawn. Outlines of very many points are left unhinted.
bool DfHintOutline(std::vector<SaffronPoint>& points, float pixelSize);
