#pragma once

#include "core/bmpfilters/BitmapFilter.h"

class ShaderObject;
class ShaderProgram;

// Every destination pixel computed by a user shader in the software interpreter, the filtered
// image (with a transparent one-pixel frame) as the shader's first input. The area may be extended
// on each side.
class ShaderBitmapFilter : public BitmapFilter {
public:
    ShaderBitmapFilter() = default;
    // A deep copy of the other's program.
    ShaderBitmapFilter(const ShaderBitmapFilter& other);
    ShaderBitmapFilter& operator=(const ShaderBitmapFilter& other);
    ~ShaderBitmapFilter() override;

    // Takes a reference on program (dropping the old one when it differs) and stores the shader
    // object, which identifies the filter for Equals.
    void SetShader(ShaderObject* shader, ShaderProgram* program);

    // No legacy-script object: an assertion and 0.
    int32_t GetScriptObjectType() const override;
    int32_t GetKind() const override { return kShader; }
    void CalcFilterRect(const SRECT& clip, const SRECT& src, SRECT* out, int32_t multiplier,
                        const FilterScale& scale) const override;
    bool Apply(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, const SRECT& dstRect, const SRECT& clip,
               const FilterScale& scale) const override;
    bool ApplyBand(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, const SRECT& dstRect, const SRECT& clip,
                   const FilterScale& scale, void* extra, const SRECT& sourceOrigin) const override;
    const char* GetScriptClassName() const override { return "zorvel.filters.ShaderFilter"; }
    std::unique_ptr<BitmapFilter> Clone() const override { return std::make_unique<ShaderBitmapFilter>(*this); }
    bool Equals(const BitmapFilter& other) const override;

    ShaderProgram* Program() const { return m_program; }

    // The script Shader the filter was built from, not counted (the script ShaderFilter holds it)
    // and never read here: it identifies the filter for Equals.
    ShaderObject* shaderObject = nullptr;
    // Pixels added on the left, right, top and bottom (each at least 0).
    int32_t extension[4] = {0, 0, 0, 0};

private:
    ShaderProgram* m_program = nullptr;
};
