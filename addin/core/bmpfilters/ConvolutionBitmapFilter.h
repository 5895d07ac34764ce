#pragma once

#include <vector>

#include "core/bmpfilters/BitmapFilter.h"

class SParser;

// Every pixel replaced by the weighted sum of its neighbourhood (up to 15 x 15 weights from
// script, any size from tags), divided by a divisor and shifted by a bias; outside pixels are the
// nearest edge pixel (clamp) or a colour. A 3 x 3 kernel of small integers has an integer path.
class ConvolutionBitmapFilter : public BitmapFilter {
public:
    ConvolutionBitmapFilter() = default;
    ConvolutionBitmapFilter(const ConvolutionBitmapFilter& other);
    ConvolutionBitmapFilter& operator=(const ConvolutionBitmapFilter& other);
    ~ConvolutionBitmapFilter() override;

    // Reads a convolution record; a short record leaves the parser failed and the missing values
    // 0. False when the parser failed.
    bool ReadFromParser(SParser* parser);
    // Stores the sizes; grows the weights (kept by linear index, new ones 0) when they are fewer.
    void SetMatrixSize(int32_t columns, int32_t rows);

    int32_t GetScriptObjectType() const override { return 34; }
    int32_t GetKind() const override { return kConvolution; }
    void CalcFilterRect(const SRECT& clip, const SRECT& src, SRECT* out, int32_t multiplier,
                        const FilterScale& scale) const override;
    bool Apply(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, const SRECT& dstRect, const SRECT& clip,
               const FilterScale& scale) const override;
    bool ApplyBand(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, const SRECT& dstRect, const SRECT& clip,
                   const FilterScale& scale, void* extra, const SRECT& sourceOrigin) const override;
    const char* GetScriptClassName() const override { return "zorvel.filters.ConvolutionFilter"; }
    std::unique_ptr<BitmapFilter> Clone() const override { return std::make_unique<ConvolutionBitmapFilter>(*this); }
    bool Equals(const BitmapFilter& other) const override;

    // Whether a band takes the integer 3 x 3 path for the source's interior.
    bool UsesFastPath() const;

    int32_t matrixX = 0;
    int32_t matrixY = 0;
    std::vector<float> matrix;  // count() weights, row-major
    float divisor = 1.0f;
    float bias = 0.0f;
    uint8_t preserveAlpha = 1;
    uint8_t clamp = 1;
    uint32_t color = 0;
    uint8_t busy = 0;

    int32_t count() const { return static_cast<int32_t>(matrix.size()); }

private:
    void GeneralArea(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, const SRECT& dstRect,
                     const SRECT& clip) const;
    void FastArea(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, const SRECT& dstRect,
                  const SRECT& clip) const;
};
