// The TrueType back end of the glyph scaler: maxp, the per-glyph work area, glyf records simple
// and composite with their phantom points, scaling into 26.6 and delivery to the path sink.
#pragma once

#include "modules/text/SkelvScaler.h"

// Engine codes (0 for success).
enum : int32_t {
    kSkelvTTNoStateBlock = 0x1001,
    kSkelvTTNoArea = 0x1003,
    kSkelvTTOutOfSequence = 0x1005,
    kSkelvTTNoGetFragment = 0x1008,
    kSkelvTTGlyphOutOfRange = 0x100A,
    kSkelvTTNoReleaseFragment = 0x100D,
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
    kSkelvTTTooManyComponents = 0x140F,
};

// The most component records one glyph may read, at all its levels together: maxp bounds each
// composite's components and the depth, not what they multiply to.
constexpr int32_t kSkelvTTMaxGlyphComponents = 1024;

// The engine's calls, in their order for one glyph: the font is opened at each size set-up, the
// transform set when a new one is due, then the glyph set and grid-fitted. Each needs the state
// bits the calls before it leave (2 font opened, 4 transform set, 8 glyph set, 16 grid-fitted);
// renderInfo is the scaler's TrueType record.
int32_t SkelvTTEngine_StateSize();
int32_t SkelvTTEngine_OpenFont(SkelvTTEngineInput* input, SkelvTTEngineOutput* output);
int32_t SkelvTTEngine_SetTransform(SkelvTTEngineInput* input, SkelvTTEngineOutput* output, SkelvTTState* renderInfo);
int32_t SkelvTTEngine_SetGlyph(SkelvTTEngineInput* input, SkelvTTEngineOutput* output);
int32_t SkelvTTEngine_GridFit(SkelvTTEngineInput* input, SkelvTTEngineOutput* output, SkelvTTState* renderInfo,
                              int32_t hinted);
// The engine's state bits (0 when no font is open).
int32_t SkelvTTEngine_State(const SkelvTTEngineInput* input);

void SkelvScaler_TTInit(SkelvScaler* scaler, SkelvFont* font);
void SkelvScaler_TTDestroy(SkelvScaler* scaler);
void SkelvScaler_TTGetOutline(SkelvScaler* scaler, uint32_t glyphId, const SkelvTransform* transform,
                              SkelvGlyphOutline* outline);
// The TrueType half of rendering: loads the glyph into the scaler's rasterizer (origin: the
// fractions of tx and ty) and computes its pixel box, for the bitmap steps the CFF back end shares;
// false with the scaler's slot set on failure.
bool SkelvScaler_TTRenderGlyph(SkelvScaler* scaler, uint32_t glyphId, const SkelvTransform* transform,
                               int32_t oversampling, int32_t* advanceX, int32_t* advanceY);
int32_t SkelvScaler_TTMonoThreshold(const SkelvScaler* scaler);
uint16_t SkelvScaler_TTGlyphCount(const SkelvScaler* scaler);
