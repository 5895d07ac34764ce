// The glyph scaler: glyphs of one font as device-space outlines (16.16 command words) under a 2x3
// transform. The TrueType back end loads glyf outlines; the sink writes commands into the caller's
// buffer in the chosen outline mode.
#pragma once

#include "modules/text/SkelvCffHinting.h"
#include "modules/text/SkelvPathSink.h"
#include "modules/text/SkelvRasterizer.h"
#include "modules/text/SkelvTTEngineRecords.h"

struct SkelvFont;
struct SkelvCffFont;

// The glyph scaler's TrueType state.
// The CVT program's result at one scale (storage, CVT, both graphics-state blocks, twilight
// points), restored instead of running the program again.
struct SkelvTTSnapshot {
    int32_t* words;
    uint64_t bytes;
    int32_t stale;     // the program has not run at this scale since the size was set up
    int32_t possible;  // the programs that made it succeeded
};

// The glyph scaler's TrueType state.
struct SkelvTTState {
    SkelvTTEngineInput input;
    SkelvTTEngineOutput output;
    void* engine;             // the engine's state block
    uint64_t glyphBytes;      // size of the per-glyph area as allocated
    uint32_t loadFlags;       // density limit and test, hinting asked
    uint32_t runFlags;        // what the engine reports of the current glyph; 0x400 hinting off at this size
    int32_t supersampled;     // the engine transform is the doubled one
    int32_t retryFactor;      // what a supersampling retry multiplies the transform by
    int32_t hasInstructions;  // the glyph or one of its components ran instructions
    int32_t transformDue;     // the engine needs its transform set before the next glyph
    uint16_t maxp[14];        // numGlyphs, maxPoints, maxContours, ... maxComponentDepth
    int32_t stemWidth;
    int32_t sizeStale;
    int32_t lastLinear[4];
    int32_t lastOversampling;
    int32_t aaMode, xFactor, yFactor;
    int32_t monoThreshold;
    int32_t darkenOn;                                 // render flag bit 1 as last seen
    int32_t darkenX, darkenYHinted, darkenYUnhinted;  // working amounts, 16.16 pixels
    int32_t savedX, savedYHinted, savedYUnhinted;
    int32_t emboldenActive;
    SkelvTTSnapshot snapshots[2];  // normal scale, doubled scale
    // Derived by the engine from the per-glyph area: points (26.6), on-curve flags, contour ends,
    // the loader's element pool.
    int32_t* x;
    int32_t* y;
    uint8_t* onCurve;
    int32_t* contourEnd;
    uint32_t pointCapacity;
    uint32_t contourCapacity;
    struct SkelvTTElement* elements;
    uint32_t elementCount;
    // What glyphs wrote of the per-glyph area since it was last cleared: the points (of every
    // per-point array) and contour ends below these counts, the pool's first elements, the stack.
    uint32_t pointsUsed, contoursUsed, elementsUsed;
    int32_t stackUsed;
    struct SkelvTTHinter* hinter;       // the interpreter's state, at the start of the per-size area
    struct SkelvTTFragment* fragments;  // mapped table pieces, reused
};

struct SkelvScaler {
    SkelvFont* font;
    SkelvHostOps* ops;
    SkelvHostOps* outputOps;
    SkelvError error;
    int32_t renderMode;
    int32_t renderFlags;
    int32_t outlineMode;
    int32_t boldX, boldY;
    int32_t sx, sh, sy;          // decomposed upright scale
    int32_t r00, r01, r10, r11;  // rotation with reflection
    SkelvPathSink sink;
    SkelvRasterizer rasterizer;
    SkelvCffFont* cff;  // the CFF back end's font program; null for TrueType
    SkelvCffSizeState cffSize;
    SkelvTTState tt;
};

SkelvScaler* SkelvScaler_Create(SkelvHostOps* ops, SkelvError* error, SkelvFont* font, SkelvHostOps* outputOps,
                                int32_t renderMode, int32_t renderFlags);
void SkelvScaler_Destroy(SkelvScaler* scaler);
void SkelvScaler_SetRenderMode(SkelvScaler* scaler, SkelvError* error, int32_t mode);
void SkelvScaler_SetRenderFlags(SkelvScaler* scaler, SkelvError* error, int32_t flags);
void SkelvScaler_SetOutlineMode(SkelvScaler* scaler, SkelvError* error, int32_t mode);
uint16_t SkelvScaler_GetGlyphCount(const SkelvScaler* scaler);
void SkelvScaler_GetOutline(SkelvScaler* scaler, SkelvError* error, uint32_t glyphId, const SkelvTransform* transform,
                            SkelvGlyphOutline* outline);
void SkelvScaler_RenderGlyph(SkelvScaler* scaler, SkelvError* error, uint32_t glyphId, const SkelvTransform* transform,
                             SkelvGlyphBitmap* bitmap);
void SkelvScaler_DecomposeTransform(SkelvScaler* scaler, const SkelvTransform* transform, int32_t oversampling);
