#pragma once

#include <cstdint>

#include "core/SRECT.h"
#include "core/raster/RPixel.h"
#include "core/sobject/BlendLayerStack.h"

class RRaster;
class RFill;

// Paints pixels [x0, x1) of the rasterizer's current row with the fill alone.
using RDrawRun = void (*)(RFill* fill, int32_t x0, int32_t x1, bool opaque);
// Composes the fill over a span buffer holding pixels [x0, x1).
using RCompositeSpan = void (*)(RFill* fill, int32_t x0, int32_t x1, RPixel* span);
// The fill's colour at pixel x of the current row, into color.
using RPixelColor = void (*)(RFill* fill, int32_t x);

// The paint on one side of an edge. Producers own their fills and keep them alive from
// RRaster::AddEdges until the flush that follows.
class RFill {
public:
    enum Type : uint8_t {
        kSolid = 0,
        kBitmap = 1,
        kGradient = 2,
        kGlyphLcd = 3,
        kGlyphGray = 4,
        kClip = 5,
        kPerspectiveBitmap = 6,
        kShader = 7,
        kErase = 8,
    };
    // Normal blending of an opaque fill: nothing below it shows.
    static constexpr uint8_t kBlendOpaque = 0;
    static constexpr uint8_t kBlendNormal = 1;
    static constexpr uint8_t kFlagBuilt = 0x80;
    // No scan position: the colour lanes must be computed.
    static constexpr uint32_t kNoColorKey = 0x80008000u;
    // Ends a clip chain.
    static RFill* ClipChainEnd() { return reinterpret_cast<RFill*>(uintptr_t{1}); }
    static bool IsChainFill(const RFill* f) { return f != nullptr && f != ClipChainEnd(); }

    RFill();
    virtual ~RFill();
    RFill(const RFill&) = delete;
    RFill& operator=(const RFill&) = delete;

    // The fill raster must paint with: this one for an owner's rasterizer, the thread's copy for
    // a child, made on first use in the child's arena.
    virtual RFill* GetThreadFill(RRaster* raster);

    void SetType(uint8_t newType);
    // Bytes in, premultiplied lanes out; a constructed fill is solid.
    void SetColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
    // A gradient fill of the kind (linear, radial, focal) and mode (spread, interpolation); its
    // inverse matrix is set on the data afterwards.
    // A bitmap fill, clipped (edge pixels extended) or repeated, smoothed when the rasterizer
    // allows it; its inverse matrix is set on the data afterwards.
    // transform (or null) colours its pixels.
    struct BitmapFillData* SetBitmap(class SBitmap* bitmap, bool clipped, bool smoothed,
                                     const struct ColorTransform* transform = nullptr);
    // A bitmap fill of a video bitmap (format 6, no pixels of its own): the source its pictures
    // come from, not owned; nothing for other fills.
    void SetVideoSource(class VideoSource* source);
    // A perspective bitmap fill: matrix (rows of three) maps device pixels plus the data's offsets
    // to homogeneous bitmap coordinates normalised to 65536; the bitmap repeats, or keeps its edge
    // pixels beyond its sides when clipped.
    struct PerspectiveBitmapFillData* SetPerspectiveBitmap(class SBitmap* bitmap, const float matrix[9], bool clipped,
                                                           bool smoothed,
                                                           const struct ColorTransform* transform = nullptr);
    // transform (or null) colours its stops.
    struct GradientFillData* SetGradient(const struct GradientRecord& record, uint32_t kind, uint8_t mode,
                                         int16_t focal, const struct ColorTransform* transform = nullptr);
    // A shader fill painted by the instance (prepared here for fill painting; not owned: the
    // build takes it back when the fill's built state goes, so set it again before each build).
    // The data's device-to-shader matrix is set afterwards.
    struct ShaderFillData* SetShader(class ShaderInterpreter* instance,
                                     const struct ColorTransform* transform = nullptr);
    // The glyph list of a glyph fill (SetType(kGlyphLcd) or SetType(kGlyphGray) makes it), or null.
    class GlyphFillData* GlyphList() const;
    // Chooses the paint routines for the rasterizer and marks the fill built.
    void BuildPaint(RRaster* raster);
    // Undoes BuildPaint, so the fill can be built for another rasterizer.
    void FreeCache();
    // Frees the type data and the bounds record (its built state must have been freed first).
    void DeleteTypeData();
    // The bounds record, two rectangles the edge builders keep for the edges using the fill: made
    // empty on first ask, owned by the fill (its thread copies share it).
    SRECT* GetBounds();
    bool IsBuilt() const { return (flags & kFlagBuilt) != 0; }
    // No output below it: opaque normal blending, unclipped, no blend layers.
    bool IsOccluder() const { return blendMode == kBlendOpaque && clipLink == nullptr && blendLayers == nullptr; }
    // Empties every per-thread copy slot.
    void ClearThreadCopies();

    uint32_t colorKey = 0;
    uint32_t depthKey = 0;
    RPixel color;
    RRaster* raster = nullptr;
    RFill* nextActive = nullptr;
    RFill* prevActive = nullptr;
    RFill* reinsertHint = nullptr;
    // The coverage-cell scan's sum of count changes, 0 between its checks.
    int32_t countChange = 0;
    // Rules of the paint's edges using the fill: kToggledByEdges, kWoundByEdges.
    uint8_t edgeRules = 0;
    static constexpr uint8_t kToggledByEdges = 1;
    static constexpr uint8_t kWoundByEdges = 2;
    RFill* next = nullptr;
    RFill* clipLink = nullptr;
    uint8_t blendMode = kBlendOpaque;
    int8_t onCount = 0;
    uint8_t type = kSolid;
    uint8_t flags = 0;
    void* layerShader = nullptr;
    RDrawRun drawRun = nullptr;
    RCompositeSpan compositeSpan = nullptr;
    RPixelColor pixelColor = nullptr;
    SRECT* bounds = nullptr;  // two rectangles, or none yet
    // Owned by an owner's fill; a thread copy's lives in the child's arena.
    BlendLayerStack* blendLayers = nullptr;
    RFill** threadCopies = nullptr;
    int32_t threadCopyCount = 0;
    uint8_t erasedType = kSolid;
    void* typeData = nullptr;

protected:
    struct CopyTag {};
    explicit RFill(CopyTag) {}

private:
    // BuildPaint's steps, one a fill type: each chooses the type's routines and blend mode (or
    // falls back to a plainer type and builds that).
    void BuildSolidPaint();
    void BuildErasePaint();
    void BuildGradientPaint(RRaster* target);
    void BuildBitmapPaint(RRaster* target);
    // Locks and holds the pixels a bitmap fill samples while rows are painted; false when the
    // bitmap has none to show.
    bool HoldBitmapPixels(struct BitmapFillData* data);
    void BuildPerspectiveBitmapPaint(RRaster* target);
    void BuildGlyphPaint();
    void BuildShaderPaint(RRaster* target);
    // The type's data; null once a fill without it has been built as an erase paint instead.
    template <class Data>
    Data* DataOrErasePaint(RRaster* target);
};

// A child rasterizer's copy of a fill, living in its arena until the next trim.
class RFillThreadCopy final : public RFill {
public:
    explicit RFillThreadCopy(int32_t generation) : RFill(CopyTag{}), m_generation(generation) {}
    // Copies are never destroyed one by one: their memory goes with the arena.
    ~RFillThreadCopy() override;
    RFill* GetThreadFill(RRaster* raster) override;
    int32_t generation() const { return m_generation; }

private:
    int32_t m_generation = 0;
};

// The paint-thread slot count: min(physical cores, 15).
int32_t RasterThreadSlotCount();
void SetRasterThreadSlotCount(int32_t count);
