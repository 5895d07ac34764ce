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
struct SkelvTTState {
    SkelvTTEngineInput input;
    SkelvTTEngineOutput output;
    void* engine;          // the engine's state block
    uint32_t loadFlags;    // density limit and test, hinting asked
    int32_t supersampled;  // the engine transform is the doubled one
    int32_t transformDue;  // the engine needs its transform set before the next glyph
    uint16_t maxp[14];     // numGlyphs, maxPoints, maxContours, ... maxComponentDepth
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
    int32_t* x;  // per-glyph work: points (26.6), on-curve flags, contour ends
    int32_t* y;
    uint8_t* onCurve;
    int32_t* contourEnd;
    uint32_t pointCapacity;
    uint32_t contourCapacity;
    struct SkelvTTElement* elements;  // the loader's element pool
    uint32_t elementCount;
    struct SkelvTTHinter* hinter;       // the interpreter's state; null when the font cannot be hinted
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
