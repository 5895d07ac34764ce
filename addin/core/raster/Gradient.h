#pragma once

#include <cstdint>
#include <memory>

#include "core/GeomMatrix.h"
#include "core/raster/RPixel.h"

class RFill;

// Up to 16 stops: ratios 0-255 ascending, colours alpha << 24 | red << 16 | green << 8 | blue,
// not premultiplied.
struct GradientRecord {
    static constexpr int32_t kMaxStops = 16;

    uint8_t count = 0;
    uint8_t ratio[kMaxStops] = {};
    uint32_t colour[kMaxStops] = {};

    // The drawing API's arrays: ratios (low byte), 0xRRGGBB colours, alphas in percent.
    void Set(int32_t n, const int32_t* ratios, const uint32_t* colours, const double* alphas);
};

// The 257 premultiplied entries (bytes blue, green, red, alpha) a gradient is painted from.
// Interpolation mode 1 interpolates in linear light.
void BuildGradientRamp(const GradientRecord& record, uint32_t ramp[257], int32_t interpolation);
// The blue, green and red bytes of a pixel from linear light to sRGB.
void LinearToSrgbPixel(uint32_t* pixel);

// The high-quality ramp of antialias factors 8 and 16: 257 entries of red, green, blue and alpha
// as floats 0-255, premultiplied.
using GradientRampHQ = float[4];
void BuildGradientRampHQ(const GradientRecord& record, GradientRampHQ ramp[257], int32_t interpolation);

class GradRampHashTable;

// A gradient fill's type data.
struct GradientFillData {
    static constexpr uint32_t kLinear = 16;
    static constexpr uint32_t kRadial = 18;
    static constexpr uint32_t kFocal = 19;
    static constexpr uint8_t kSpreadReflect = 4;
    static constexpr uint8_t kSpreadRepeat = 8;
    static constexpr uint8_t kSpreadMask = 0xC;
    static constexpr uint8_t kInterpolationMask = 0x3;

    uint32_t kind = kLinear;
    GeomMatrix matrix;
    // Device points in 24.8 to the gradient square, -2^22 to 2^22 on each axis; 16.16.
    GeomMatrix inverse;
    GradientRecord record;
    uint8_t mode = 0;
    int16_t focal = 0;
    // The ramp painted from: the shared one of rampOwner when the rasterizer has a ramp table,
    // else ownRamp; null until built.
    const uint32_t* ramp = nullptr;
    GradRampHashTable* rampOwner = nullptr;
    uint32_t ownRamp[257] = {};
    // Made at build for antialias factors 8 and 16.
    std::unique_ptr<GradientRampHQ[]> rampHQ;

    // Gives back the shared ramp and frees the high-quality one.
    void ReleaseRamps();
    ~GradientFillData() { ReleaseRamps(); }
};

// Span painters: the gradient's pixels x0..x1 of the fill's rasterizer's row into span.
void GradientSpanLinear(RFill* fill, int32_t x0, int32_t x1, RPixel* span);
void GradientSpanRadial(RFill* fill, int32_t x0, int32_t x1, RPixel* span);
void GradientSpanFocal(RFill* fill, int32_t x0, int32_t x1, RPixel* span);
// Factors 8 and 16: positions interpolated in the high-quality ramp, with an 8 x 8 ordered dither.
void GradientSpanLinearHQ(RFill* fill, int32_t x0, int32_t x1, RPixel* span);
void GradientSpanRadialHQ(RFill* fill, int32_t x0, int32_t x1, RPixel* span);

// The gradient fill's paint routines.
void GradientDrawRun(RFill* fill, int32_t x0, int32_t x1, bool opaque);
void GradientCompositeSpan(RFill* fill, int32_t x0, int32_t x1, RPixel* span);
// An opaque gradient's span: its pixels replace the span's.
void GradientCopySpan(RFill* fill, int32_t x0, int32_t x1, RPixel* span);
void GradientPixelColor(RFill* fill, int32_t x);
void GradientPixelColorHQ(RFill* fill, int32_t x);
