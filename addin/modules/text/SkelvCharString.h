// The Type 2 charstring interpreter: one glyph's charstring into moves, lines and cubic curves in
// character space, passed through the font matrix and the caller's transform to a path sink.
// Contours end on their start points. Hints are read and skipped: outlines come out unhinted.
#pragma once

#include "modules/text/SkelvCffFont.h"
#include "modules/text/SkelvPathSink.h"

struct SkelvCffPen {
    SkelvPathSink* sink;
    int32_t fontMatrix[6];  // 2.30
    int32_t a, b, c, d;     // 16.16
    int32_t tx, ty;         // device origin, 16.16
};

// Runs the glyph's charstring; the advance width (16.16 font units) goes to advance. Errors go to
// the font program's slot.
void SkelvCharString_Run(SkelvCffFont* font, SkelvByteCursor* charString, const SkelvCffPen* pen, int32_t* advance);
