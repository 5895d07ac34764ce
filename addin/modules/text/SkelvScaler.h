// The glyph scaler: glyphs of one font as device-space outlines (16.16 command words) under a 2x3
// transform. The TrueType back end loads glyf outlines; the sink writes commands into the caller's
// buffer in the chosen outline mode.
#pragma once

#include "modules/text/Skelv.h"
#include "modules/text/SkelvArray.h"

struct SkelvFont;

struct SkelvTransform {
    int32_t a, b, c, d;  // linear part, 16.16
    int32_t tx, ty;      // origin in device pixels, 16.16
};

enum : int32_t { kSkelvMove = 1, kSkelvLine = 2, kSkelvQuadratic = 3, kSkelvCubic = 4 };

struct SkelvGlyphOutline {
    int32_t xMin, yMin, xMax, yMax;
    int32_t nextX, nextY;
    int32_t moveCount, lineCount, quadCount, cubicCount;
    int32_t wordCount;
    uint64_t capacity;
    int32_t* words;
};

struct SkelvGlyphBitmap {
    int32_t width, height;
    int32_t left, top;
    int32_t nextX, nextY;
    int32_t rowBytes;
    uint64_t capacity;
    uint8_t* pixels;
};

struct SkelvSegment {
    int32_t x0, y0;     // the current point
    int32_t points[6];  // up to three further points
    int32_t kind;
};

struct SkelvPathSink;
typedef void (*SkelvSegmentHandler)(SkelvPathSink* sink, const SkelvSegment* segment);

struct SkelvPathSink {
    SkelvSegmentHandler handlers[4];  // move, line, quadratic, cubic
    int32_t xMin, yMin, xMax, yMax;   // point box; empty while a minimum is above its maximum
    int64_t area;                     // signed-area sum of the darkening walk
    SkelvGlyphOutline* outline;
    SkelvArray words;
    int32_t outlineMode;
    SkelvError* error;
};

// The glyph scaler's TrueType state.
struct SkelvTTState {
    uint16_t maxp[14];  // numGlyphs, maxPoints, maxContours, ... maxComponentDepth
    int32_t stemWidth;
    int32_t sizeStale;
    int32_t lastLinear[4];
    int32_t lastOversampling;
    int32_t aaMode, xFactor, yFactor;
    int32_t* x;  // per-glyph work: points (26.6), on-curve flags, contour ends
    int32_t* y;
    uint8_t* onCurve;
    int32_t* contourEnd;
    uint32_t pointCapacity;
    uint32_t contourCapacity;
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
void SkelvScaler_DecomposeTransform(SkelvScaler* scaler, const SkelvTransform* transform, int32_t oversampling);

// The sink's outline side: prepare for an outline in a mode, then finish into the caller's buffer.
void SkelvPathSink_PrepareOutline(SkelvPathSink* sink, SkelvGlyphOutline* outline, int32_t mode);
void SkelvPathSink_FinishOutline(SkelvPathSink* sink, SkelvHostOps* outputOps, SkelvError* error);

// Splits a cubic (start point and three more) into lines delivered to the sink's line handler.
bool SkelvCurve_Flatten(SkelvPathSink* sink, const SkelvSegment* cubic, int32_t depth);
