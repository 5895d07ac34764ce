// The glyph rasterizer: device-space contours (16.16; x in thirds of a pixel for LCD) into 8-bit
// coverage, each pixel the exact area inside the glyph under the non-zero rule; the LCD filters
// and the conversion of grey rows into 1-bit rows.
#pragma once

#include "modules/text/SkelvPathSink.h"

struct SkelvRasterizer {
    SkelvPathSink sink;  // first, so that the handlers find the rasterizer
    SkelvArray lines;    // {x0, y0, x1, y1} in 16.16, horizontal lines dropped
    SkelvArray cells;    // int64 accumulation of one fill
    int32_t curX, curY;
    int32_t startX, startY;
    int32_t drawn;
    int32_t left, top, right, bottom;  // the pixel box after SkelvRasterizer_Finish
    SkelvError error;
};

void SkelvRasterizer_Init(SkelvRasterizer* r, SkelvHostOps* ops);
void SkelvRasterizer_Free(SkelvRasterizer* r);
void SkelvRasterizer_Reset(SkelvRasterizer* r);
void SkelvRasterizer_Finish(SkelvRasterizer* r);
uint64_t SkelvRasterizer_NeededBytes(const SkelvRasterizer* r);
void SkelvRasterizer_LcdBox(SkelvRasterizer* r, int32_t renderMode, int32_t flags);
void SkelvRasterizer_Fill(SkelvRasterizer* r, SkelvGlyphBitmap* bitmap);
void SkelvLcd_Filter5(SkelvRasterizer* r, SkelvGlyphBitmap* bitmap);
void SkelvLcd_Filter3(SkelvRasterizer* r, SkelvGlyphBitmap* bitmap);
void SkelvBitmap_ToMono(int32_t threshold, SkelvGlyphBitmap* bitmap);
