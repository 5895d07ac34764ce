#pragma once

#include <cstdint>
#include <memory>

#include "core/SRECT.h"
#include "core/mcbmpcache/CachedDisplaySurfaceHooks.h"
#include "core/mcbmpcache/RenderSurface.h"
#include "core/mcbmpcache/SurfaceCacheEntry.h"
#include "core/raster/HardwareSurface.h"
#include "core/sdisplay/CachedSurfaceRecord.h"
#include "core/sobject/SBitmap.h"
#include "platform/generic/render3d/PerspectiveRenderer.h"

class CorePlayer;
class RFill;
struct PlaceObject;
struct ProjectionRecord;
struct Transform3DRecord;
struct REdge;

// Whether a mask cannot act through its pixels on an object drawn into raster under clip: the
// clip chain holds the mask's own clip layer, or the mask or an object below it already has edges
// in the raster (it is being drawn in this pass).
bool MaskConflictsWithRaster(const SObject* mask, const RFill* clip, const RRaster& raster);

// A display object drawn through its own pixels: the subtree is drawn into bits, the filters run
// over them into filtBits, and the result goes to the target as one bitmap-filled rectangle in the
// object's place among its siblings. The pixels are redrawn only when the subtree or its place
// change, and filtered again only when they, the filters or the colour transform change.
class CachedDisplaySurface : public CachedSurfaceRecord {
public:
    // The object's record, made (and the object dirtied) when it has none.
    static CachedDisplaySurface* Attach(SObject* object);
    // Drops the object's record: it draws the usual way again.
    static void Detach(SObject* object);
    // Makes placements with a filter list or a cache-as-bitmap flag give their objects these
    // settings (DisplayList::s_hooks.placementSurface), as they do from the start in any program that
    // links cached surfaces; Uninstall forgets them again.
    static void InstallPlacementSettings();
    static void UninstallPlacementSettings();
    // A placement's settings: its filters (when it has a list) and its cache flag (when it has
    // one). A surface is made only to set a reason; equal filters leave the pixels as they are.
    static void ApplyPlacement(SObject* object, const PlaceObject& placement);
    // The reasons that make an object draw through its surface, and those of them that give it
    // pixels of its own (an opaque background or a scroll rectangle alone draw the object directly).
    static constexpr uint32_t kActiveReasons = 0x3E;
    static constexpr uint32_t kPixelReasons =
        RenderSurface::kReasonCacheAsBitmap | RenderSurface::kReasonFilters | RenderSurface::kReason3D;

    ~CachedDisplaySurface() override;

    // A surface with this one's filters and reasons and no pixels: the object drawn elsewhere
    // than on the stage (into bitmap data) keeps its filters without disturbing what this one
    // holds for the stage.
    std::unique_ptr<CachedDisplaySurface> CopySettings() const;

    // Takes a copy of the filters (cacheAsBitmap alone: an empty list) and dirties the object.
    void SetFilters(SObject* object, const FilterList& filters);
    void SetCacheAsBitmap(SObject* object, bool on);
    // An opaque background of the colour (0xRRGGBB) under the subtree's box, or none.
    void SetOpaqueBackground(SObject* object, bool on, uint32_t rgb);
    // The background's colour (0xFFRRGGBB) while it has one.
    uint32_t OpaqueColor() const { return m_opaqueColor; }
    // A scroll rectangle (twips in the object's space: position and size), or none: the content
    // shows moved by minus the position, cut to the rectangle's size at the object's origin.
    void SetScrollRect(SObject* object, bool on, int32_t x, int32_t y, int32_t width, int32_t height);

    bool ActiveForDrawing() const override { return (m_surface.reasons & kPixelReasons) != 0; }
    bool ProjectsPixels() const override;
    // Filters or a blend mode act on the whole: 3D objects below are flattened into the pixels.
    bool HoldsProjectedChildren(const SObject* owner) const override;
    // Collects what changed inside the subtree: the next pass draws only those pixels again.
    void InvalidateRect(const SRECT& rect) override;
    // A 3D object's content is laid out flat a margin inside the target's top left corner,
    // wherever its parents would put it: only its projection decides where it shows.
    void PlaceContent(DisplayRenderer& renderer, SObject* object, const GeomMatrix& parentMatrix) override;
    void UpdateBounds(DisplayRenderer& renderer, SObject* object, const GeomMatrix& matrix, bool changed,
                      bool drawingChanged, bool changedBelow) override;
    bool Draw(DisplayRenderer& renderer, SObject* object, RRaster* raster, RenderState* state, RFill* clip,
              int32_t nesting) override;
    bool MaskedByPixels(const DisplayRenderer& renderer, SObject* object, SObject* mask, const RRaster& raster,
                        const RFill* clip) const override;
    bool DrawingOwnPixels() const override { return m_surface.inUpdate; }
    // The subtree is drawn in its own place, so the pixels stand on the target's pixel grid: the
    // offsets are the content's top left corner, whole pixels in raster units.
    bool GetSnapOffsets(SnapOffsets* out) const override;
    // Opaque flat pixels without filters are copied as they are; any others are put on the target
    // by their alpha or sampled through a projection.
    bool NeedsGreyGlyphs() const override;

    // The memory cache that counts (and may purge) the pixels (null: none).
    void SetPurgeableCache(PurgeableCache* cache);
    // Frees the filtered pixels (the composite drawn from them stays) or the drawn ones (drawn
    // again when the next pass needs them).
    void PurgePixels(bool filtered);
    const SurfaceCacheEntry& BitsEntry() const { return m_bitsEntry; }
    const SurfaceCacheEntry& FilteredBitsEntry() const { return m_filtBitsEntry; }

    // Adds cache reasons (RenderSurface::kReason*) and dirties the object.
    void AddReasons(SObject* object, uint32_t reasons);
    // Takes reasons away (the filters one too when there are no filters) and dirties the object.
    void ClearReasons(SObject* object, uint32_t reasons);

    const RenderSurface& Surface() const { return m_surface; }
    // Where the drawn pixels also go, on the GPU (CachedDisplaySurfaceHooks.h; no maker: no
    // copies). A copy covers the content's pixels from (0, 0) to the content's bottom right
    // corner, made again when that size changes; each redraw reaches it through the rasterizer's
    // flush to the hardware surface, the redrawn pixels cleared first.
    static inline CachedDisplaySurfaceHooks s_hooks;
    // The hardware copy of the drawn pixels (none before the first redraw with a maker).
    HardwareSurface* HardwareCopy() const { return m_hardwareCopy.get(); }
    // The object's 3D transform and its own perspective projection (ThreeDChain.h), when it has them.
    std::unique_ptr<Transform3DRecord> transform3D;
    std::unique_ptr<ProjectionRecord> projection;
    // Times the subtree was drawn into bits and filtered, for tests.
    int32_t Redraws() const { return m_redraws; }
    // Times a part of bits was drawn again, and the last such part (target pixels).
    int32_t PartialRedraws() const { return m_partialRedraws; }
    const SRECT& LastPartPixels() const { return m_lastPart; }
    // Times the result was put on the canvas as pixels instead of through the rasterizer.
    int32_t Blits() const { return m_blits; }
    // Times a scroll moved the drawn pixels instead of drawing them again.
    int32_t PixelScrolls() const { return m_pixelScrolls; }
    // Moves by whole pixels alone, shown with the pixels kept.
    int32_t PixelMoves() const { return m_pixelMoves; }
    // Times one filter ran again over a changed part of bits only.
    int32_t PartialRefilters() const { return m_partialRefilters; }
    // Times the filter pass ran over bits.
    int32_t Refilters() const { return m_refilters; }
    // The pixel rectangle of the unfiltered pixels and of the filtered ones on the target.
    const SRECT& ContentPixels() const { return m_content; }
    const SRECT& AreaPixels() const { return m_area; }
    // The part of the filtered area that can reach the target, the only one given pixels.
    const SRECT& ShownPixels() const { return m_shown; }

private:
    CachedDisplaySurface();
    // Whether only the subtree's placement moved since the last pass (the same matrix but for its
    // translation; the areas snapped now within a pixel of the kept ones moved by the translation
    // in whole pixels, by), with all the pixels there to show again; phaseChanged: the
    // translation was not whole pixels.
    bool MovedOnly(const SObject* object, const GeomMatrix& matrix, const SRECT& content, const SRECT& area,
                   const SRECT& shown, int32_t aa, SPOINT* by, bool* phaseChanged) const;
    // The composite's rectangle and fill put where the filtered area shows now.
    void MoveComposite(const SRECT& shown, int32_t aa);
    // The hardware copy for a redraw, made or made again at the content's size (none for a
    // partial redraw that finds none of that size).
    HardwareSurface* HardwareCopyFor(bool partial);
    // Draw without the 3D objects below that are projected onto the target on their own.
    bool DrawOwnPixels(DisplayRenderer& renderer, SObject* object, RRaster* raster, RenderState* state, RFill* clip,
                       int32_t nesting);
    // A surface kept only for its background or scroll rectangle, without pixels of its own:
    // the background under the object, and the object drawn the usual way inside the scroll
    // clip. False (nothing drawn here) without a scroll rectangle.
    bool DrawUncachedObject(DisplayRenderer& renderer, SObject* object, RRaster* raster, RenderState* state,
                            RFill* clip, int32_t nesting);
    PurgeableCache* AccountsFor(const DisplayRenderer& renderer) const;
    // The subtree drawn into bits: all of them, or only those of part (target pixels inside the
    // content) when given.
    bool Redraw(DisplayRenderer& renderer, SObject* object, RRaster* raster, const RenderState& state, int32_t nesting,
                const SRECT* part);
    // Whether the version of the object's content takes bitmaps of the surface's sizes.
    bool SizesAllowed(const SObject* object) const;
    // As the mask of another object: this surface's pixels (filtered when it has filters) brought up
    // to date without being shown; false when there are none.
    bool PrepareMaskPixels(DisplayRenderer& renderer, SObject* mask, RRaster* raster, int32_t nesting);
    // The filter pass with the colour transform and the composite's fill and edges; part: the only
    // pixels of bits (target pixels) that changed since the last pass, when that is known.
    bool Filter(DisplayRenderer& renderer, RRaster* raster, const ColorTransform& cxform, const SRECT* part = nullptr);
    void FreeComposite();
    // The result blended onto the raster's canvas one to one, inside its clip; false when the
    // canvas cannot be reached.
    bool BlitToTarget(RRaster* raster);
    // A 3D object's place on the target from its 3D chain, its old and new places dirtied when
    // they differ; the box it covers.
    void UpdateProjection(DisplayRenderer& renderer, SObject* object, const GeomMatrix& matrix, bool changed);
    // Where the 2.5D renderer says the projected pixels now reach: invalidated in the target of
    // the bounds step under way.
    static void ProjectedBoundsChanged(void* context, const SRECT& rect, int32_t scale);
    // The background as a solid rectangle under what the object draws next.
    void AddBackground(RRaster* raster, RenderState* state, RFill* clip);
    // The scroll rectangle in the object's content space (twips).
    SRECT ScrollBox() const;
    // A new scroll position that moves the drawn pixels by whole pixels: noted for the next pass
    // (false: the position needs a whole redraw).
    bool ScrollPixels(SObject* object, int32_t x, int32_t y);

    RenderSurface m_surface;
    SRECT m_content{0, 0, 0, 0};
    SRECT m_area{0, 0, 0, 0};
    SRECT m_shown{0, 0, 0, 0};
    bool m_stale = true;
    // What changed inside since the last pass (supersampled device units), and the pixels of bits
    // to draw again for it (empty: none).
    SRECT m_dirty;
    SRECT m_part;
    SRECT m_lastPart;
    int32_t m_redraws = 0;
    int32_t m_partialRedraws = 0;
    int32_t m_refilters = 0;
    int32_t m_pixelScrolls = 0;
    int32_t m_blits = 0;
    int32_t m_partialRefilters = 0;
    // The pass moved bits by a scroll: the filtered pixels are redone whole.
    bool m_scrolledBits = false;
    // The matrix and renderer of the last bounds step (pixels of two surfaces meet only when the
    // same renderer placed them).
    GeomMatrix m_lastMatrix;
    const DisplayRenderer* m_boundsRenderer = nullptr;
    // As a mask: counts the times its pixels changed. As a masked object: the mask surface and
    // count its bits were last multiplied by.
    int32_t m_maskSerial = 0;
    const CachedDisplaySurface* m_maskSeen = nullptr;
    int32_t m_maskSeenSerial = -1;
    // Whole pixels the next pass moves bits by.
    SPOINT m_pendingScroll{0, 0};
    int32_t m_pixelMoves = 0;
    // The pixels shown were drawn at another subpixel phase than the object now has (a move by
    // part of a pixel kept them): the next change inside draws them all again.
    bool m_phaseShifted = false;
    // A 3D object: its shown pixels projected and clipped by the 2.5D renderer, and the box they
    // cover on the target (pixels), while they can be seen.
    bool m_projected = false;
    static constexpr int32_t kProjectedBorder = 1;
    int32_t m_compositeBorder = 0;
    PerspectiveRenderer m_projector;
    SRECT m_projectedPixels;
    // The bounds step that hears of the projected pixels' new place.
    DisplayRenderer* m_boundsTarget = nullptr;
    SObject* m_boundsObject = nullptr;
    ColorTransform m_cxform;
    SBitmap m_composite;
    REdge* m_edges = nullptr;
    std::unique_ptr<RFill> m_fill;
    uint32_t m_opaqueColor = 0xFFFFFFFFu;
    REdge* m_backgroundEdges = nullptr;
    std::unique_ptr<RFill> m_backgroundFill;
    // The background under a turned matrix: the object's own box (twips) through the matrix.
    bool m_backgroundTurned = false;
    SRECT m_backgroundBox;
    // The scroll clip of the last pass drawn directly, kept until the rasterizer has drawn it.
    REdge* m_scrollClipEdges = nullptr;
    std::unique_ptr<RFill> m_scrollClipFill;
    PurgeableCache* m_cache = nullptr;
    SurfaceCacheEntry m_bitsEntry;
    SurfaceCacheEntry m_filtBitsEntry;
    std::unique_ptr<HardwareSurface> m_hardwareCopy;
    SPOINT m_hardwareCopySize{0, 0};
};
