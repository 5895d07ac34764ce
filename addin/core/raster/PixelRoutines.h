#pragma once

#include <cstdint>

#include "core/raster/BitmapSamplers.h"
#include "core/raster/RPixel.h"

class RFill;
class RRaster;

// The process-wide routine tables: what a fill's build and a rasterizer's binding choose from, by
// target pixel format (0 and 1, the two 32-bit layouts) and bitmap format (SBitmap's 0-6), so that
// no paint routine tests a format per pixel.
struct RasterRoutineTables {
    static constexpr int32_t kTargetFormats = 2;
    static constexpr int32_t kBitmapFormats = 7;
    void (*solidRuns[kTargetFormats])(RFill*, int32_t, int32_t, bool);
    void (*spanReaders[kTargetFormats])(RRaster*, int32_t, int32_t, RPixel*);
    void (*spanWriters[kTargetFormats])(RRaster*, int32_t, int32_t, const RPixel*, bool);
    // Null where a format has none.
    SpanConverter converters[kTargetFormats][kBitmapFormats];
    SpanConverter smoothConverters[kBitmapFormats];
    // SampleUnsupported where a format has none.
    SpanSampler nearestSamplers[kBitmapFormats];
    SpanSampler smoothSamplers[kBitmapFormats];
    // The 5-bit expansion (0 stays 0, v becomes 8v + 7) in its places of a 32-bit pixel: blue,
    // green, and red with alpha 255.
    uint32_t expand5[3][32];
    // Whether the processor has SSE3 (CPUID leaf 1, ECX bit 0), probed once with the tables.
    bool sse3 = false;
};

// Builds the process-wide raster tables once.
void BuildRasterTables();
// The tables, built first when they are not yet.
const RasterRoutineTables& RasterRoutines();
// 65280 / a for a in 0..255 (0 for 0): multiplying a premultiplied channel by it and shifting right
// by 8 undoes the premultiplication by alpha a.
int32_t Reciprocal255(int32_t a);
// 2^24 / n for n in 0..512 (0 for 0).
int32_t Reciprocal24(int32_t n);
float ReciprocalFloat(int32_t n);

// A point through a 16.16 matrix, rounded to nearest: (a x + c y + 0x8000) >> 16 + tx, likewise
// for y; a negative product counts one less (its one's complement) and the results keep their low
// 32 bits. A float matrix is an assertion and is read as fixed.
void MapPointFixed(const struct GeomMatrix& m, int32_t x, int32_t y, int32_t* outX, int32_t* outY);

// Target spans of the 32-bit formats: bytes blue, green, red, alpha at x + xOrigin of the row.
void WriteSpan32(RRaster* raster, int32_t x0, int32_t x1, const RPixel* span, bool opaque);
void ReadSpan32(RRaster* raster, int32_t x0, int32_t x1, RPixel* span);
// What lies below every fill of a target without content: opaque white.
void WhiteSpan(RRaster* raster, int32_t x0, int32_t x1, RPixel* span);

// A pixel's lanes as one stored 32-bit pixel, each lane capped at 255.
uint32_t PackedColor(const RPixel& pixel);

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

// own[i] over span[i] (PixelOver) for count pixels, in place.
void PixelsOver(const RPixel* own, RPixel* span, int32_t count);
// One colour over each of count pixels, in place.
void ColorOver(const RPixel& color, RPixel* span, int32_t count);

// Wide pixels from and to 32-bit pixels, packing clamped to 0-255.
void ExpandPixels32(RPixel* out, const uint32_t* in, int32_t count);
void PackPixels32(uint32_t* out, const RPixel* in, int32_t count);
