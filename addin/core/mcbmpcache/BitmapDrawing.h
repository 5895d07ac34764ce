#pragma once
// Drawing a display node's subtree into a bitmap's canvas with the display list's renderer: the
// subtree is drawn over transparent pixels off screen, then composed onto the canvas by the
// blend mode inside the clip.

#include <cstdint>
#include <optional>

#include "core/GeomMatrix.h"
#include "core/SRECT.h"
#include "core/sobject/ColorTransform.h"
#include "core/sobject/DisplayList.h"

class PixelCanvas;
class RFill;
class SBitmap;
class SObject;

struct DrawIntoCanvas {
    // The node's own space (twips) to the canvas's space (twips); the node's own matrix is not
    // applied, its children's are.
    GeomMatrix matrix;
    ColorTransform cxform;
    int32_t blendMode = 1;  // normal
    // Pixels of the canvas to draw; the rest stays.
    SRECT clip;
    // Supersampling factor of the rasterizer: 1, 2, 4, 8 or 16.
    int32_t factor = 4;
    // The rasterizer's bitmap quality (DisplayList::kBitmapSmoothing: bitmaps whose fills ask to be
    // smoothed are; kBitmapBestFiltering: box-filtered when shrunk), and whether its samples are
    // resolved in linear light (factors 8 and 16).
    uint32_t bitmapQuality = DisplayList::kBitmapSmoothing;
    bool linear = false;
    // Stage twips to the canvas's, whose scale sizes the filters; none: the draw's matrix.
    std::optional<GeomMatrix> stage;
};

// False when the pixels to draw through could not be had (nothing changed then).
bool DrawNodeIntoCanvas(SObject* node, PixelCanvas* target, const DrawIntoCanvas& how);

// A print band: the object (its subtree unless alone), its own space mapped by toBand (twips to
// band twips) under the colour transform, drawn over the width x height premultiplied pixels given (0xAARRGGBB, rows
// packed; opaque ones stay opaque), filters sized by stage (stage twips to band twips) when given;
// the player's CorePlayer::s_hooks.drawPrintBand.
bool DrawPrintBand(SObject* object, const GeomMatrix& toBand, const ColorTransform& cxform, bool alone,
                   const GeomMatrix* stage, int32_t width, int32_t height, uint32_t* pixels);
// A rectangle (stage pixels) grown by the object's filters at the stage's size; false when it has
// none. The player's CorePlayer::s_hooks.filteredBounds.
bool FilteredPrintBounds(SObject* object, SRECT* bounds);
// A clipped bitmap fill of the bitmap (not owned) for a print job's questions, and its deletion;
// the player's CorePlayer::s_hooks.newPrintBitmapFill and deletePrintFill.
RFill* NewPrintBitmapFill(SBitmap* bitmap);
void DeletePrintFill(RFill* fill);
