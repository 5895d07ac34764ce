// Glyph metrics: the horizontal and vertical headers, the metrics readers over 'hmtx' and 'vmtx',
// the vertical origin table and the TrueType glyph location index used for glyph bounds.
#pragma once

#include "modules/text/Skelv.h"

struct SkelvMetricsReader {
    SkelvHostOps* ops;
    SkelvTable* reader;
    uint16_t longCount;
    uint16_t lastAdvance;
};

struct SkelvGlyphLocation {
    SkelvHostOps* ops;
    SkelvTable* glyf;
    SkelvTable* loca;
};

uint32_t SkelvHeader_GetLongMetricCount(SkelvHostOps* ops, SkelvError* error, SkelvTable* header);
void SkelvHeader_GetLineMetrics(SkelvHostOps* ops, SkelvError* error, SkelvTable* hhea, int32_t* ascender,
                                int32_t* descender, int32_t* lineGap);

SkelvMetricsReader* SkelvMetricsReader_Create(SkelvHostOps* ops, SkelvError* error, SkelvTable* metrics,
                                              uint32_t longCount);
void SkelvMetricsReader_Destroy(SkelvMetricsReader* reader);
uint32_t SkelvMetricsReader_GetAdvance(SkelvError* error, SkelvMetricsReader* reader, uint32_t glyph);
int32_t SkelvMetricsReader_GetSideBearing(SkelvError* error, SkelvMetricsReader* reader, uint32_t glyph);

SkelvGlyphLocation* SkelvGlyphLocation_Create(SkelvHostOps* ops, SkelvError* error, SkelvTable* loca, SkelvTable* glyf);
void SkelvGlyphLocation_Destroy(SkelvGlyphLocation* index);
void SkelvGlyphLocation_GetBounds(SkelvError* error, SkelvGlyphLocation* index, int32_t longOffsets, uint32_t glyph,
                                  int32_t* xMin, int32_t* yMin, int32_t* xMax, int32_t* yMax);

int32_t SkelvVerticalOrigin_Get(SkelvTable* vorg, SkelvError* error, uint32_t glyph);
