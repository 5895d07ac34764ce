#pragma once

#include <cstdint>

class ShaderCode;

// Pixel-program version tokens of the two callers.
constexpr uint32_t kVideoShaderFlipChainVersion = 0xFFFF0200;
constexpr uint32_t kVideoShaderCompositorVersion = 0xFFFF0201;
// The first constant register a caller leaves free for the builder.
constexpr int32_t kVideoShaderFirstConstant = 13;

// Appends to code the program that samples a decoded frame of the format (0-15; above 15 as 8)
// and leaves its colour in r0 (rgb in xyz, alpha in w): RGB = c0 (Y + offset) + c1 (U - 0.5) +
// c2 (V - 0.5) with the matrix columns the caller sets in c0-c2 and the luma offset in c3 (x for
// three planes, w otherwise); c13 = (0.5, -0.0625, -0.5, 1) is defined here. rectangleCoords:
// the planes are rectangle textures in texels, so half-size chroma is sampled at half the
// coordinates. channels: the components (2 bits each) of luma, U and V in two-plane and packed
// layouts. useT1 selects texture coordinate set 1.
void BuildVideoConversionShader(ShaderCode* code, int32_t format, bool rectangleCoords, uint32_t channels, bool useT1);
