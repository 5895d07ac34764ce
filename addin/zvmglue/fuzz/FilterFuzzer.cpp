// The filter objects' property conversions on any numbers, then the native filters they fill
// applied to a small canvas: every setter's limits must leave a filter that measures and runs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/bmpfilters/BlurBitmapFilter.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "core/bmpfilters/ShadowBitmapFilter.h"
#include "zvmglue/FilterProperties.h"

namespace {

constexpr int32_t kSide = 8;

// Script's integer conversion of a number, without leaving the int range.
int32_t ToInt(double value) { return value > -2147483648.0 && value < 2147483648.0 ? static_cast<int32_t>(value) : 0; }

void Set(ShadowBitmapFilter& shadow, BlurBitmapFilter& blur, uint8_t op, double value) {
    switch (op % 10) {
    case 0: shadow.blurX = blur.blurX = ClampBlur(value); break;
    case 1: shadow.blurY = blur.blurY = ClampBlur(value); break;
    case 2: shadow.quality = blur.quality = ClampQuality(ToInt(value)); break;
    case 3: shadow.strength = StrengthFromScript(value); break;
    case 4: shadow.color = WithAlpha(shadow.color, value); break;
    case 5: shadow.color = WithRgb(shadow.color, static_cast<uint32_t>(ToInt(value))); break;
    case 6: shadow.angle = DegreesToRadians(value); break;
    case 7: shadow.distance = value > -64 && value < 64 ? value : 0; break;
    case 8: shadow.inner = static_cast<uint8_t>(value > 0); break;
    case 9: shadow.knockout = static_cast<uint8_t>(value > 0); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DropShadowBitmapFilter shadow;
    GlowBitmapFilter glow;
    BlurBitmapFilter blur;
    for (size_t at = 0; at + 9 <= size; at += 9) {
        double value;
        std::memcpy(&value, data + at + 1, sizeof value);
        Set(shadow, blur, data[at], value);
        Set(glow, blur, data[at], value);
    }
    std::unique_ptr<PixelCanvas> src = PixelCanvas::Create(kSide, kSide, 1);
    std::unique_ptr<PixelCanvas> dst = PixelCanvas::Create(kSide, kSide, 1);
    if (!src || !dst) return 0;
    SRECT all;
    all.xmin = 0;
    all.xmax = kSide;
    all.ymin = 0;
    all.ymax = kSide;
    FilterScale scale;
    const BitmapFilter* filters[3] = {&shadow, &glow, &blur};
    for (const BitmapFilter* filter : filters) {
        SRECT out;
        filter->CalcFilterRect(all, all, &out, 1, scale);
        filter->Apply(src.get(), all, dst.get(), all, all, scale);
    }
    return 0;
}
