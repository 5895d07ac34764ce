#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/GeomMatrix.h"
#include "core/SRECT.h"
#include "core/bmpfilters/BitmapFilter.h"
#include "core/bmpfilters/FilterList.h"
#include "core/sobject/ColorTransform.h"

class PixelCanvas;

namespace zvm {
class PlayerTelemetry;
}

// The render record of a cached display object: its pixels (bits), its filtered pixels
// (filtBits), the rectangles that changed, its filters and the bounds of the frame. This holds the
// parts of the record that the filter pass and the bounds step use.
class RenderSurface {
public:
    // Cache reasons.
    static constexpr uint32_t kReasonCacheAsBitmap = 0x2;
    static constexpr uint32_t kReasonFilters = 0x4;
    static constexpr uint32_t kReasonScrollRect = 0x8;
    static constexpr uint32_t kReasonOpaqueBackground = 0x10;
    static constexpr uint32_t kReason3D = 0x20;

    // The filters of every filter in list order over bits into filtBits, through intermediate
    // canvases; then colourTransform over filtBits unless the target draws to hardware. With
    // filtWindow set, filtBits holds only that part of the filtered result.
    void RunFilterChain(const ColorTransform* colourTransform, bool targetHasHardware, const FilterScale& scale);
    // Re-filters only the dirty rectangles (raster units) of a single filter.
    void RunSingleFilterOnDirtyRects(const ColorTransform* colourTransform, bool targetHasHardware,
                                     const FilterScale& scale);
    // Whether filtBits may hold a window of the filtered result alone (filtWindow) with the same
    // pixels there: always for content of version 10 and later; before, only when the last
    // filter reaches beyond its source (an inner shadow of older content places a clipped output
    // from the unclipped corner).
    bool CanWindowFilteredBits(const FilterScale& scale) const;
    // Fixes renderTransform, bounds and filteredBounds for a frame from the matrix and the
    // rectangle in raster units (r returns the reported bounds). contentVersion governs the snap.
    bool SetBounds(const GeomMatrix& m, SRECT* r, const FilterScale& filterScale, int32_t contentVersion);
    // Multiplies bits by the alpha of the mask surface's pixels (its filtered pixels when it has
    // filters) where the two meet, and clears the rest; inside: the mask lies below the masked
    // object, so both are matched in the object's own pixel space.
    void ApplyAlphaMask(const RenderSurface& mask, bool inside);
    // Whether a point hits the cached pixels' area (edges included), through the scroll clip's
    // edges when the surface clips to a scroll rectangle; m becomes toBitsMatrix times m.
    bool HitTestPoint(GeomMatrix* m, SPOINT* p);
    // Frees the pixels (bits only when they are the surface's own); with reset the next layout
    // starts afresh.
    void ReleaseBits(bool reset);
    // Whether the memory cache may take bits (or filtBits) of an object of the character kind.
    bool CanPurge(bool filteredBits, int32_t characterKind) const;

    // A scroll clip edge in bits coordinates.
    struct ClipEdge {
        int32_t x0, y0, x1, y1;
    };

    std::unique_ptr<PixelCanvas> bits;
    std::unique_ptr<PixelCanvas> filtBits;
    std::vector<SRECT> dirtyRects;
    FilterList filters;
    uint32_t reasons = 0;
    // The supersampling factor of the target raster (1, 2, 4, 8 or 16).
    int32_t antialias = 1;
    GeomMatrix renderTransform;
    SRECT bounds;
    SRECT filteredBounds;
    SRECT scrollRectLocal;
    // Where bits and filtBits sit in the target (raster units), and their sizes in pixels.
    SPOINT origin;
    SPOINT filtOrigin;
    // The part of the whole filtered result that filtBits holds (pixels, its corner the result's
    // corner), so that an outset reaching far beyond what can show costs no pixels there; empty:
    // all of it.
    SRECT filtWindow;
    int32_t scrollWidth = 0;
    int32_t scrollHeight = 0;
    bool filtersDirty = false;
    bool active = false;
    bool inUpdate = false;
    bool projected3D = false;
    bool threeD = false;
    // bits belong to another owner: ReleaseBits lets go of them without freeing them.
    bool bitsBorrowed = false;
    bool bitsLocked = false;
    bool filtBitsLocked = false;
    bool bitsPurged = false;
    GeomMatrix toBitsMatrix;
    SRECT bitsRect;
    std::vector<ClipEdge> scrollClipEdges;
    SPOINT bitsSize;
    SPOINT bitsCapacity;
    int32_t bitsFormat = 1;
    // Where the filter pass reports its spans (may be null).
    zvm::PlayerTelemetry* telemetry = nullptr;
    // Intermediate canvases made by the last full chain, for tests.
    int32_t lastIntermediateCount = 0;
};
