#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "core/SRECT.h"
#include "core/raster/GradRampHashTable.h"
#include "core/raster/RRaster.h"
#include "core/sdisplay/RenderState.h"

class CoreGlobals;
class CorePlayer;
class DisplayList;
class MemoryCanvas;
class RFill;
class SObject;

// The render update of one display list: each pass draws what changed since the last one into a
// memory canvas. Objects are walked bottom to top with their matrices, colour transforms and
// blend layers accumulated; clip layers bracket the siblings they clip and masks clip the object
// they mask.
class DisplayRenderer {
public:
    // Deeper trees (a hostile movie nesting clips in themselves) stop drawing there.
    static constexpr int32_t kMaxNesting = 256;
    static constexpr uint8_t kModeNormal = 1;

    // The player's telemetry of the regions its screen passes draw (UpdateScreen; drawing off the
    // screen reports none), installed by its script host: whether the player records regions now
    // (with the time an object's update begins), each object drawn with its device bounds
    // (unitsPerPixel units a pixel) under the metric of its kind, then the end of the pass with the
    // bytes of the screen's canvas. Null (a static's zero) until installed.
    struct RegionHooks {
        bool (*recording)(const CorePlayer* player, uint64_t* now);
        void (*drawn)(const CorePlayer* player, const char* metric, SObject* object, const SRECT& bounds,
                      int32_t unitsPerPixel, uint64_t start);
        void (*passDone)(const CorePlayer* player, uint64_t canvasBytes);
    };
    static inline RegionHooks s_regions;
    static constexpr const char* kObjectRegion = ".rend.update.object";
    static constexpr const char* kTextRegion = ".rend.update.object.text";
    static constexpr const char* kScale9Region = ".rend.update.object.scale9";
    static constexpr const char* kClipBracketRegion = ".rend.update.object.clipbracket";
    static constexpr const char* kSurfaceRegion = ".rend.update.surface";
    static constexpr const char* kCachedSurfaceRegion = ".rend.update.cached.surface";
    // The player whose regions this pass records, with the time an update begins; null when the
    // pass is not a screen pass or the player records none.
    const CorePlayer* RecordingRegions(uint64_t* start) const;

    explicit DisplayRenderer(DisplayList* display, CoreGlobals* globals = nullptr);
    DisplayRenderer(const DisplayRenderer&) = delete;
    DisplayRenderer& operator=(const DisplayRenderer&) = delete;

    // One pass: device bounds brought up to date (moved objects dirty where they were and where
    // they are), then the dirty region (all of it for a new canvas or background) redrawn over
    // the background colour (0xRRGGBB). False when nothing was dirty; drawn (when given) gets
    // the pixel rectangle drawn.
    bool UpdateScreen(MemoryCanvas* canvas, uint32_t backgroundRgb, SRECT* drawn = nullptr);
    // The stage is drawn over transparent pixels instead of its colour, for a compositor that
    // shows layers beneath it (a change redraws the whole stage).
    void SetTransparentBackground(bool transparent) { m_transparentBackground = transparent; }
    // Whether a screen pass runs on this thread now (its rasterizer may still read what objects
    // handed it).
    static bool PassRunning() { return t_passes > 0; }

    // The steps of a pass, for callers that drive a rasterizer themselves.
    void Render(SObject* object, RRaster* raster, const RenderState& parentState, RFill* clip, int32_t nesting);
    void UpdateObject(SObject* object, RRaster* raster, RenderState* state, RFill* clip, int32_t nesting);
    // Adds the clip layer's clip and draws the siblings it clips; the next sibling the parent's
    // loop visits, or null when the loop ends.
    SObject* RenderClipBracket(SObject* clipLayer, RRaster* raster, const RenderState& parentState,
                               RFill* enclosingClip, int32_t nesting);
    // Adds the clip edges of mask's whole subtree (in state's space when given, else where the
    // mask stands on the stage) as a clip nested in *clip, which becomes the mask's clip fill;
    // the number of objects whose edges were added.
    int32_t ApplyMask(SObject* mask, RRaster* raster, RFill** clip, const RenderState* state);

    // A video object's step: places the decoder's overlay (cut to a rectangular clip) and punches
    // a hole for it; true when the video needs no edges of its own. drawFrame false: the object is
    // fully transparent.
    bool RenderVideo(SObject* object, RRaster* raster, RenderState* state, RFill* clip, bool drawFrame);
    // A decoded frame as a bitmap-filled rectangle over the video's bounds; a frame without pixels
    // of its own reads the source's.
    void DrawVideoFrame(SObject* object, RRaster* raster, RenderState* state, RFill* clip, class SBitmap* frame,
                        bool smoothed, class VideoSource* source);
    // Adds the character bounds (twips) through the state as an erase fill over what lies below.
    void PunchVideoHole(SObject* object, RRaster* raster, RenderState* state, RFill* clip, const SRECT& rect);
    // An edit text's step: its field drawn by the platform's device into pixels, placed as a
    // bitmap-filled rectangle over the field's bounds; true when edges were added.
    bool RenderEditText(SObject* object, RRaster* raster, RenderState* state, RFill* clip);
    // The clip an edit text's children (its inline images) draw in: its text area, nested in clip.
    RFill* FieldImagesClip(SObject* object, RRaster* raster, const RenderState& state, RFill* clip);
    // Adds a clip of rect (twips) through matrix nested in enclosing (none: the outermost) and
    // returns its fill; the fill and edges are kept in *fill and *edges (the previous edges freed)
    // and must live until the raster has drawn.
    RFill* AddRectClip(const GeomMatrix& matrix, const SRECT& rect, RRaster* raster, RFill* enclosing,
                       std::unique_ptr<RFill>* fill, struct REdge** edges);
    // True, with the clip's pixel rectangle (device units when scaleDown is false), when every
    // level of the clip chain is an axis-aligned rectangle.
    bool GetRectangularClip(const RFill* clip, SRECT* out, bool scaleDown) const;

    // Recomputes the device bounds of the subtree (twips through matrix), dirtying what changed.
    // parentSlices: the scale-9 slices of the parent, which its shape children draw through.
    void UpdateDeviceBounds(SObject* object, const GeomMatrix& parentMatrix, int32_t nesting,
                            const std::optional<Scale9Slices>& parentSlices = std::nullopt);
    // Dirties rect (supersampled device units) where object draws: in the cached surface it draws
    // into, else on this renderer's display list.
    void InvalidateInTarget(SObject* object, const SRECT& rect);

    RRaster& Raster() { return m_raster; }
    DisplayList* Display() const { return m_display; }
    // The size in pixels of the canvas of the last (or current) pass.
    int32_t CanvasWidth() const { return m_canvasWidth; }
    int32_t CanvasHeight() const { return m_canvasHeight; }
    // The canvas size for passes a caller drives over a canvas of its own (Render, UpdateObject).
    void SetCanvasSize(int32_t width, int32_t height) {
        m_canvasWidth = width;
        m_canvasHeight = height;
    }
    // The gradient ramps this renderer's fills share (its rasterizer's gradRamps).
    const GradRampHashTable& GradRamps() const { return *m_gradRamps; }
    // What the last pass drew: objects whose edges went to the rasterizer.
    int32_t ObjectsDrawn() const { return m_objectsDrawn; }
    // Bitmap display objects the last pass put on the canvas without the rasterizer.
    int32_t BitmapsBlitted() const { return m_bitmapsBlitted; }
    // Whether unscaled bitmaps at whole pixels skip the rasterizer (on by default; tests compare).
    void SetBitmapFastPath(bool on) { m_bitmapFastPath = on; }
    bool BitmapFastPath() const { return m_bitmapFastPath; }
    // Whether a pass met a tree deeper than kMaxNesting.
    bool NestingRefused() const { return m_nestingRefused; }

private:
    static inline thread_local int32_t t_passes = 0;
    bool TooDeep(int32_t nesting);
    // The player stops drawing: the update in progress returns.
    bool StopRequested() const;
    // A pass drawing one subtree only, and the object outside it.
    bool OutsideRenderOnlySubtree(const SObject* object) const;
    void BuildPaint(RFill* fills, RRaster* raster);

    DisplayList* m_display;
    // The device rectangles of this pass's clip fills that are axis-aligned rectangles.
    std::map<const RFill*, SRECT> m_rectangularClips;
    RRaster m_raster;
    // Held by every object whose fills it built too: a fill gives its ramp back when it goes,
    // which may be after the renderer.
    std::shared_ptr<GradRampHashTable> m_gradRamps = std::make_shared<GradRampHashTable>();
    MemoryCanvas* m_canvas = nullptr;
    int32_t m_canvasWidth = 0;
    int32_t m_canvasHeight = 0;
    uint32_t m_background = 0xFFFFFFFFu;
    bool m_transparentBackground = false;
    bool m_drawnTransparent = false;
    int32_t m_objectsDrawn = 0;
    // Inside UpdateScreen's drawing: only the screen's passes report regions.
    bool m_screenPass = false;
    int32_t m_bitmapsBlitted = 0;
    bool m_bitmapFastPath = true;
    bool m_nestingRefused = false;
};
