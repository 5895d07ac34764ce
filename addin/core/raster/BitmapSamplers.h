#pragma once

#include <cstdint>

#include "core/raster/RPixel.h"

class RFill;
class RRaster;
class SBitmap;
class VideoSource;

// What a bitmap sampler reads besides the run: the bitmap sampled and how far one device pixel
// steps in it (16.16 bitmap pixels), to the right (du, dv) and down (du2, dv2).
struct BitmapSampler {
    RFill* fill = nullptr;
    SBitmap* bitmap = nullptr;
    int32_t du = 0x10000;
    int32_t dv = 0;
    // Surface bitmaps take their pixels from the bitmap this slot names.
    SBitmap* const* source = nullptr;
    int32_t du2 = 0;
    int32_t dv2 = 0x10000;
    // Pixel-centre offsets, 16.16.
    int32_t offsetU = 0;
    int32_t offsetV = 0;
    RRaster* raster = nullptr;
    // A video bitmap's pixels come from its source; the raster is then the painting thread's, whose
    // index picks the source's scratch row.
    VideoSource* video = nullptr;
};

// The average of every bitmap pixel under each destination pixel's footprint (max(|du|, |du2|)
// by max(|dv|, |dv2|) from its position), clamped to the edge pixels when the fill's bitmap is
// clipped, else wrapped. position is the first pixel's (u, v) in 16.16 and is left n steps on.
// Writes nothing when the footprint is at most one pixel either way.
void SampleBoxFiltered(BitmapSampler* sampler, int32_t position[2], int32_t n, RPixel* span);
// True when a step of the sampler covers more than one bitmap pixel in some direction.
bool SamplerMinifies(const BitmapSampler& sampler);

// Span samplers of affine bitmap fills, one per bitmap format: n pixels from the first one's
// position (u, v) in 16.16 bitmap pixels, stepping (du, dv), position left n steps on. They read
// the sampler's bitmap's locked pixels and test no bounds: callers keep every sample inside the
// bitmap. The bilinear ones weigh the pixel, the next column and the next row by the position's
// 8-bit fractions, wrapping to the first column or row past the last (a repeated bitmap's tiles
// blend into each other).
using SpanSampler = void (*)(BitmapSampler* sampler, int32_t position[2], int32_t n, RPixel* span);
void SampleNearestIndexed(BitmapSampler* sampler, int32_t position[2], int32_t n, RPixel* span);
void SampleNearest16(BitmapSampler* sampler, int32_t position[2], int32_t n, RPixel* span);
void SampleNearest32(BitmapSampler* sampler, int32_t position[2], int32_t n, RPixel* span);
void SampleSmoothIndexed(BitmapSampler* sampler, int32_t position[2], int32_t n, RPixel* span);
void SampleSmooth16(BitmapSampler* sampler, int32_t position[2], int32_t n, RPixel* span);
void SampleSmooth32(BitmapSampler* sampler, int32_t position[2], int32_t n, RPixel* span);
// Transparent pixels, with a reported assertion: formats no span sampler reads.
void SampleUnsupported(BitmapSampler* sampler, int32_t position[2], int32_t n, RPixel* span);
// A surface bitmap's pixels, nearest, from the bitmap its source slot names (of the surface's size,
// its pixels locked by the fill's build), or from its video source.
void SampleNearestSource(BitmapSampler* sampler, int32_t position[2], int32_t n, RPixel* span);
// The span sampler of a bitmap format (indexed, 16-bit, 32-bit or surface), or null for the others.
SpanSampler SpanSamplerFor(uint32_t format, bool smoothed);

// Direct converters of opaque fills: n target pixels (32 bits, bytes blue, green, red, alpha) from
// the run, each the span sampler's pixel packed with alpha 255, written to out; the position is
// left n steps on, as the samplers leave it.
using SpanConverter = void (*)(BitmapSampler* sampler, int32_t position[2], int32_t n, uint32_t* out);
void ConvertIndexed(BitmapSampler* sampler, int32_t position[2], int32_t n, uint32_t* out);
void Convert16(BitmapSampler* sampler, int32_t position[2], int32_t n, uint32_t* out);
void Convert32(BitmapSampler* sampler, int32_t position[2], int32_t n, uint32_t* out);
// Bilinear as SampleSmooth32.
void ConvertSmooth32(BitmapSampler* sampler, int32_t position[2], int32_t n, uint32_t* out);
// A surface's run filtered along x: whole source pixels copied, a run drawn at half size or less
// averaged down by pairs first, the rest interpolated linearly between neighbouring columns; runs
// that step along y or backwards read the nearest pixel. Keeps the source's alpha.
void ConvertSource(BitmapSampler* sampler, int32_t position[2], int32_t n, uint32_t* out);
// ConvertSource's filter of a row of m source pixels covering the run: `at` is the run's first
// position relative to the row's first pixel and `step` its advance (16.16). While the row is
// twice the run or longer it is halved by pair averages into `work` (m pixels of room), so `row`
// keeps its pixels; then each output pixel interpolates linearly between its two neighbours.
void FilterSourceRow(const uint32_t* row, int64_t m, int64_t at, int64_t step, int32_t n, uint32_t* work,
                     uint32_t* out);

// A perspective run: the homogeneous position of the first pixel and its change per pixel.
// U / W and V / W are normalised, 65536 to the bitmap's width or height; they wrap, so the bitmap
// repeats, unless the fill's bitmap is clipped: then samples outside take the edge pixels.
struct ProjectiveState {
    float U = 0, V = 0, W = 1;
    float dU = 0, dV = 0, dW = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool clipped = false;
    // The last pixel's position in 16.16 bitmap pixels, written by the samplers.
    int32_t x = 0;
    int32_t y = 0;
};

// 32-bit premultiplied bitmaps (nearest, or bilinear with smooth) and 16-bit 5-5-5 ones
// (nearest). pixels is the first row, rowBytes its stride (negative: rows go up); limit is the
// end of the pixel block, or its start for a negative stride. small: both sides below 32767.
// Writes up to n pixels, stopping (after a reported assertion) before a read beyond the block;
// returns the pixels written and leaves U, V, W advanced past them.
int32_t SampleProjective32(ProjectiveState* state, const uint8_t* pixels, int32_t rowBytes, int32_t n, RPixel* span,
                           bool smooth, bool small, const uint8_t* limit);
int32_t SampleProjective16(ProjectiveState* state, const uint8_t* pixels, int32_t rowBytes, int32_t n, RPixel* span,
                           bool small, const uint8_t* limit);
