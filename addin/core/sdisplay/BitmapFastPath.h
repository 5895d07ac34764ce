#pragma once

#include <cstdint>

class RFill;
struct SRECT;
class RRaster;
class SObject;
struct GeomMatrix;
struct RenderState;

// The translation of a bitmap's matrix (supersampled device units, factor aa) snapped to whole
// pixels by the character's pixel snapping: always (1), or (2) only when oneToOne.
void SnapBitmapTranslation(GeomMatrix* matrix, uint8_t pixelSnapping, bool oneToOne, int32_t aa);

// Whether the matrix shows one bitmap pixel on one device pixel, unrotated and unmirrored.
bool IsOneToOneBitmapMatrix(const GeomMatrix& matrix, int32_t aa);

// A bitmap display object (character kind 12) put straight onto the rasterizer's canvas: when it
// is drawn 1:1 at a whole pixel, without colour transform, blend layers or clip, its pixels are
// blended (or, opaque, copied) row by row after the edges queued under it are painted; an opaque
// bitmap over the whole clip drops those edges instead. True when the object needs no further
// drawing (also when it shows nothing), false when it must be rasterized. pixelClip (when given)
// cuts the pixels to a rectangle of whole pixels: a clip the caller knows to be one.
bool DrawBitmapObjectFast(SObject* object, RRaster* raster, const RenderState& state, const RFill* clip,
                          const SRECT* pixelClip = nullptr);
