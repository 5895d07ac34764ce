#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Bitmap3D/Pixasm.h"
#include "core/gpu/ShaderBuilder.h"
#include "platform/generic/stage3dgl/ShadersGLSL.h"

// Writes GLSL (old style, no version directive) from validated Pixasm programs, or from text appended
// piece by piece, and links the pair into a ShadersGLSL. Lives for one program upload.
class ShaderBuilderGLSL : public ShaderBuilder {
public:
    enum State : uint8_t { kEmpty = 0, kWritten = 2, kTranslated = 3 };
    void Attach(Context3D* context) override;
    bool BuildShader(int32_t kind, const uint8_t* program, size_t length, PixasmSummary& summary) override;
    bool SetShaderCode(int32_t kind, const void* code) override;
    void AddConstantName(int32_t kind, int32_t number, const char* name) override;
    void AddAttributeBinding(int32_t location, const char* name) override;
    void AddSamplerBinding(int32_t unit, const char* name) override;
    bool AppendDeclaration(int32_t kind, const char* text) override;
    bool AppendBody(int32_t kind, const char* text) override;
    // Compiles and links the texts (needs a current GL context); the caller owns the result.
    Shaders* TakeShaders() override;
    void Reset();
    // Translates one program of the pair (vertex first); a failed rewrite gives false. The summary is
    // replaced by the rewritten program's.
    bool Translate(int32_t kind, const uint8_t* program, size_t length, PixasmSummary& summary, const char* vendor,
                   const char* renderer, bool extraFlag, int32_t hint);

    // The full text of a kind as TakeShaders compiles it ("" when the kind is empty).
    std::string Source(int32_t kind) const;
    const std::vector<ShadersGLSL::Binding>& AttributeBindings() const { return m_attributes; }
    const std::vector<ShadersGLSL::Binding>& SamplerBindings() const { return m_samplers; }

private:
    struct Token;
    std::string Destination(int32_t kind, const Token& t, bool tegraKill, const char*& typeName) const;
    std::string SourceText(int32_t kind, const uint8_t* source, uint8_t mask, bool scalar, bool fullWidth) const;
    std::string RegisterText(int32_t kind, uint8_t type, uint16_t number) const;
    bool Declare(int32_t kind, const PixasmSummary& summary, bool tegraKill);
    void WriteBody(int32_t kind, const uint8_t* program, size_t length, const PixasmSummary& summary, bool tegraKill);

    std::string m_declarations[2], m_body[2];
    State m_state[2] = {kEmpty, kEmpty};
    std::vector<ShadersGLSL::Binding> m_constantNames[2];
    std::vector<ShadersGLSL::Binding> m_attributes, m_samplers;
    bool m_useConstantArray = false;
    bool m_useFragData = false;
    bool m_adrenoNormalize = false;
    uint32_t m_version = 1;
};
