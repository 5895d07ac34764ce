#pragma once

#include <cstdint>

#include "core/GeomMatrix.h"
#include "core/SRECT.h"
#include "core/sobject/SObject.h"

class DisplayRenderer;
class RFill;
class RRaster;
struct RenderState;

// An object drawn through a surface of its own: the render update asks it for the device area the
// surface covers and lets it draw the object's subtree in place of the usual walk.
class CachedSurfaceRecord : public SObjectCachedSurface {
public:
    // The record of the object, or null when it draws the usual way.
    static CachedSurfaceRecord* Of(SObject* object) {
        return static_cast<CachedSurfaceRecord*>(object->m_cachedSurface);
    }

    // Before the object's content matrix is read in the bounds pass (parentMatrix: its parent's
    // content into the device): a chance to move where the content is laid out.
    virtual void PlaceContent(DisplayRenderer& /*renderer*/, SObject* /*object*/, const GeomMatrix& /*parentMatrix*/) {}
    // After the subtree's device bounds are up to date: the area the surface covers (supersampled
    // device units), in which everything changed is dirtied. changed tells that the object itself
    // moved or changed since the last pass, drawingChanged that more than its placement did,
    // changedBelow that something in its subtree did (what changed there was dirtied in the surface
    // through InvalidateRect). matrix takes the object's content (after its scroll offset) to the
    // device.
    virtual void UpdateBounds(DisplayRenderer& renderer, SObject* object, const GeomMatrix& matrix, bool changed,
                              bool drawingChanged, bool changedBelow) = 0;
    // Draws the object and its subtree through the surface into raster under clip; false draws the
    // usual way instead.
    virtual bool Draw(DisplayRenderer& renderer, SObject* object, RRaster* raster, RenderState* state, RFill* clip,
                      int32_t nesting) = 0;
    // Whether the object is being drawn into the surface's own pixels now: the region the
    // renderer reports for that is the surface's, not the object's.
    virtual bool DrawingOwnPixels() const { return false; }
    // Where the surface's pixels stand in the raster that draws the subtree into them (raster
    // units, the supersampled device units of that raster): text fitted to pixels fits to these.
    struct SnapOffsets {
        int32_t x = 0, y = 0;  // the raster position of the surface's pixel (0, 0)
        int32_t bottom = 0;    // the raster row below the surface's last pixel row
    };
    // The surface's snap offsets while the subtree is being drawn into its own pixels; false at
    // any other time.
    virtual bool GetSnapOffsets(SnapOffsets* /*out*/) const { return false; }
    // Whether glyphs drawn into the surface's pixels must take grey coverage: pixels put on the
    // target by their alpha keep nothing of coverage given per colour channel.
    virtual bool NeedsGreyGlyphs() const { return true; }
    // Whether the object's mask acts on its pixels by the mask's own pixels' alpha (both drawn
    // through surfaces with pixels) instead of as a clip of the mask's outlines, when the object is
    // drawn into raster under clip.
    virtual bool MaskedByPixels(const DisplayRenderer& /*renderer*/, SObject* /*object*/, SObject* /*mask*/,
                                const RRaster& /*raster*/, const RFill* /*clip*/) const {
        return false;
    }
};
