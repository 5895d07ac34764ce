#pragma once

#include <cstdint>
#include <memory>

#include "core/GeomMatrix.h"
#include "core/raster/BitmapSamplers.h"
#include "core/raster/ColorTransformTable.h"
#include "core/raster/RPixel.h"
#include "core/sobject/ColorTransform.h"
#include "core/sobject/SBitmap.h"

class RFill;
class VideoSource;

// A bitmap fill's type data.
struct BitmapFillData {
    static constexpr uint8_t kStyleBase = 0x40;
    static constexpr uint8_t kStyleClipped = 0x1;   // drawn once, its edge pixels extended
    static constexpr uint8_t kStyleNoSmooth = 0x2;  // nearest pixels
    static constexpr uint8_t kPaintSmoothed = 0x1;
    // Samples are taken at pixel centres (the sampling record's offsets); older content samples
    // at pixel corners.
    static constexpr uint8_t kPaintCentreOffsets = 0x2;
    static constexpr int32_t kCentreOffsetVersion = 8;
    // Minified smoothed samples average the footprint (the rasterizer's bitmap flag 4).
    static constexpr uint8_t kPaintBoxFilter = 0x4;
    // Mip levels are taken from this content version on.
    static constexpr int32_t kMipVersion = 9;

    uint8_t style = kStyleBase;
    uint8_t paintFlags = 0;
    // 0 the bitmap itself, n its n-th mipmap; chosen at build.
    uint8_t mipLevel = 0;
    SBitmap* bitmap = nullptr;  // not a counted reference
    GeomMatrix matrix;
    // Device pixels to bitmap pixels, 16.16: a and b step one pixel right, c and d one down.
    GeomMatrix inverse;
    // What the build chose: the mip level sampled and the inverse scaled to it (the inverse above
    // stays as its producer wrote it, so a rebuild starts again from it).
    SBitmap* sampled = nullptr;
    GeomMatrix sampleInverse;
    BitmapSampler sampling;
    // The span sampler of the sampled bitmap's format, or null where pixels are sampled one by
    // one (surfaces, transparent borders, minified smoothed pixels, huge bitmaps); chosen at build.
    SpanSampler sampler = nullptr;
    // An opaque fill's direct converter into the target row (no colour table), or null; chosen at
    // build beside the sampler.
    SpanConverter converter = nullptr;
    // A surface's pixels: the bitmap it shows, locked and held by the build (the sampler's source
    // slot names this).
    SBitmap* sourceBits = nullptr;
    // A video bitmap's (format 6) pictures, not owned: its producer keeps it while the fill shows it.
    VideoSource* video = nullptr;
    ColorTransform colorTransform;
    std::unique_ptr<ColorTransformTable> colorTable;
    // The build's lock and reference on the sampled bitmap, until the built state goes.
    SBitmapHolder* holder = nullptr;

    ~BitmapFillData() { ReleaseHolder(); }
    void ReleaseHolder();
};

// A perspective bitmap fill's type data: a projective matrix from device pixels (plus the
// offsets) to homogeneous normalised bitmap coordinates, 65536 to the bitmap's width or height.
struct PerspectiveBitmapFillData {
    uint8_t style = BitmapFillData::kStyleBase;
    uint8_t paintFlags = 0;
    SBitmap* bitmap = nullptr;  // not a counted reference
    uint8_t aa = 0;
    ColorTransform colorTransform;
    std::unique_ptr<ColorTransformTable> colorTable;
    BitmapSampler sampling;
    // Rows (m00, m01, m02), (m10, m11, m12), (m20, m21, m22).
    float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The largest 16.16 coordinate when clipped, width - 1 and height - 1 when repeated.
    int32_t uLimit = 0;
    int32_t vLimit = 0;
    float offsetX = 0;
    float offsetY = 0;
    // The build's lock and reference on the bitmap, until the built state goes.
    SBitmapHolder* holder = nullptr;

    ~PerspectiveBitmapFillData() { ReleaseHolder(); }
    void ReleaseHolder();
};

// The bitmap fill's paint routines: each device pixel's centre mapped into the bitmap, the
// nearest pixel, a bilinear sample or the footprint's average, clamped (clipped) or wrapped
// (repeated), then the fill's colour transform.
void BitmapDrawRun(RFill* fill, int32_t x0, int32_t x1, bool opaque);
void BitmapCompositeSpan(RFill* fill, int32_t x0, int32_t x1, RPixel* span);
// An opaque fill's span: the sampled pixels replace the span's.
void BitmapCopySpan(RFill* fill, int32_t x0, int32_t x1, RPixel* span);
// Unscaled, unsmoothed 32-bit pixels without a colour transform, composed over the span straight
// from the bitmap's row while the span lies inside it; otherwise as BitmapCompositeSpan.
void BitmapCompositeSpanUnscaled32(RFill* fill, int32_t x0, int32_t x1, RPixel* span);
void BitmapPixelColor(RFill* fill, int32_t x);
void BitmapSpan(RFill* fill, int32_t x0, int32_t x1, RPixel* span);

// The perspective bitmap fill's paint routines (32-bit and 16-bit bitmaps).
void PerspBitmapCopySpan(RFill* fill, int32_t x0, int32_t x1, RPixel* span);
void PerspBitmapCompositeSpan(RFill* fill, int32_t x0, int32_t x1, RPixel* span);
void PerspBitmapDrawRun(RFill* fill, int32_t x0, int32_t x1, bool opaque);
void PerspBitmapPixelColor(RFill* fill, int32_t x);

// Chooses the mip level a bitmap fill samples for its inverse matrix: while a step covers two
// bitmap pixels or more and the bitmap has a mipmap, the mipmap with the matrix halved.
void ChooseMipLevel(BitmapFillData* data, int32_t contentVersion);
// The span sampler a built fill uses (BitmapFillData::sampler), from its sampled bitmap, sampling
// record and paint flags; for an opaque fill without a colour table on a canvas of pixelFormat,
// the direct converter too (BitmapFillData::converter).
void ChooseSpanSampler(BitmapFillData* data, bool opaque = false, int32_t pixelFormat = 0);
// The bitmap whose pixels a surface (format 6) shows, at the end of its source chain; null when
// a surface on the way lost its pixels or the chain is deeper than a surface may nest. Any other
// bitmap is itself.
SBitmap* ShownPixels(SBitmap* bitmap);
// Whether a bitmap fill of the bitmap under the transform hides what lies below: its producer
// (or the video source showing in it) marked every pixel opaque and the transform keeps alpha.
bool BitmapFillIsOpaque(const SBitmap* bitmap, const ColorTransform& transform, const VideoSource* video = nullptr);
// From the centre-offset version on: the sampling record's offsets that move a pixel's mapped
// corner to where its centre maps (less half a bitmap pixel when smoothed, since the bilinear
// sampler reads between bitmap pixel centres).
void SetCentreOffsets(BitmapFillData* data, int32_t contentVersion);
