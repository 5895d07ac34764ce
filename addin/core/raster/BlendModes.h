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

// Blends premultiplied source pixels onto destination pixels in place. A shader layer without
// a shader instance marks its pixel (blue and green 255, transparent) and blends its spans
// normally; shader instances are not carried yet.
void BlendPixel(const RPixel& source, RPixel* destination, int32_t mode);
void BlendSpan(const RPixel* source, RPixel* destination, int32_t count, int32_t mode, bool singleSource);
