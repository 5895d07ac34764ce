#pragma once

#include <cstdint>
#include <functional>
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
    static constexpr uint32_t kReasonOpaqueBackground = 0x4;
    static constexpr uint32_t kReasonScrollRect = 0x8;
    static constexpr uint32_t kReasonFilters = 0x10;
    static constexpr uint32_t kReason3D = 0x20;

    // The filters of every filter in list order over bits into filtBits, through intermediate
    // canvases; then colourTransform over filtBits unless the target draws to hardware. With
    // filtWindow set, filtBits holds only that part of the filtered result.
    void RunFilterChain(const ColorTransform* colourTransform, bool targetHasHardware, const FilterScale& scale);
    // Re-filters only the dirty rectangles (raster units) of a single filter.
    void RunSingleFilterOnDirtyRects(const ColorTransform* colourTransform, bool targetHasHardware,
                                     const FilterScale& scale);
    // The pixels of bits in use (bitsSize; the whole canvas before a size was set): a reused
    // buffer may be larger.
    SRECT BitsBounds() const;
    // Whether filtBits may hold a window of the filtered result alone (filtWindow) with the same
    // pixels there: always for content of version 10 and later; before, only when the last
    // filter reaches beyond its source (an inner shadow of older content places a clipped output
    // from the unclipped corner).
    bool CanWindowFilteredBits(const FilterScale& scale) const;
    // Usage bits of the canvases made for bits and filtBits: 0x100 lets a view without a GPU
    // compositor make a plain memory canvas, 0x4000 marks pixels that live in a hardware surface.
    static constexpr uint32_t kUsagePlainMemory = 0x100;
    static constexpr uint32_t kUsageHardwarePixels = 0x4000;
    struct CanvasUsages {
        uint32_t bits;
        uint32_t filtBits;
    };
    // The usages for an object masked through its surface or in 3D, drawn into a target with a
    // hardware surface, with filters.
    static CanvasUsages ChooseUsages(bool maskedOrThreeD, bool targetHasHardware, bool hasFilters);

    // The format new bits get: premultiplied (1) when anything can be transparent (filters, no
    // opaque background, a turned or skewed matrix, pixels that always carry alpha), else opaque (0).
    int32_t WantedBitsFormat(bool rotated) const;
    // Whether bits (filtBits) must be made anew to fit bitsSize (filtBitsSize). A buffer is kept
    // while large enough and at least three quarters of it is used; a smaller need sets the
    // capacity to 0 so that the new buffer has exactly the size needed. filtBits always has
    // exactly its size and format 1.
    bool BitsNeedRealloc(bool rotated);
    bool FiltBitsNeedRealloc();
    // Makes the wanted buffers fit their sizes (bits at bitsCapacity grown to bitsSize, filtBits
    // at exactly filtBitsSize); false when one cannot be made ("FAILED to create surface bits" or
    // "... filt bits" in the trace; a failure of bits also sets bitsFailed: no more attempts). New
    // bits leave the whole surface to draw again (newBits), new filtBits set filtersDirty.
    bool AllocateBitmaps(bool rotated, bool wantBits, bool wantFiltBits, uint32_t bitsUsage, uint32_t filtBitsUsage);
    // Frees the buffers that no longer fit (the format recomputed), so that the next update makes
    // new ones; whether one was freed.
    bool DropUnneededBits(bool rotated);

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
    // Pixels bits must hold and the size to make them with (-1: before the first layout; a
    // capacity of 0 asks for exactly the size); likewise for filtBits.
    SPOINT bitsSize{-1, -1};
    SPOINT bitsCapacity{-1, -1};
    SPOINT filtBitsSize{0, 0};
    SPOINT filtBitsCapacity{-1, -1};
    // The format of new bits (2: not chosen yet).
    int32_t bitsFormat = 2;
    // Pixels always carry alpha (the player renders in mode 2).
    bool alwaysAlpha = false;
    // Making bits failed once: no more attempts.
    bool bitsFailed = false;
    // The last AllocateBitmaps made new bits: all of them are to be drawn.
    bool newBits = false;
    // The usages the current canvases were made with.
    uint32_t bitsUsage = 0;
    uint32_t filtBitsUsage = 0;
    // Makes the canvases (the display list's view); PixelCanvas::Create when empty.
    std::function<std::unique_ptr<PixelCanvas>(int32_t width, int32_t height, int32_t format, uint32_t usage)>
        makeCanvas;
    // Where the filter pass reports its spans (may be null).
    zvm::PlayerTelemetry* telemetry = nullptr;
    // Intermediate canvases made by the last full chain and the pixels of the largest, for tests.
    int32_t lastIntermediateCount = 0;
    int64_t lastIntermediatePixels = 0;
};
