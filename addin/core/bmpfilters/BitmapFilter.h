#pragma once

#include <cstdint>
#include <memory>

#include "core/SRECT.h"

class PixelCanvas;

// The ratio between a filter's nominal units (pixels of the untransformed object) and the pixels
// of the canvas filtered.
struct FilterScale {
    double x = 1.0;
    double y = 1.0;
};

// A native bitmap filter: a rectangle of a source canvas filtered into a rectangle of a
// destination canvas (possibly the same). A filter belongs to at most one FilterList, which owns
// it; it is not changed while it is applied (ApplyBand runs on several threads at once).
class BitmapFilter {
public:
    // Filter kinds, also the kind bytes of filter records in movie tags.
    enum Kind : int32_t {
        kDropShadow = 0,
        kBlur = 1,
        kGlow = 2,
        kBevel = 3,
        kGradientGlow = 4,
        kConvolution = 5,
        kColorMatrix = 6,
        kGradientBevel = 7,
        kDisplacementMap = 8,
        kShader = 10,
    };

    BitmapFilter() = default;
    virtual ~BitmapFilter();
    // Copies nothing of the base part: the target keeps its own links.
    BitmapFilter& operator=(const BitmapFilter&) { return *this; }

    virtual int32_t GetScriptObjectType() const = 0;
    virtual int32_t GetKind() const = 0;
    // The rectangle the output covers when applied to src: src grown by the filter's reach (times
    // multiplier); kinds that draw only inside the source intersect it with clip. out may be src.
    virtual void CalcFilterRect(const SRECT& clip, const SRECT& src, SRECT* out, int32_t multiplier,
                                const FilterScale& scale) const = 0;
    // Stage 1: checks, rectangles, locks and the split into bands. dstRect is in the frame in which
    // the reach is measured; the filter moves it right and down by its reach.
    virtual bool Apply(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, const SRECT& dstRect,
                       const SRECT& clip, const FilterScale& scale) const = 0;
    // Stage 2: one band of destination rows. extra carries the displacement map for that kind;
    // sourceOrigin's corner is the source pixel of the band's first destination pixel.
    virtual bool ApplyBand(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, const SRECT& dstRect,
                           const SRECT& clip, const FilterScale& scale, void* extra,
                           const SRECT& sourceOrigin) const = 0;
    virtual const char* GetScriptClassName() const = 0;
    virtual std::unique_ptr<BitmapFilter> Clone() const = 0;
    // Same kind and every parameter equal (doubles with ==: NaN never equal).
    virtual bool Equals(const BitmapFilter& other) const = 0;

    BitmapFilter* next = nullptr;
    BitmapFilter* prev = nullptr;

protected:
    BitmapFilter(const BitmapFilter&) {}
};

// Runs ApplyBand over the bands of dstRect (and the matching bands of srcRect and sourceOrigin):
// split over up to 15 pool threads when the area has more than 4000 pixels (always for
// forceSplit), the calling thread doing the last band. Returns the last band's result.
bool ApplyFilterBands(const BitmapFilter& filter, PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst,
                      const SRECT& dstRect, const SRECT& clip, const FilterScale& scale, void* extra,
                      const SRECT& sourceOrigin, bool forceSplit = false, int* threadsUsed = nullptr);
