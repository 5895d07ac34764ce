#pragma once

#include <cstdint>

#include "core/GeomMatrix.h"
#include "core/raster/RPixel.h"
#include "core/sobject/SBitmap.h"

class RFill;

// A bitmap fill's type data.
struct BitmapFillData {
    static constexpr uint8_t kStyleBase = 0x40;
    static constexpr uint8_t kStyleClipped = 0x1;   // drawn once, its edge pixels extended
    static constexpr uint8_t kStyleNoSmooth = 0x2;  // nearest pixels
    static constexpr uint8_t kPaintSmoothed = 0x1;

    uint8_t style = kStyleBase;
    uint8_t paintFlags = 0;
    SBitmap* bitmap = nullptr;  // not a counted reference
    GeomMatrix matrix;
    // Device pixels to bitmap pixels, 16.16: a and b step one pixel right, c and d one down.
    GeomMatrix inverse;
};

// The bitmap fill's paint routines: each device pixel's centre mapped into the bitmap, the
// nearest pixel or a bilinear sample, clamped (clipped) or wrapped (repeated).
void BitmapDrawRun(RFill* fill, int32_t x0, int32_t x1, bool opaque);
void BitmapCompositeSpan(RFill* fill, int32_t x0, int32_t x1, RPixel* span);
void BitmapPixelColor(RFill* fill, int32_t x);
void BitmapSpan(RFill* fill, int32_t x0, int32_t x1, RPixel* span);
