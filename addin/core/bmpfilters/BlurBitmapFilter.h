#pragma once

#include "core/bmpfilters/BitmapFilter.h"

class SParser;

// The blur of all four channels of premultiplied pixels: horizontal and vertical box sizes and a
// number of passes. Runs on the calling thread only.
class BlurBitmapFilter : public BitmapFilter {
public:
    BlurBitmapFilter() = default;
    // Reads a blur record of a movie's filter list (the parser after the kind byte).
    explicit BlurBitmapFilter(SParser* parser);
    BlurBitmapFilter(const BlurBitmapFilter& other) = default;
    BlurBitmapFilter& operator=(const BlurBitmapFilter& other) = default;
    ~BlurBitmapFilter() override;

    int32_t GetScriptObjectType() const override { return 29; }
    int32_t GetKind() const override { return kBlur; }
    void CalcFilterRect(const SRECT& clip, const SRECT& src, SRECT* out, int32_t multiplier,
                        const FilterScale& scale) const override;
    bool Apply(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, const SRECT& dstRect, const SRECT& clip,
               const FilterScale& scale) const override;
    bool ApplyBand(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, const SRECT& dstRect, const SRECT& clip,
                   const FilterScale& scale, void* extra, const SRECT& sourceOrigin) const override;
    const char* GetScriptClassName() const override { return "zorvel.filters.BlurFilter"; }
    std::unique_ptr<BitmapFilter> Clone() const override { return std::make_unique<BlurBitmapFilter>(*this); }
    bool Equals(const BitmapFilter& other) const override;

    // Blurs srcRect of src into dst with its corner at (x, y).
    void BlurArea(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, int32_t x, int32_t y,
                  const FilterScale& scale) const;
    // The horizontal and vertical margins at a scale.
    void Margins(const FilterScale& scale, int32_t* mx, int32_t* my) const;

    double blurX = 4.0;
    double blurY = 4.0;
    int32_t quality = 1;
};
