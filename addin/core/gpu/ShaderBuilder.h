#pragma once

#include <cstddef>
#include <cstdint>

struct PixasmSummary;
class Context3D;
class Shaders;

// Turns the Pixasm programs of one upload into a back-end's shader form; lives for that upload.
// Kind 0 is the vertex shader, 1 the fragment shader.
class ShaderBuilder {
public:
    virtual ~ShaderBuilder() = default;
    virtual void Attach(Context3D* context);
    virtual bool BuildShader(int32_t kind, const uint8_t* program, size_t length, PixasmSummary& summary);
    virtual bool SetShaderCode(int32_t kind, const void* code);
    virtual void AddConstantName(int32_t kind, int32_t number, const char* name) = 0;
    virtual void AddAttributeBinding(int32_t location, const char* name) = 0;
    virtual void AddSamplerBinding(int32_t unit, const char* name) = 0;
    virtual bool AppendDeclaration(int32_t kind, const char* text);
    virtual bool AppendBody(int32_t kind, const char* text);
    virtual int32_t Reserved() { return 0; }
    // The linked pair; the caller owns it.
    virtual Shaders* TakeShaders() = 0;
};
