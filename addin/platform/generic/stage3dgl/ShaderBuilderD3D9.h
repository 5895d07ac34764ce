#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/Bitmap3D/Pixasm.h"
#include "core/ShaderCode/ShaderCode.h"
#include "core/gpu/ShaderBuilder.h"

// Turns validated Pixasm programs into Direct3D 9 shader token streams (models 2.0, 2.x and 3.0)
// and counts their resources against the shader models' limits. Here no renderer runs the
// streams: a builder without a context builds and analyses each shader so that baseline programs
// keep the limits of the smallest shader models; the last stream of each kind is kept for
// inspection until the next build. Lives for one program upload.
class ShaderBuilderD3D9 : public ShaderBuilder {
public:
    // Our own constants: cK..cK+3; the half-pixel offset of vertex shaders is c254.
    static constexpr uint32_t kOffsetConstant = 254;

    explicit ShaderBuilderD3D9(bool constrained) : m_constrained(constrained) {}

    bool BuildShader(int32_t kind, const uint8_t* program, size_t length, PixasmSummary& summary) override;
    bool SetShaderCode(int32_t kind, const void* code) override;
    void AddConstantName(int32_t, int32_t, const char*) override {}
    void AddAttributeBinding(int32_t, const char*) override {}
    void AddSamplerBinding(int32_t, const char*) override {}
    // No renderer takes the streams here: none.
    Shaders* TakeShaders() override { return nullptr; }

    // The last stream built for a kind, ended, or null.
    const ShaderCode* Code(int32_t kind) const { return kind == 0 || kind == 1 ? m_code[kind].get() : nullptr; }
    // Its counts and the shader model's limits.
    const ShaderCodeStats& Stats(int32_t kind) const { return m_stats[kind == 0 ? 0 : 1]; }

    // One parameter token of a Pixasm destination or source (8 bytes at `p`).
    uint32_t MakeDestToken(int32_t kind, const uint8_t* destination, uint32_t resultModifier) const;
    uint32_t MakeSourceToken(int32_t kind, const uint8_t* source, uint32_t sourceModifier) const;

private:
    bool Translate(int32_t kind, const uint8_t* token, ShaderCode& code);
    void SetLimits(ShaderCodeStats& stats) const;

    bool m_constrained;
    uint32_t m_attributeRegister[kPixasmMaxAttributes] = {};
    uint32_t m_extraConstantBase = 0;  // K
    uint32_t m_scratchBase = 0;        // S; the position temporary is S + 4
    int32_t m_major = 2, m_minor = 0;
    std::unique_ptr<ShaderCode> m_code[2];
    ShaderCodeStats m_stats[2] = {};
};
