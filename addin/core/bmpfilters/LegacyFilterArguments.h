#pragma once

#include <cstdint>
#include <string>

class BlurBitmapFilter;
class ShadowBitmapFilter;
class GradientBitmapFilter;
class ColorMatrixBitmapFilter;
class ConvolutionBitmapFilter;

// The arguments of a legacy-script `new` of a filter class, converted by the script engine's own
// rules: what the constructors below read. Arguments are taken in order; the first missing one
// ends the reading. Stands in for the engine's call record until its class glue binds the filters.
class LegacyFilterArguments {
public:
    virtual ~LegacyFilterArguments() = default;
    virtual int32_t Count() const = 0;
    virtual double Number(int32_t i) const = 0;
    virtual uint32_t UInt32(int32_t i) const = 0;
    virtual bool Boolean(int32_t i) const = 0;
    virtual std::string String(int32_t i) const = 0;
    // Array arguments: whether argument i is an object, its length and element k.
    virtual bool IsObject(int32_t i) const = 0;
    virtual uint32_t Length(int32_t i) const = 0;
    virtual double ElementNumber(int32_t i, uint32_t k) const = 0;
    virtual uint32_t ElementUInt32(int32_t i, uint32_t k) const = 0;
};

// Null arguments (or none) leave the class defaults.
void ConstructLegacyDropShadow(ShadowBitmapFilter* filter, const LegacyFilterArguments* args);
void ConstructLegacyGlow(ShadowBitmapFilter* filter, const LegacyFilterArguments* args);
void ConstructLegacyBlur(BlurBitmapFilter* filter, const LegacyFilterArguments* args);
void ConstructLegacyBevel(ShadowBitmapFilter* filter, const LegacyFilterArguments* args);
void ConstructLegacyGradient(GradientBitmapFilter* filter, const LegacyFilterArguments* args);
// The matrix (20 numbers of the first argument), prepared.
void ConstructLegacyColorMatrix(ColorMatrixBitmapFilter* filter, const LegacyFilterArguments* args);
// matrixX, matrixY, the weights, divisor (the weights' sum when not given), bias, preserveAlpha,
// clamp, color (alpha forced opaque) and alpha.
void ConstructLegacyConvolution(ConvolutionBitmapFilter* filter, const LegacyFilterArguments* args);

// count numbers of the array argument i as floats, missing elements 0; false (nothing written)
// when the argument is not an object.
bool ReadScriptNumberArray(const LegacyFilterArguments& args, int32_t i, float* out, int32_t count);
