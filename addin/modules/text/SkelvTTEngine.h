// The TrueType back end of the glyph scaler: maxp, the per-glyph work area, glyf records simple
// and composite with their phantom points, scaling into 26.6 and delivery to the path sink.
#pragma once

#include "modules/text/SkelvScaler.h"

// Engine codes of glyph loading (0 for success).
enum : int32_t {
    kSkelvTTBadLimit = 0x1400,
    kSkelvTTBadEndPoints = 0x1401,
    kSkelvTTTooManyContours = 0x1403,
    kSkelvTTBadContourCount = 0x1407,
    kSkelvTTNoFragment = 0x1408,
    kSkelvTTOutsideTable = 0x1409,
    kSkelvTTTooDeep = 0x140B,
    kSkelvTTNoElement = 0x140C,
    kSkelvTTPastRecord = 0x140D,
    kSkelvTTBadUnitsPerEm = 0x140E,
};

void SkelvScaler_TTInit(SkelvScaler* scaler, SkelvFont* font);
void SkelvScaler_TTDestroy(SkelvScaler* scaler);
void SkelvScaler_TTGetOutline(SkelvScaler* scaler, uint32_t glyphId, const SkelvTransform* transform,
                              SkelvGlyphOutline* outline);
// Loads the glyph into the scaler's rasterizer (origin: the fractions of tx and ty) and computes
// its pixel box; false with the scaler's slot set on failure.
bool SkelvScaler_TTRasterize(SkelvScaler* scaler, uint32_t glyphId, const SkelvTransform* transform,
                             int32_t oversampling, int32_t* advanceX, int32_t* advanceY);
int32_t SkelvScaler_TTMonoThreshold(const SkelvScaler* scaler);
