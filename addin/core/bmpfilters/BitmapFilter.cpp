#include "core/bmpfilters/BitmapFilter.h"

#include "core/BackgroundThread.h"
#include "core/bmpfilters/PixelHelpers.h"

namespace {

constexpr int64_t kFilterSplitPixels = 4000;

struct FilterBandContext {
    const BitmapFilter* filter;
    PixelCanvas* src;
    SRECT srcRect;
    PixelCanvas* dst;
    SRECT dstRect;
    SRECT clip;
    const FilterScale* scale;
    void* extra;
    SRECT sourceOrigin;
};

SRECT Band(const SRECT& r, int32_t offset, int32_t count) {
    if (SRECT::IsEmpty(r)) return r;
    return MakeRect(r.xmin, r.ymin + offset, r.xmax, r.ymin + offset + count);
}

bool RunFilterBand(void* context, int32_t rowOffset, int32_t rowCount) {
    const auto* c = static_cast<const FilterBandContext*>(context);
    const SRECT clip = c->clip;
    // The last band reaches the real bottom of each rectangle.
    const bool last = rowOffset + rowCount >= c->dstRect.ymax - c->dstRect.ymin;
    auto band = [&](const SRECT& r) {
        if (!last || SRECT::IsEmpty(r)) return Band(r, rowOffset, rowCount);
        SRECT b = r;
        b.ymin = r.ymin + rowOffset;
        return b;
    };
    return c->filter->ApplyBand(c->src, band(c->srcRect), c->dst, band(c->dstRect), clip, *c->scale, c->extra,
                                band(c->sourceOrigin));
}

}  // namespace

BitmapFilter::~BitmapFilter() {
    next = nullptr;
    prev = nullptr;
}

bool ApplyFilterBands(const BitmapFilter& filter, PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst,
                      const SRECT& dstRect, const SRECT& clip, const FilterScale& scale, void* extra,
                      const SRECT& sourceOrigin, bool forceSplit, int* threadsUsed) {
    FilterBandContext context{&filter, src, srcRect, dst, dstRect, clip, &scale, extra, sourceOrigin};
    return RunRowBands(dstRect.ymax - dstRect.ymin, forceSplit ? INT64_MAX : RectPixels(dstRect), kFilterSplitPixels,
                       kJobFilterBand, RunFilterBand, &context, threadsUsed);
}
