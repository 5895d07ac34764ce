// The filter objects' property conversions on any numbers, then the native filters they fill
// applied to a small canvas: every setter's limits must leave a filter that measures and runs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/bmpfilters/BlurBitmapFilter.h"
#include "core/bmpfilters/ConvolutionBitmapFilter.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "core/bmpfilters/ShadowBitmapFilter.h"
#include "zvmglue/geometry/FilterProperties.h"

namespace {

constexpr int32_t kSide = 8;

// Script's integer conversion of a number, without leaving the int range.
int32_t ToInt(double value) { return value > -2147483648.0 && value < 2147483648.0 ? static_cast<int32_t>(value) : 0; }

// The gradient stops and the convolution kernel as their setters fill them.
void SetMore(GradientBitmapFilter& gradient, ConvolutionBitmapFilter& convolution, uint8_t op, double value) {
    GradientStops& stops = gradient.stops;
    switch (op % 8) {
    case 0:
        if (stops.count < GradientStops::kMaxStops) ++stops.count;
        stops.colors[stops.count - 1] = WithRgb(stops.colors[stops.count - 1], LowBits(value));
        break;
    case 1:
        if (stops.count > 0)
            stops.colors[stops.count - 1] = (stops.colors[stops.count - 1] & 0xFFFFFFu) | (AlphaByte(value) << 24);
        break;
    case 2:
        if (stops.count > 0) stops.ratios[stops.count - 1] = RatioOf(value);
        break;
    case 3: convolution.SetMatrixSize(ConvolutionSide(value), convolution.matrixY); break;
    case 4: convolution.SetMatrixSize(convolution.matrixX, ConvolutionSide(value)); break;
    case 5:
        if (convolution.count() > 0)
            convolution.matrix[LowBits(value) % static_cast<uint32_t>(convolution.count())] = static_cast<float>(value);
        break;
    case 6: convolution.divisor = static_cast<float>(value); break;
    case 7: convolution.bias = static_cast<float>(value); break;
    }
    gradient.RebuildRamp();
}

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
    BevelBitmapFilter bevel;
    GradientBitmapFilter gradient(size / 3 % 2 == 1);
    ConvolutionBitmapFilter convolution;
    BlurBitmapFilter blur;
    for (size_t at = 0; at + 9 <= size; at += 9) {
        double value;
        std::memcpy(&value, data + at + 1, sizeof value);
        const uint8_t op = data[at];
        if (op >= 0x80) {
            SetMore(gradient, convolution, op, value);
            continue;
        }
        Set(shadow, blur, op, value);
        Set(glow, blur, op, value);
        Set(bevel, blur, op, value);
        Set(gradient, blur, op, value);
        // The type: inner, outer or full.
        bevel.onTop = gradient.onTop = static_cast<uint8_t>(op % 3 == 2);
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
    // Two shadow-family filters an input, as many as before the bevel and gradient kinds came: a
    // large blur of quality 15 costs seconds on each, and an input must stay within the smoke's
    // time-out.
    const BitmapFilter* family[] = {&glow, &bevel, &gradient};
    const BitmapFilter* filters[] = {&shadow, family[size % 3], &convolution, &blur};
    for (const BitmapFilter* filter : filters) {
        SRECT out;
        filter->CalcFilterRect(all, all, &out, 1, scale);
        filter->Apply(src.get(), all, dst.get(), all, all, scale);
    }
    return 0;
}
