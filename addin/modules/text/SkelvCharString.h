// The Type 2 charstring interpreter: one glyph's charstring into moves, lines and cubic curves in
// character space. Unhinted, the path goes through the font matrix and the caller's transform
// straight to a path sink; with a contour builder, stems and hint masks are kept and the path goes
// through the builder (hinting and darkening). Contours end on their start points.
#pragma once

#include "modules/text/SkelvCffFont.h"
#include "modules/text/SkelvCffHinting.h"
#include "modules/text/SkelvPathSink.h"

struct SkelvCffPen {
    SkelvPathSink* sink;
    int32_t fontMatrix[6];        // 2.30
    int32_t a, b, c, d;           // 16.16
    int32_t tx, ty;               // device origin, 16.16
    SkelvContourBuilder* hinted;  // null: unhinted, straight to the sink
};

// Runs the glyph's charstring; the advance width (16.16 font units) goes to advance. Errors go to
// the font program's slot.
void SkelvCharString_Run(SkelvCffFont* font, SkelvByteCursor* charString, const SkelvCffPen* pen, int32_t* advance);
