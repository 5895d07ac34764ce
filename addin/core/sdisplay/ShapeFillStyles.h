#pragma once
// The fill styles of a shape character's style arrays, as the shape tags write them.

#include <cstdint>
#include <vector>

#include "core/GeomMatrix.h"
#include "core/raster/Gradient.h"
#include "core/splay/DwzTags.h"

class SParser;

struct ShapeFillStyle {
    uint8_t kind = kFillSolid;
    uint32_t color = 0;  // ARGB
    GeomMatrix matrix;   // a gradient's square or a bitmap's pixels to twips
    GradientRecord record;
    uint8_t mode = 0;  // spread and interpolation as the gradient fill takes them
    int16_t focal = 0;
    uint16_t bitmapId = 0;
};

// One fill style at the parser's position (a shape of the tag); false when its kind is unknown.
bool ReadFillStyle(SParser* p, bool alpha, ShapeFillStyle* s);
bool ShapeHasAlpha(int32_t tagCode);
// The fill styles of a style array at data (the shape character's first one, or one of its
// records' new styles) of a shape of the tag; empty when they cannot be read.
std::vector<ShapeFillStyle> ReadFillStyles(const uint8_t* data, int32_t length, int32_t tagCode);
