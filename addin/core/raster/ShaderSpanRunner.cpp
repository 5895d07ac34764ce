#include "core/raster/ShaderSpanRunner.h"

#include "core/raster/ColorTransformTable.h"
#include "core/raster/PixelRoutines.h"
#include "core/raster/RFill.h"
#include "core/raster/RRaster.h"
#include "core/ssmir/ShaderInterpreter.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr float kFixedScale = 1.0f / 65536.0f;

void SetLanes(ShaderSampler& s, float x, float y) {
    for (int k = 0; k < 4; ++k) {
        s.xLanes[k] = s.rowStartX[k] = x + static_cast<float>(k) * s.dxdi;
        s.yLanes[k] = s.rowStartY[k] = y + static_cast<float>(k) * s.dydi;
    }
}

}  // namespace

void ShaderSpanRunner(const ShaderFillData& data, int32_t rowY, int32_t x0, int32_t x1, RPixel* span) {
    int32_t count = x1 - x0;
    if (count <= 0) return;
    // Device point (x0, rowY) in 16.16 through the matrix, then the pixel-centre offsets.
    int64_t mx = int64_t{data.a} * x0 + int64_t{data.c} * rowY + data.tx + data.centerX;
    int64_t my = int64_t{data.b} * x0 + int64_t{data.d} * rowY + data.ty + data.centerY;
    if (ShaderInterpreter* instance = data.instance) {
        ShaderSampler& s = instance->samplers[0];
        s.dxdi = static_cast<float>(data.a) * kFixedScale;
        s.dydi = static_cast<float>(data.b) * kFixedScale;
        s.dxdj = 0;
        s.dydj = 1.0f;
        s.offsetX = s.offsetY = -0.5f;
        auto* pixels = reinterpret_cast<uint8_t*>(span);
        instance->inputs[0] = ShaderInputDesc::Make(count, 1, kShaderFormatWide, 4, count * 8, pixels);
        SetLanes(s, static_cast<float>(mx) * kFixedScale + 0.5f, static_cast<float>(my) * kFixedScale + 0.5f);
        int32_t m = count / 4 * 4;
        if (m > 0) ShaderInterpreter::Run(instance, m, 1, 4);
        int32_t r = count - m;
        if (r > 0) {
            float offsetX = m > 0 ? s.offsetX : -0.5f;
            float offsetY = m > 0 ? s.offsetY : -0.5f;
            SetLanes(s, static_cast<float>(mx + int64_t{data.a} * m) * kFixedScale - offsetX,
                     static_cast<float>(my + int64_t{data.b} * m) * kFixedScale - offsetY);
            instance->inputs[0] = ShaderInputDesc::Make(r, 1, kShaderFormatWide, 4, r * 8, pixels + m * 8);
            ShaderInterpreter::Run(instance, r, 1, r);
        }
    }
    if (data.colorTable) data.colorTable->ApplyToSpan(span, count);
}

void ShaderSpanRunner(RFill* fill, int32_t x0, int32_t x1, RPixel* span) {
    if (!fill || !fill->typeData || !fill->raster) return;
    ShaderSpanRunner(*static_cast<const ShaderFillData*>(fill->typeData), fill->raster->rowY, x0, x1, span);
}

void ShaderDrawRun(RFill*, int32_t, int32_t, bool) { ZORVEL_ASSERT_FAILED(); }

void ShaderCompositeSpan(RFill* fill, int32_t x0, int32_t x1, RPixel* span) {
    if (x1 - x0 > kSpanPixels) {
        ZORVEL_ASSERT_FAILED();
        x1 = x0 + kSpanPixels;
    }
    if (x1 <= x0) return;
    // Transparent where the fill has no instance to run.
    RPixel own[kSpanPixels];
    ShaderSpanRunner(fill, x0, x1, own);
    ComposeFillSpan(fill, own, span, x1 - x0);
}

void ShaderPixelColor(RFill* fill, int32_t x) { ShaderSpanRunner(fill, x, x + 1, &fill->color); }
