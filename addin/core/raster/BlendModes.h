#pragma once

#include <cstdint>

#include "core/raster/RPixel.h"

// Blend modes as the display list numbers them.
enum RBlendMode : int32_t {
    kBlendModeOpaque = 0,
    kBlendModeNormal = 1,
    kBlendModeLayer = 2,
    kBlendModeMultiply = 3,
    kBlendModeScreen = 4,
    kBlendModeLighten = 5,
    kBlendModeDarken = 6,
    kBlendModeDifference = 7,
    kBlendModeAdd = 8,
    kBlendModeSubtract = 9,
    kBlendModeInvert = 10,
    kBlendModeAlpha = 11,
    kBlendModeErase = 12,
    kBlendModeOverlay = 13,
    kBlendModeHardlight = 14,
    kBlendModeShader = 15,
};

class ShaderInterpreter;

// Blends premultiplied source pixels onto destination pixels in place. The shader mode runs the
// layer's shader instance with the destination as its output and first input (the background)
// and the source as its second (the foreground); without an instance it marks a pixel (blue and
// green 255, transparent) and blends spans normally.
void BlendPixel(const RPixel& source, RPixel* destination, int32_t mode, ShaderInterpreter* shader = nullptr);
void BlendSpan(const RPixel* source, RPixel* destination, int32_t count, int32_t mode, bool singleSource,
               ShaderInterpreter* shader = nullptr);
// The instance of a layer's blend shader that the rasterizer's thread runs (its inputs were
// taken from the shader's when the layer's edges were added), or null.
ShaderInterpreter* LayerShaderInstance(void* shader, int32_t threadIndex);
// Readies the per-thread instances of a blend shader before painting.
void PrepareLayerShader(void* shader);
