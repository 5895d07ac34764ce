#pragma once

#include "core/bmpfilters/BitmapFilter.h"

class SParser;

// Every pixel's four channels recomputed as a linear combination of the source channels plus an
// offset: a 4 x 5 matrix, evaluated as an alpha scale, in 5.11 fixed point, or in floating point.
class ColorMatrixBitmapFilter : public BitmapFilter {
public:
    ColorMatrixBitmapFilter();
    ColorMatrixBitmapFilter(const ColorMatrixBitmapFilter&) = default;
    ColorMatrixBitmapFilter& operator=(const ColorMatrixBitmapFilter&) = default;
    ~ColorMatrixBitmapFilter() override;

    // Reads a colour matrix record (20 little-endian floats) and prepares it.
    void ReadFromParser(SParser* parser);
    // Recomputes the shortcuts after a change of the matrix.
    void Prepare();

    int32_t GetScriptObjectType() const override { return 35; }
    int32_t GetKind() const override { return kColorMatrix; }
    void CalcFilterRect(const SRECT& clip, const SRECT& src, SRECT* out, int32_t multiplier,
                        const FilterScale& scale) const override;
    bool Apply(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, const SRECT& dstRect, const SRECT& clip,
               const FilterScale& scale) const override;
    bool ApplyBand(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, const SRECT& dstRect, const SRECT& clip,
                   const FilterScale& scale, void* extra, const SRECT& sourceOrigin) const override;
    const char* GetScriptClassName() const override { return "zorvel.filters.ColorMatrixFilter"; }
    std::unique_ptr<BitmapFilter> Clone() const override { return std::make_unique<ColorMatrixBitmapFilter>(*this); }
    bool Equals(const BitmapFilter& other) const override;

    // Rows red, green, blue, alpha; in each the coefficients of source red, green, blue, alpha
    // and the offset.
    float matrix[20] = {};
    uint8_t fixedReady = 0;
    uint8_t alphaOnly = 0;
    uint8_t busy = 0;
    // Five groups (coefficients of source red, green, blue, alpha; offsets) of four values for the
    // destination channels blue, green, red, alpha.
    int16_t fixedMatrix[20] = {};

private:
    uint32_t TransparentResult(int32_t dstFormat) const;
    void RowFixed(uint32_t* out, const uint32_t* in, int32_t count, int32_t srcFormat, int32_t dstFormat,
                  uint32_t transparent) const;
    void RowFloat(uint32_t* out, const uint32_t* in, int32_t count, int32_t srcFormat, int32_t dstFormat,
                  uint32_t transparent) const;
};
