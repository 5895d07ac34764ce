#pragma once

class CachedSurfaceRecord;
class DisplayList;
class DisplayRenderer;
class RFill;
class RRaster;
class SObject;

// Where a text object's rasterizer glyphs land in this drawing, which decides what coverage they
// may take. Shared by text fields and text lines so both decide alike.

// The surface whose own pixels the object is being drawn into now: its own or the nearest
// ancestor's, not above the stage's root; null when it is drawn straight onto the target.
const CachedSurfaceRecord* SurfaceDrawnInto(SObject* object, const DisplayList* display);

// Whether glyphs drawn by raster into surface (null: the target) must take grey coverage:
// coverage per colour channel writes no alpha, so pixels that are put on another by their alpha
// (erased pixels, or a surface that says so) would keep none of it.
bool NeedsGreyOutput(const CachedSurfaceRecord* surface, const RRaster& raster);

// Whether an ancestor of the object (not the object itself) is masked through its mask's own
// pixels: such an ancestor takes the text as outlines, not glyph images.
bool AncestorMaskedByPixels(SObject* object, const DisplayRenderer& renderer, const RRaster& raster, const RFill* clip);
