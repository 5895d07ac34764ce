#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/Bitmap3D/Pixasm.h"
#include "core/ShaderCode/ShaderCode.h"
#include "core/gpu/ShaderBuilder.h"
#include "core/gpu/ShadersSwift.h"
#include "core/gpu/SwiftRenderDevice.h"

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
    // A builder for the software renderer's device: attached to a context it fills a
    // `ShadersSwift` pair of that device (registered in owner's list, which may be none), and
    // `TakeShaders` hands the pair over once the renderer made both shaders.
    ShaderBuilderD3D9(bool constrained, SwiftRenderDevice* device, GPUResourceList* owner);
    ~ShaderBuilderD3D9() override;
    ShaderBuilderD3D9(const ShaderBuilderD3D9&) = delete;
    ShaderBuilderD3D9& operator=(const ShaderBuilderD3D9&) = delete;
    void Attach(Context3D* context) override;

    bool BuildShader(int32_t kind, const uint8_t* program, size_t length, PixasmSummary& summary) override;
    bool SetShaderCode(int32_t kind, const void* code) override;
    void AddConstantName(int32_t, int32_t, const char*) override {}
    void AddAttributeBinding(int32_t, const char*) override {}
    void AddSamplerBinding(int32_t, const char*) override {}
    // The pair, once the renderer made both shaders from its streams; none without an attached
    // device, or when the renderer refuses a stream (the pair is then destroyed).
    Shaders* TakeShaders() override;

    // The last stream built for a kind (the pair's while attached), ended, or null.
    const ShaderCode* Code(int32_t kind) const;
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
    SwiftRenderDevice* m_device = nullptr;
    GPUResourceList* m_owner = nullptr;
    Context3D* m_context = nullptr;
    std::unique_ptr<ShadersSwift> m_pair;
    ShaderCodeStats m_stats[2] = {};
};
