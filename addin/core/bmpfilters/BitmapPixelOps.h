#pragma once

#include <cstdint>
#include <memory>

#include "core/SPOINT.h"
#include "core/SRECT.h"

class BitmapFilter;
class PixelCanvas;

// The pixel operations of script bitmap data on the pixels of one canvas or two (format 0 opaque
// or 1 premultiplied). Colours passed in "stored form" are already premultiplied for a
// transparent canvas. Channels: 1 red, 2 green, 4 blue, 8 alpha.
class BitmapPixelOps {
public:
    enum ThresholdOperation : int32_t {
        kLess = 0,
        kGreater = 1,
        kEqual = 2,
        kNotEqual = 3,
        kLessEqual = 4,
        kGreaterEqual = 5
    };

    // Unpremultiplied ARGB; 0 outside.
    static uint32_t GetPixel32(PixelCanvas* canvas, int32_t x, int32_t y);
    static void SetPixel32(PixelCanvas* canvas, int32_t x, int32_t y, uint32_t argb);
    // Keeps the stored pixel's alpha.
    static void SetPixel(PixelCanvas* canvas, int32_t x, int32_t y, uint32_t rgb);
    // A scanline seed fill of the region of the seed's exact value; changed receives the written
    // pixels' bounds (max exclusive). True when a pixel changed.
    static bool FloodFillCanvas(PixelCanvas* canvas, const SRECT& bounds, int32_t x, int32_t y, uint32_t colour,
                                SRECT* changed);
    // The bounds (relative to rect's corner) of the pixels whose masked value equals the colour
    // (or differs from it); (0, 0, 0, 0) when none. True when the scan ran.
    static bool GetColorBoundsRect(PixelCanvas* canvas, const SRECT& rect, uint32_t mask, uint32_t colour,
                                   SRECT* result, bool findColour);
    // The number of source pixels that met the test.
    static uint32_t Threshold(PixelCanvas* src, PixelCanvas* dst, const SRECT& srcRect, int32_t x, int32_t y,
                              uint32_t threshold, uint32_t colour, uint32_t mask, int32_t operation, bool copySource);
    static void CopyChannel(PixelCanvas* dst, PixelCanvas* src, const SRECT& srcRect, int32_t x, int32_t y,
                            uint32_t srcChannel, uint32_t dstChannel);
    static void Merge(PixelCanvas* dst, PixelCanvas* src, const SRECT& srcRect, int32_t x, int32_t y, uint32_t red,
                      uint32_t green, uint32_t blue, uint32_t alpha);
    // Arrays of 256 entries, each may be null.
    static void PaletteMap(PixelCanvas* src, PixelCanvas* dst, const SRECT& srcRect, int32_t x, int32_t y,
                           const int32_t* red, const int32_t* green, const int32_t* blue, const int32_t* alpha);
    // A transparent canvas of the differences, or null when the sizes differ or nothing differs.
    static std::unique_ptr<PixelCanvas> Compare(PixelCanvas* a, PixelCanvas* b);
    static bool HitTestPoint(PixelCanvas* canvas, uint32_t threshold, int32_t x, int32_t y, int32_t px, int32_t py);
    static bool HitTestRect(PixelCanvas* canvas, uint32_t threshold, int32_t x, int32_t y, const SRECT& rect);
    static bool HitTestBitmap(PixelCanvas* canvas, uint32_t threshold, int32_t x, int32_t y, PixelCanvas* other,
                              uint32_t otherThreshold, int32_t ox, int32_t oy);
    static void Scroll(PixelCanvas* canvas, int32_t dx, int32_t dy);

    // Copies the source rectangle to the point (BlitSource::CopyTo, replacing the destination's
    // alpha unless mergeAlpha), through a copy of the rectangle when source and destination are
    // one canvas and a direct copy would read pixels it already wrote: a destination inside the
    // rectangle (edges included) below its top row, or on it right of its left column; with
    // guardSplitCopies also any meeting of the two areas in a copy large enough to be split over
    // the pool's threads on a machine of several cores. False when that copy cannot be made
    // (nothing changed); changed receives the rectangle written.
    enum class FilterResult { kApplied, kRefused, kFailed };
    // The filter's output for the source rectangle (clipped to the source's bounds, scale 1)
    // written where the rectangle's corner goes at the point; area receives that rectangle. Refused
    // when the placed output leaves 32-bit coordinates or its size is beyond the content version's
    // rule; failed when the filter cannot run (nothing changed then either).
    static FilterResult ApplyFilter(const BitmapFilter& filter, PixelCanvas* src, const SRECT& srcRect, SPOINT point,
                                    PixelCanvas* dst, int32_t contentVersion, SRECT* area);

    static bool CopyPixels(PixelCanvas* dst, PixelCanvas* src, SRECT srcRect, SPOINT point, PixelCanvas* alpha,
                           const SPOINT* alphaPoint, bool mergeAlpha, bool guardSplitCopies, SRECT* changed);
};
