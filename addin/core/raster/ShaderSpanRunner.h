#pragma once

#include <cstdint>

#include "core/raster/RPixel.h"
#include "core/sobject/ColorTransform.h"

class RFill;
class ShaderInterpreter;
struct ColorTransformTable;

// The type data of a shader fill.
struct ShaderFillData {
    // 16.16 matrix from device pixels to shader space.
    int32_t a = 65536, b = 0, c = 0, d = 65536, tx = 0, ty = 0;
    // 16.16 pixel-centre offsets added after mapping, set by the build.
    int32_t centerX = 0, centerY = 0;
    // The fill's own instance, or a thread copy's; none leaves the span's pixels as they are.
    ShaderInterpreter* instance = nullptr;
    // Built from colorTransform by the fill's build and freed when its built state goes (a
    // thread copy only points at its owner's).
    const ColorTransformTable* colorTable = nullptr;
    ColorTransform colorTransform;
};

// The shader fill's paint routines: spans and single pixels come from the shader span runner,
// composed over the span by the fill's blend mode; whole runs are never drawn directly.
void ShaderDrawRun(RFill* fill, int32_t x0, int32_t x1, bool opaque);
void ShaderCompositeSpan(RFill* fill, int32_t x0, int32_t x1, RPixel* span);
void ShaderPixelColor(RFill* fill, int32_t x);

// Writes the shader's pixels for [x0, x1) of row rowY into span (x1 - x0 wide pixels): batches of
// four, then the remainder, then the fill's colour transform.
void ShaderSpanRunner(const ShaderFillData& data, int32_t rowY, int32_t x0, int32_t x1, RPixel* span);
// The same for a shader fill on its rasterizer's current row.
void ShaderSpanRunner(RFill* fill, int32_t x0, int32_t x1, RPixel* span);
