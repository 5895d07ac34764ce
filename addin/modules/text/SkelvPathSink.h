// What the glyph scaler's back ends and its consumers share: the transform, the outline and
// bitmap records, segments and the path sink that receives them, and curve flattening.
#pragma once

#include "modules/text/Skelv.h"
#include "modules/text/SkelvArray.h"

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
    uint32_t direct;   // words written straight into the outline's buffer
    int32_t overflow;  // a command did not fit: it and every later one go to words
    SkelvArray words;  // the words that did not fit the outline's buffer
    int32_t outlineMode;
    SkelvError* error;
};

// The sink's outline side: prepare for an outline in a mode, then finish into the caller's buffer.
void SkelvPathSink_PrepareOutline(SkelvPathSink* sink, SkelvGlyphOutline* outline, int32_t mode);
void SkelvPathSink_FinishOutline(SkelvPathSink* sink, SkelvHostOps* outputOps, SkelvError* error);

// When a piece of curve is flat enough to become a line: each control point within `tolerance`
// of its third of the chord along both axes (in 1/256 pixel, three times the distance), or
// `levels` halvings done.
struct SkelvFlatness {
    int32_t tolerance;
    int32_t levels;
};
// Outlines delivered as lines; coverage of curves from quadratics (TrueType) and from cubics (CFF),
// each as fine as brings the bitmaps closest to FreeType's grey rendering of them.
constexpr SkelvFlatness kSkelvOutlineFlatness{150, 5};
constexpr SkelvFlatness kSkelvQuadraticCoverage{60, 7};
constexpr SkelvFlatness kSkelvCubicCoverage{100, 6};

// Splits a cubic (start point and three more) into lines delivered to the sink's line handler.
bool SkelvCurve_Flatten(SkelvPathSink* sink, const SkelvSegment* cubic, int32_t depth, SkelvFlatness flatness);
