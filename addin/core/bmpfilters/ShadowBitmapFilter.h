#pragma once

#include "core/bmpfilters/BitmapFilter.h"

class SParser;

// The offset of a shadow-family effect: whole pixels and 1/256 fractions (0..255).
struct ShadowOffset {
    int32_t ox = 0;
    int32_t oy = 0;
    int32_t fx = 0;
    int32_t fy = 0;
};

// The drop shadow, glow, bevel and gradient filters: an effect from the blurred alpha of the
// source, sampled at an offset (bevels: the difference of two samples), coloured and composited
// with the source by the flags.
class ShadowBitmapFilter : public BitmapFilter {
public:
    ~ShadowBitmapFilter() override;

    void CalcFilterRect(const SRECT& clip, const SRECT& src, SRECT* out, int32_t multiplier,
                        const FilterScale& scale) const override;
    bool Apply(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, const SRECT& dstRect, const SRECT& clip,
               const FilterScale& scale) const override;
    bool ApplyBand(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, const SRECT& dstRect, const SRECT& clip,
                   const FilterScale& scale, void* extra, const SRECT& sourceOrigin) const override;
    bool Equals(const BitmapFilter& other) const override;

    // The shared quantities at a scale: margins and the offset.
    void Margins(const FilterScale& scale, int32_t* hx, int32_t* hy) const;
    ShadowOffset Offset(const FilterScale& scale) const;

    uint32_t color = 0xFF000000;
    uint32_t shadowColor = 0xFF000000;
    double blurX = 4.0;
    double blurY = 4.0;
    int32_t quality = 1;
    int32_t strength = 256;
    double angle = 0.785398163;
    double distance = 4.0;
    uint8_t inner = 0;
    uint8_t knockout = 0;
    uint8_t compositeSource = 1;
    uint8_t isBevel = 0;
    uint8_t onTop = 0;

protected:
    ShadowBitmapFilter() = default;
    ShadowBitmapFilter(const ShadowBitmapFilter&) = default;
    ShadowBitmapFilter& operator=(const ShadowBitmapFilter&) = default;

    // The colour of an effect value (gradient kinds look it up in their ramp).
    virtual uint32_t EffectColor(int32_t value, uint32_t highlight, uint32_t shadow) const;
};

class DropShadowBitmapFilter : public ShadowBitmapFilter {
public:
    DropShadowBitmapFilter() = default;
    explicit DropShadowBitmapFilter(SParser* parser);
    DropShadowBitmapFilter(const DropShadowBitmapFilter&) = default;
    DropShadowBitmapFilter& operator=(const DropShadowBitmapFilter&) = default;
    int32_t GetScriptObjectType() const override { return 28; }
    int32_t GetKind() const override { return kDropShadow; }
    const char* GetScriptClassName() const override { return "zorvel.filters.DropShadowFilter"; }
    std::unique_ptr<BitmapFilter> Clone() const override { return std::make_unique<DropShadowBitmapFilter>(*this); }
};

class GlowBitmapFilter : public ShadowBitmapFilter {
public:
    GlowBitmapFilter();
    explicit GlowBitmapFilter(SParser* parser);
    GlowBitmapFilter(const GlowBitmapFilter&) = default;
    GlowBitmapFilter& operator=(const GlowBitmapFilter&) = default;
    int32_t GetScriptObjectType() const override { return 30; }
    int32_t GetKind() const override { return kGlow; }
    const char* GetScriptClassName() const override { return "zorvel.filters.GlowFilter"; }
    std::unique_ptr<BitmapFilter> Clone() const override { return std::make_unique<GlowBitmapFilter>(*this); }
};

class BevelBitmapFilter : public ShadowBitmapFilter {
public:
    BevelBitmapFilter();
    explicit BevelBitmapFilter(SParser* parser);
    BevelBitmapFilter(const BevelBitmapFilter&) = default;
    BevelBitmapFilter& operator=(const BevelBitmapFilter&) = default;
    int32_t GetScriptObjectType() const override { return 31; }
    int32_t GetKind() const override { return kBevel; }
    const char* GetScriptClassName() const override { return "zorvel.filters.BevelFilter"; }
    std::unique_ptr<BitmapFilter> Clone() const override { return std::make_unique<BevelBitmapFilter>(*this); }
};

// Up to 16 gradient stops: ratios 0..255 and unpremultiplied ARGB colours.
struct GradientStops {
    static constexpr int32_t kMaxStops = 16;
    uint8_t count = 0;
    uint8_t ratios[kMaxStops] = {};
    uint32_t colors[kMaxStops] = {};
};

// Gradient glow (isBevel clear) and gradient bevel (set): the effect value indexes a colour ramp.
class GradientBitmapFilter : public ShadowBitmapFilter {
public:
    explicit GradientBitmapFilter(bool bevel);
    GradientBitmapFilter(SParser* parser, bool bevel);
    GradientBitmapFilter(const GradientBitmapFilter&) = default;
    GradientBitmapFilter& operator=(const GradientBitmapFilter&) = default;
    ~GradientBitmapFilter() override;
    int32_t GetScriptObjectType() const override { return 32 + isBevel; }
    int32_t GetKind() const override { return 4 + 3 * isBevel; }
    const char* GetScriptClassName() const override;
    std::unique_ptr<BitmapFilter> Clone() const override { return std::make_unique<GradientBitmapFilter>(*this); }
    bool Equals(const BitmapFilter& other) const override;

    // Rebuilds the ramp after a change of the stops.
    void RebuildRamp();

    GradientStops stops;
    // Entry i is the premultiplied colour of the gradient at ratio i.
    uint32_t ramp[256] = {};

protected:
    uint32_t EffectColor(int32_t value, uint32_t highlight, uint32_t shadow) const override;
};

// Copies the alpha of the rectangle of a canvas into an 8-bit plane (inverted when asked).
void ExtractAlpha(PixelCanvas* canvas, uint8_t* out, const SRECT& rect, int32_t outStride, bool invert);
