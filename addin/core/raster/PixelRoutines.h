#pragma once

#include <cstdint>

#include "core/raster/RPixel.h"

class RFill;
class RRaster;

// Builds the process-wide raster tables once.
void BuildRasterTables();
// 2^24 / n for n in 0..512 (0 for 0).
int32_t Reciprocal24(int32_t n);
float ReciprocalFloat(int32_t n);

// Target spans of the 32-bit formats: bytes blue, green, red, alpha at x + xOrigin of the row.
void WriteSpan32(RRaster* raster, int32_t x0, int32_t x1, const RPixel* span, bool opaque);
void ReadSpan32(RRaster* raster, int32_t x0, int32_t x1, RPixel* span);
// What lies below every fill of a target without content: opaque white.
void WhiteSpan(RRaster* raster, int32_t x0, int32_t x1, RPixel* span);

void SolidDrawRun(RFill* fill, int32_t x0, int32_t x1, bool opaque);
void SolidCompositeSpan(RFill* fill, int32_t x0, int32_t x1, RPixel* span);
void SolidPixelColor(RFill* fill, int32_t x);
void EraseDrawRun(RFill* fill, int32_t x0, int32_t x1, bool opaque);
void EraseCompositeSpan(RFill* fill, int32_t x0, int32_t x1, RPixel* span);
void ErasePixelColor(RFill* fill, int32_t x);
void NoCompositeSpan(RFill* fill, int32_t x0, int32_t x1, RPixel* span);
// Composes a fill's own pixels over a span: through its layers' transforms and blend mode inside
// the layer walk, by its blend mode, or normally.
void ComposeFillSpan(RFill* fill, RPixel* own, RPixel* span, int32_t count);

// Wide pixels from and to 32-bit pixels, packing clamped to 0-255.
void ExpandPixels32(RPixel* out, const uint32_t* in, int32_t count);
void PackPixels32(uint32_t* out, const RPixel* in, int32_t count);
