#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/GeomMatrix.h"
#include "core/sdisplay/EditTextAdvancedGlyphs.h"
#include "core/sdisplay/Scale9Slices.h"
#include "core/sobject/ColorTransform.h"
#include "core/sobject/SObject.h"

class GradRampHashTable;
class RFill;
class RRaster;
struct REdge;
struct SCharacter;
struct RenderState;

// What an object's edges are built for: painting, a clip (every fill becomes one clip fill) or a
// hit test (one fill whose winding tells inside from outside).
enum class EdgeMode : uint8_t { kDraw = 0, kClip = 1, kHitTest = 2 };

// The fills of an object's two edge lists and what they were built for: m_edges with m_fills for
// drawing, m_edges2 for clips and hit tests. The edges belong to the object; the fills live here.
class ObjectEdges : public SObjectRenderData {
public:
    struct Set {
        std::vector<std::unique_ptr<RFill>> fills;
        GeomMatrix matrix;
        ColorTransform cxform;
        int32_t aa = 0;
        const SCharacter* character = nullptr;
        int32_t ratio = 0;        // a morph shape's
        RFill* shared = nullptr;  // the outline's fill when it is not its own
        std::optional<Scale9Slices> scale9;
        bool valid = false;
    };
    ~ObjectEdges() override;

    // The ramp table the draw fills took their ramps from, kept until they have given them back
    // (declared first, so it goes after the fills).
    std::shared_ptr<GradRampHashTable> gradRamps;
    Set draw;
    Set outline;  // clip and hit-test edges
    EdgeMode outlineMode = EdgeMode::kClip;
    RFill* outlineFill = nullptr;  // the outline edges' fill: the set's own, or a mask's
    // The clip fill of the object as a mask or clip layer, shared by its subtree's outlines.
    std::unique_ptr<RFill> maskFill;
    // A video object's hole (an erase fill where its overlay shows through).
    REdge* holeEdges = nullptr;
    std::unique_ptr<RFill> holeFill;
    // A video object's decoded frame.
    REdge* frameEdges = nullptr;
    std::unique_ptr<RFill> frameFill;
    // An edit text's field drawn by the device: its pixels (declared first, so they go after the
    // fill that reads them), the rectangle over them and its bitmap fill.
    std::unique_ptr<class SBitmap> textPixels;
    std::unique_ptr<class EditTextPixelCache> textPixelsEntry;  // what the player's cache counts of them
    REdge* textEdges = nullptr;
    std::unique_ptr<RFill> textFill;
    // An edit text drawn by the rasterizer: the fills of its frame (textEdges), the text area's
    // clip and its glyphs of embedded fonts, each in drawing order.
    std::vector<std::unique_ptr<RFill>> textFills;
    REdge* textClipEdges = nullptr;
    std::unique_ptr<RFill> textClipFill;
    // The stage root's: what the advanced anti-aliased glyphs of its display list share.
    std::shared_ptr<AdvancedGlyphCaches> stageGlyphCaches;
    // The renderer and fonts of advanced anti-aliased glyphs (declared first: they outlive the fills).
    FieldAdvancedGlyphs advancedGlyphs;
    REdge* glyphEdges = nullptr;
    std::vector<std::unique_ptr<RFill>> glyphFills;
    // An edit text's inline images: the text area's clip over its children.
    REdge* imageClipEdges = nullptr;
    std::unique_ptr<RFill> imageClipFill;

    static ObjectEdges* Of(SObject* object);
};

// Builds the object's edges for the state (its matrix: twips to supersampled device units) unless
// those built last time are for the same matrix, colour transform, factor and mode. Draw edges go to
// object->m_edges with object->m_fills, clip and hit-test edges to object->m_edges2 with the
// outline set's one fill. Shapes, buttons (their up state; the hit state for hit tests) and
// drawings (the drawing's command list) have edges; false when the object has none.
// Outline edges take shared as their fill when it is given.
bool BuildEdges(SObject* object, const RenderState& state, EdgeMode mode, int32_t aa, RFill* shared = nullptr);

// The bounds (twips) of everything the object's drawing commands fill and stroke, the strokes with
// their joints and caps as drawn.
SRECT ExactDrawingStrokeBounds(const SObject* object, const class DrawingCommandList& list);

// Makes fill paint the bitmap placed by style (bitmap pixels to twips) through m (twips to
// supersampled device units): its inverse maps device pixels to bitmap pixels in 16.16. False
// when the bitmap has no pixels or the mapping is degenerate.
bool SetBitmapFill(RFill* fill, class SBitmap* bitmap, const GeomMatrix& style, const GeomMatrix& m, int32_t aa,
                   bool clipped, bool smoothed, const ColorTransform& cx);

// A point with REdge::kFineBits bits below the sample grid.
struct FinePoint {
    double x = 0, y = 0;
};
// Points of an object's space through its device matrix (or its scale-9 slices, the matrix then
// unused), unrounded, in units REdge::kFineBits bits below the sample grid.
class FineMapping {
public:
    explicit FineMapping(const GeomMatrix& m, const Scale9Slices* slices = nullptr);
    // first, then m, composed unrounded.
    FineMapping(const GeomMatrix& first, const GeomMatrix& m);
    FinePoint Map(int32_t x, int32_t y) const;
    // A line's width, as GeomMatrix::TransformLength takes it (through the slices, as their
    // corner cells draw it).
    double Width(int32_t length) const;
    // The vector (length, length) through the linear part.
    FinePoint Vector(int32_t length) const;
    bool Sliced() const { return m_slices != nullptr; }
    // Whether a box of the object's space lies within a quarter of the fine range: strokes around
    // its points with the reach given (fine units) then stay within half of it.
    bool Holds(const SRECT& r, double reach) const;
    // The curve in fine units; false when a point lies too far out for them (the edge then takes
    // whole samples). Clamped, such a point is held at the range's end instead.
    static bool Curve(const FinePoint& from, const FinePoint& control, const FinePoint& to, bool curved,
                      struct QuadCurve* out, bool clamped = false);

private:
    static constexpr double kScale = 256.0;    // 1 << REdge::kFineBits
    static constexpr double kLimit = 1 << 29;  // room for the differences the edges step by
    double m_a, m_b, m_c, m_d, m_tx, m_ty;
    const Scale9Slices* m_slices;
};

// The rectangle's four sides through the matrix as line edges with the fill on their first side,
// the last side first in the list (the caller owns them).
REdge* RectangleEdges(const GeomMatrix& matrix, const SRECT& rect, RFill* fill);
// The sides of a closed polygon (device points in order) as winding edges filled with fill.
REdge* PolygonEdges(const SPOINT* points, int32_t count, RFill* fill);
// A shape edge read from pen on, mapped through the matrix as a curve (a line when straight);
// *to is where it ends.
void MapShapeEdge(const GeomMatrix& m, const SPOINT& pen, const struct SShapeEdge& edge, struct QuadCurve* q,
                  SPOINT* to);

// Moves a matrix's translation to whole pixels: always (mode 1), or when it neither scales nor
// rotates (mode 2); other modes leave it.
void SnapToPixels(GeomMatrix* m, uint8_t mode, int32_t aa);

// The one fill of the object's outline edges (null before they are built).
RFill* OutlineFill(SObject* object);

// The object's own content bounds in its own space (twips): shape and stroke bounds, the states
// of a button, a drawing's bounds; empty when it has no content of its own.
SRECT OwnContentBounds(const SObject* object, bool forHitTest);

// Calls visit for each shape record of the button in the states (kButtonState* bits), with the
// record's matrix and colour transform; false when the records are malformed.
bool ForEachButtonRecord(const SCharacter* button, uint8_t states,
                         const std::function<void(const SCharacter*, const GeomMatrix&, const ColorTransform&)>& visit);

// The record-state bit (kButtonState*) of the state a button drawn from its records shows: up,
// over, or down; pressed with the pointer outside it shows its over state.
uint8_t ShownButtonRecords(const SObject* button);

// A button record as its tag gives it: depth, colour transform, and the filter list's bytes
// (count byte first, inside the button's data; null without a list) and blend mode (0: none).
struct ButtonRecordFields {
    int32_t depth = 0;
    ColorTransformRecord cxform;
    const uint8_t* filterList = nullptr;
    int32_t filterListLength = 0;
    uint8_t blendMode = 0;
    // Whether drawing the record needs more than its shape's edges (filters or a blend mode).
    bool HasEffects() const;
};
bool ForEachButtonRecordWithFields(
    const SCharacter* button, uint8_t states,
    const std::function<void(const SCharacter*, const GeomMatrix&, const ButtonRecordFields&)>& visit);

// into grows to hold r (an empty r adds nothing).
void UnionRect(SRECT* into, const SRECT& r);
