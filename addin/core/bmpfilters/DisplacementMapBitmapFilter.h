#pragma once

#include <memory>

#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/BitmapFilter.h"

// Moves pixels: two channels of a map pixel give a horizontal and a vertical offset and the
// destination pixel is the source sampled bilinearly at the displaced position. Positions outside
// the source wrap, clamp, stay undisplaced or take a colour, by the mode.
class DisplacementMapBitmapFilter : public BitmapFilter {
public:
    enum Mode : int32_t { kWrap = 0, kClamp = 1, kIgnore = 2, kColor = 3 };
    // Channel selectors.
    static constexpr uint32_t kRed = 1, kGreen = 2, kBlue = 4, kAlpha = 8;

    DisplacementMapBitmapFilter() = default;
    DisplacementMapBitmapFilter(const DisplacementMapBitmapFilter&) = default;
    DisplacementMapBitmapFilter& operator=(const DisplacementMapBitmapFilter&) = default;
    ~DisplacementMapBitmapFilter() override = default;

    static int32_t ModeFromName(const char* name);
    static const char* ModeName(int32_t mode);

    int32_t GetScriptObjectType() const override { return 36; }
    int32_t GetKind() const override { return kDisplacementMap; }
    void CalcFilterRect(const SRECT& clip, const SRECT& src, SRECT* out, int32_t multiplier,
                        const FilterScale& scale) const override;
    bool Apply(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, const SRECT& dstRect, const SRECT& clip,
               const FilterScale& scale) const override;
    // extra is the map canvas; sourceOrigin carries the band's map rectangle.
    bool ApplyBand(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, const SRECT& dstRect, const SRECT& clip,
                   const FilterScale& scale, void* extra, const SRECT& sourceOrigin) const override;
    const char* GetScriptClassName() const override { return "zorvel.filters.DisplacementMapFilter"; }
    std::unique_ptr<BitmapFilter> Clone() const override {
        return std::make_unique<DisplacementMapBitmapFilter>(*this);
    }
    bool Equals(const BitmapFilter& other) const override;

    // Sets the map (shared with its other holders) and forgets the analysis.
    void SetMap(std::shared_ptr<BitmapDataStore> map);
    void SetComponents(uint32_t x, uint32_t y);
    // The largest |channel - 128| of each selected component over the map.
    void Analyse() const;

    std::shared_ptr<BitmapDataStore> mapBitmap;
    int32_t mapPointX = 0;
    int32_t mapPointY = 0;
    uint32_t componentX = 0;
    uint32_t componentY = 0;
    float scaleX = 0;
    float scaleY = 0;
    int32_t mode = kWrap;
    uint32_t color = 0;
    mutable int32_t maxOffsetX = 0;
    mutable int32_t maxOffsetY = 0;
    mutable uint8_t analysed = 0;
};
