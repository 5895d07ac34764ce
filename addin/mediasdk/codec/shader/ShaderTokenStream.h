#pragma once

#include <cstdint>

#include "core/ShaderCode/ShaderCode.h"

namespace mediasdk {

// A video renderer's fragment shader as shader-model 2/3 tokens: the version token, constant
// definitions inserted at the front, instructions appended after reserving room, and the end
// token once. The tokens live in the runtime's shader token container, so the rasterizer's
// streams and the renderers' streams are one format read by one GLSL writer.
class ShaderTokenStream {
public:
    ShaderTokenStream(uint32_t versionToken, int32_t firstConstant) : m_code(versionToken, firstConstant) {}

    void reserve(int64_t n) { m_code.Reserve(n); }
    void append(uint32_t token) { m_code.Append(token); }
    // Appends the end token unless the stream already ended.
    void finish() { m_code.End(); }
    bool finished() const { return m_code.Ended(); }
    // The next free constant register, taken.
    int32_t takeConstant() {
        const int32_t reg = m_code.NextConstant();
        m_code.SetNextConstant(reg + 1);
        return reg;
    }
    // A constant definition at the front of the stream; answers the register number.
    int32_t insertConstant(int32_t reg, float x, float y, float z, float w) {
        m_code.InsertConstant(static_cast<uint32_t>(reg), x, y, z, w);
        return reg;
    }

    const uint32_t* tokens() const { return m_code.Tokens(); }
    int64_t count() const { return m_code.Count(); }
    int64_t capacity() const { return m_code.Capacity(); }
    const ShaderCode& code() const { return m_code; }

private:
    ShaderCode m_code;
};

// Turns a renderer's token stream into a GLSL fragment shader.
class ShaderTokenTranslator {
public:
    static constexpr uint32_t kTexture2D = 0x0DE1;

    // Appends the shader to output. Renderers that bind their textures to any target other than
    // GL_TEXTURE_2D get rectangle samplers. A stream of fewer than three tokens appends nothing.
    static void translate(const ShaderTokenStream& stream, ShaderText& output, uint32_t textureTarget) {
        stream.code().GenerateGLSL(output, textureTarget == kTexture2D ? kTexture2D : kShaderTextureRectangle);
    }
};

}  // namespace mediasdk
