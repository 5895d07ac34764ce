#pragma once

#include <cstdint>
#include <memory>

#include "core/SRECT.h"

class PixelCanvas;
class BackgroundThreadPool;
class CorePlayer;
struct ColorTransform;

// Premultiplied-pixel arithmetic, addressing, fills, clipped copies and scrolls on the 32-bit
// canvases (format 0 opaque, format 1 premultiplied) shared by the filters and cached surfaces.

// Every channel times alpha / 255, rounded; alpha 0 gives 0, 255 the pixel.
uint32_t ScalePixelByAlpha(uint32_t pixel, uint32_t alpha);
// The colour channels divided by alpha through the 65280 / a table; alpha kept. 0 stays 0.
uint32_t UnpremultiplyPixel(uint32_t pixel);
// 65280 / a for a in 1..255, entry 0 is 0.
uint32_t UnpremultiplyReciprocal(uint32_t alpha);
double DegreesToRadians(double degrees);

// Where the filters find their pool threads and the governing content version. Without a player
// the version is the newest and every bitmap size allowed by it applies.
struct FilterEnvironment {
    BackgroundThreadPool* pool = nullptr;
    const CorePlayer* player = nullptr;
    // The content version when there is no player (0: the newest).
    int32_t contentVersion = 0;
};
// The process-wide environment, used where no scope below names one.
void SetFilterEnvironment(const FilterEnvironment& environment);
// The environment of the calling thread's filter work: its scope's, else the process-wide one.
FilterEnvironment GetFilterEnvironment();
// Names the pool and the content version of a player's filter work on this thread (and on the
// pool threads its bands run on) until the scope ends; the one before is restored then. The
// player itself is not kept: only its pool and the version it runs at the scope's start.
class FilterEnvironmentScope {
public:
    explicit FilterEnvironmentScope(const CorePlayer* player);
    explicit FilterEnvironmentScope(const FilterEnvironment& environment);
    ~FilterEnvironmentScope();
    FilterEnvironmentScope(const FilterEnvironmentScope&) = delete;
    FilterEnvironmentScope& operator=(const FilterEnvironmentScope&) = delete;

private:
    FilterEnvironment m_previous;
    bool m_hadPrevious = false;
};
int32_t CurrentContentVersion();
bool IsBitmapSizeAllowed(int32_t width, int32_t height);
// Worker threads are always allowed.
inline bool UseWorkerThreads() { return true; }

// Rectangle helpers (max exclusive, the empty rectangle has xmin == SRECT::kEmptyMarker).
SRECT MakeRect(int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax);
bool RectIsEmptyOrDegenerate(const SRECT& r);
// The intersection; empty when either is empty or they do not overlap.
SRECT IntersectRects(const SRECT& a, const SRECT& b);
SRECT OffsetRect(const SRECT& r, int32_t dx, int32_t dy);
int64_t RectPixels(const SRECT& r);
// Moves each edge of mapped by what the same edge of before moved to become after.
SRECT MapClipped(const SRECT& mapped, const SRECT& before, const SRECT& after);
// The parts of outer not covered by inner, at most four: left, right, top and bottom strips.
// Returns outer itself when outer is empty or the two do not overlap.
int RectDifference(const SRECT& inner, const SRECT& outer, SRECT result[4]);

// The address of the rectangle's first pixel and the row stride (negative for bottom-up rows);
// null ("Integer overflow detected" logged) when the byte offset does not fit 32 bits, and null
// ("Pixel address outside the canvas" logged) when the corner lies off the canvas.
uint8_t* GetPixelAddress(PixelCanvas* canvas, const SRECT& r, int32_t* stride);
void FillCanvasRect(PixelCanvas* canvas, const SRECT& r, uint32_t pixel);
bool ClipCopyRects(int32_t sw, int32_t sh, int32_t dw, int32_t dh, const SRECT& src, const SPOINT& point, SRECT* outSrc,
                   SRECT* outDst);
bool ClipBlitRects(int32_t w, int32_t h, PixelCanvas* canvas, SRECT* src, SRECT* dst);

// The source of a copy: a canvas.
class BlitSource {
public:
    void Attach(PixelCanvas* canvas);
    // Copies (copy set, or opaque source) or blends (source over) the source rectangle to the
    // point of dst, optionally multiplied by the alpha of an alpha canvas at alphaPoint. Copies
    // of more than 65536 pixels are split over pool threads.
    void CopyTo(PixelCanvas* dst, const SRECT& srcRect, const SPOINT& point, PixelCanvas* alpha,
                const SPOINT* alphaPoint, bool copy, SRECT* changed);
    void Release() {}

    int32_t width = 0;
    int32_t height = 0;
    int32_t format = 0;
    PixelCanvas* canvas = nullptr;
};

// The canvas at another size, drawn under the scale ((width + 1) / its width, (height + 1) / its
// height): with smoothing each pixel the bilinear blend of the four pixels around its centre
// (edges repeated), without it the pixel under its centre; null when the copy cannot be made.
std::unique_ptr<PixelCanvas> ScaleCanvas(PixelCanvas* canvas, int32_t width, int32_t height, bool smoothing);

// Copies the whole of src onto dst at point (copy set: replaced).
void CopyCanvasArea(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, int32_t x, int32_t y, bool copy);

// Applies a colour transform to the premultiplied pixels of a rectangle, its rows split over pool
// threads (job type 3) whatever the size.
void ApplyColorTransformToCanvas(PixelCanvas* canvas, const SRECT& r, const ColorTransform* transform);

// Moves the pixels of the top-left width x height of the canvas by (dx, dy); what is uncovered
// keeps its old pixels.
void ScrollCanvasPixels(PixelCanvas* canvas, int32_t dx, int32_t dy, int32_t height, int32_t width);

// The row routines of the copy table.
void CopyRow(uint32_t* dst, const uint32_t* src, int32_t count);
void CopyRowOpaque(uint32_t* dst, const uint32_t* src, int32_t count);
void BlendRowOver(uint32_t* dst, const uint32_t* src, int32_t count);

// Runs work(band) on up to 15 claimed pool threads and the calling thread over the rows of a
// rectangle of height rows, when pixels exceeds threshold; bands are height / (n + 1) rows, the
// calling thread takes the last one with the remainder. Returns the calling thread's result.
// bandStart(k) and the count n are given to the callback as (first row offset, row count).
using BandWork = bool (*)(void* context, int32_t rowOffset, int32_t rowCount);
bool RunRowBands(int32_t height, int64_t pixels, int64_t threshold, int jobType, BandWork work, void* context,
                 int* threadsUsed = nullptr);
