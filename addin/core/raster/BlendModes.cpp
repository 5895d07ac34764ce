#include "core/raster/BlendModes.h"

#include <algorithm>

#include "core/ssmir/ShaderInterpreter.h"

namespace {
constexpr int32_t kColorLanes = 3;

inline int32_t Div255(int32_t x) { return (x + (x >> 8) + 1) >> 8; }

// The alpha of the separable modes.
inline int32_t SeparableAlpha(int32_t sa, int32_t da) { return da == 255 ? 255 : sa + Div255(da * (255 - sa)); }

// One more than the nearest DIV255 of X except at 65280.
inline int32_t OverlayE(int32_t s, int32_t d, int32_t sa, int32_t da) {
    int32_t x = sa * da - s * da - d * sa + 2 * s * d;
    return (x + ((x + 255) >> 8) + 256) >> 8;
}

inline int32_t Clamp8(int32_t v) { return std::clamp(v, 0, 255); }

void Blend(const RPixel& src, RPixel* dst, int32_t mode) {
    const int32_t sa = src.lane[RPixel::kAlpha], da = dst->lane[RPixel::kAlpha];
    int32_t out[4];
    int32_t alpha = SeparableAlpha(sa, da);
    for (int32_t i = 0; i < kColorLanes; ++i) {
        const int32_t s = src.lane[i], d = dst->lane[i];
        int32_t v = 0;
        switch (mode) {
        case kBlendModeMultiply: v = Div255(s * d + s * (255 - da) + d * (255 - sa)); break;
        case kBlendModeScreen: v = Div255(255 * s + 255 * d - s * d); break;
        case kBlendModeLighten: v = std::max(s + Div255(d * (255 - sa)), d + Div255(s * (255 - da))); break;
        case kBlendModeDarken: v = std::min(s + Div255(d * (255 - sa)), d + Div255(s * (255 - da))); break;
        case kBlendModeDifference: v = Div255(255 * s + 255 * d - 2 * std::min(s * da, d * sa)); break;
        case kBlendModeAdd: v = std::min(s + d, 255); break;
        case kBlendModeSubtract: v = std::max(d - s, 0); break;
        case kBlendModeInvert: v = Div255(d * (255 - sa) + sa * (255 - d)); break;
        case kBlendModeAlpha: v = Div255(sa * d); break;
        case kBlendModeErase: v = Div255((255 - sa) * d); break;
        case kBlendModeOverlay:
            v = d <= (da >> 1) ? Div255(s * (2 * d + 255 - da) + d * (255 - sa)) : s + d - OverlayE(s, d, sa, da);
            break;
        case kBlendModeHardlight:
            v = s <= (sa >> 1) ? Div255(s * (2 * d + 255 - da) + d * (255 - sa)) : s + d - OverlayE(s, d, sa, da);
            break;
        default: v = (s + ((d * (256 - sa)) >> 8)) & 0xFF; break;
        }
        out[i] = Clamp8(v);
    }
    switch (mode) {
    case kBlendModeAdd:
    case kBlendModeSubtract: alpha = std::min(sa + da, 255); break;
    case kBlendModeAlpha: alpha = Div255(sa * da); break;
    case kBlendModeErase: alpha = Div255((255 - sa) * da); break;
    case kBlendModeMultiply:
    case kBlendModeScreen:
    case kBlendModeLighten:
    case kBlendModeDarken:
    case kBlendModeDifference:
    case kBlendModeInvert:
    case kBlendModeOverlay:
    case kBlendModeHardlight: break;
    default: alpha = (sa + ((da * (256 - sa)) >> 8)) & 0xFF; break;
    }
    for (int32_t i = 0; i < kColorLanes; ++i) dst->lane[i] = static_cast<uint16_t>(out[i]);
    dst->lane[RPixel::kAlpha] = static_cast<uint16_t>(Clamp8(alpha));
}
}  // namespace

namespace {
// Output and background at dst, foreground at src (one pixel for all with single), over count
// pixels: batches of four, then the remainder.
void RunBlendShader(ShaderInterpreter* shader, const RPixel* src, RPixel* dst, int32_t count, bool single) {
    auto bind = [&](int32_t offset, int32_t n) {
        auto* out = reinterpret_cast<uint8_t*>(dst + offset);
        // The shader reads its inputs and never writes them.
        auto* in = reinterpret_cast<uint8_t*>(const_cast<RPixel*>(single ? src : src + offset));
        shader->inputs[0] = ShaderInputDesc::Make(n, 1, kShaderFormatWide, 4, n * 8, out);
        shader->inputs[1] = ShaderInputDesc::Make(n, 1, kShaderFormatWide, 4, n * 8, out);
        shader->inputs[2] = ShaderInputDesc::Make(single ? 1 : n, 1, kShaderFormatWide, 4, (single ? 1 : n) * 8, in);
    };
    // The output and both inputs line up pixel for pixel.
    for (int32_t i = 0; i <= 2; ++i) shader->samplers[i].flags |= kSamplerDirect;
    if (single) {
        shader->samplers[2].flags |= kSamplerNoStep;
    } else {
        shader->samplers[2].flags &= ~kSamplerNoStep;
    }
    const int32_t m = count / 4 * 4;
    if (m > 0) {
        bind(0, m);
        ShaderInterpreter::Run(shader, m, 1, 4);
    }
    if (count > m) {
        bind(m, count - m);
        ShaderInterpreter::Run(shader, count - m, 1, count - m);
    }
}
}  // namespace

void BlendPixel(const RPixel& source, RPixel* destination, int32_t mode, ShaderInterpreter* shader) {
    if (mode == kBlendModeShader) {
        if (shader != nullptr) {
            RunBlendShader(shader, &source, destination, 1, true);
        } else {
            *destination = RPixel{{255, 255, 0, 0}};
        }
        return;
    }
    Blend(source, destination, mode);
}

void BlendSpan(const RPixel* source, RPixel* destination, int32_t count, int32_t mode, bool singleSource,
               ShaderInterpreter* shader) {
    if (mode == kBlendModeShader) {
        if (shader != nullptr && count > 0) {
            RunBlendShader(shader, source, destination, count, singleSource);
            return;
        }
        mode = kBlendModeNormal;
    }
    for (int32_t i = 0; i < count; ++i) Blend(singleSource ? source[0] : source[i], &destination[i], mode);
}

ShaderInterpreter* LayerShaderInstance(void* shader, int32_t threadIndex) {
    if (shader == nullptr) return nullptr;
    return ShaderInterpreter::InstanceAt(static_cast<ShaderInterpreter*>(shader),
                                         static_cast<uint32_t>(threadIndex + 1));
}

void PrepareLayerShader(void* shader) {
    if (shader == nullptr) return;
    for (uint32_t i = 1; i < 16; ++i) ShaderInterpreter::GetInstance(static_cast<ShaderInterpreter*>(shader), i);
}
