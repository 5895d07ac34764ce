#define GL_GLEXT_PROTOTYPES 1
#include "platform/osx/opengl/GLShaderProgram.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <string>

#include "core/ShaderCode/ShaderCode.h"
#include "core/videocodec/StageVideoSurface.h"
#include "platform/generic/videoshader/VideoConversionShader.h"
#include "platform/osx/opengl/OpenGLVideoFrame.h"

namespace {

constexpr uint32_t kRectangle = 0x84F5;

int32_t ShaderFormatOf(int32_t frameFormat) {
    switch (frameFormat) {
    case OpenGLVideoFrame::kFormatBGRA: return 3;
    case OpenGLVideoFrame::kFormatLumaChroma: return 9;
    case OpenGLVideoFrame::kFormatThreePlanes: return 8;
    default: return 3;
    }
}

}  // namespace

GLShaderProgram::GLShaderProgram(std::unique_ptr<ShaderCode> code, uint32_t target)
    : m_code(std::move(code)), m_target(target) {
    for (int32_t& u : m_uniforms) u = -1;
}

GLShaderProgram::~GLShaderProgram() { ReleaseGL(); }

bool GLShaderProgram::Build() {
    if (!m_generated) {
        ShaderText text;
        m_code->GenerateGLSL(text, m_target);
        m_source.assign(text.Data(), static_cast<size_t>(text.Length()));
        m_generated = true;
    }
    if (m_shader == 0) {
        m_shader = glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
        const char* source = m_source.c_str();
        glShaderSourceARB(m_shader, 1, &source, nullptr);
        glCompileShaderARB(m_shader);
        GLint compiled = 0;
        glGetObjectParameterivARB(m_shader, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
        if (compiled == 0) {
            glDeleteObjectARB(m_shader);
            m_shader = 0;
            return false;
        }
    }
    if (m_program != 0) return true;
    const GLhandleARB program = glCreateProgramObjectARB();
    glAttachObjectARB(program, m_shader);
    glLinkProgramARB(program);
    GLint linked = 0;
    glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &linked);
    if (linked == 0) {
        glDeleteObjectARB(program);
        return false;
    }
    m_program = program;
    glUseProgramObjectARB(program);
    for (int32_t i = 0; i < kSamplers; ++i)
        m_uniforms[i] = glGetUniformLocationARB(program, ("s" + std::to_string(i)).c_str());
    for (int32_t i = 0; i < kConstants; ++i)
        m_uniforms[kSamplers + i] = glGetUniformLocationARB(program, ("c" + std::to_string(i)).c_str());
    glUseProgramObjectARB(0);
    return glGetError() == GL_NO_ERROR;
}

void GLShaderProgram::ReleaseGL() {
    if (m_program != 0) glDeleteObjectARB(m_program);
    if (m_shader != 0) glDeleteObjectARB(m_shader);
    m_program = m_shader = 0;
    for (int32_t& u : m_uniforms) u = -1;
}

std::unique_ptr<GLShaderProgram> MakeConversionProgram(int32_t frameFormat, uint32_t target) {
    auto code = std::make_unique<ShaderCode>(kVideoShaderCompositorVersion, kVideoShaderFirstConstant);
    // Luma x, U y, V z of the two-plane layout's samples (the luminance-alpha chroma texel
    // carries Cb in its luminance, read as x, y and z, and Cr in its alpha, w).
    const uint32_t channels = frameFormat == OpenGLVideoFrame::kFormatLumaChroma ? (0u | 0u << 2 | 3u << 4) : 0x24u;
    const int32_t shaderFormat = ShaderFormatOf(frameFormat);
    // The conversion leaves the colour in r0. A BGRA picture's alpha is the builder's; the planar
    // layouts would keep whatever their luma texture reads as alpha, so their surface is opaque.
    const bool hasAlpha = shaderFormat == 3;
    StageVideoSurface::BuildSurfaceShader(
        hasAlpha,
        [&](ShaderCode& c) {
            BuildVideoConversionShader(&c, shaderFormat, target == kRectangle, channels, false);
            // The builder's helper constant holds the first register it was left.
            c.SetNextConstant(std::max(c.NextConstant(), kVideoShaderFirstConstant + 1));
            return 0u;
        },
        code.get());
    return std::make_unique<GLShaderProgram>(std::move(code), target);
}

bool DrawVideoFrame(GLShaderProgram* program, OpenGLVideoFrame* frame, const float m[9], float offset,
                    const SRECT& source, const SRECT& destination) {
    if (source.xmin >= source.xmax || source.ymin >= source.ymax || destination.xmin >= destination.xmax ||
        destination.ymin >= destination.ymax)
        return true;
    if (!program->Build() || program->Program() == 0) return false;
    glUseProgramObjectARB(program->Program());
    const float columns[3][4] = {{m[6], m[3], m[0], 0.0f}, {m[7], m[4], m[1], 0.0f}, {m[8], m[5], m[2], 0.0f}};
    for (int32_t i = 0; i < 3; ++i)
        if (program->ConstantLocation(i) >= 0) glUniform4fvARB(program->ConstantLocation(i), 1, columns[i]);
    // The luma offset in x (three planes) and in w (the other layouts): each program reads one.
    const float lumaOffset = -offset / 256.0f;
    const float c3[4] = {lumaOffset, 0.0f, 0.0f, lumaOffset};
    if (program->ConstantLocation(3) >= 0) glUniform4fvARB(program->ConstantLocation(3), 1, c3);
    for (int32_t i = 0; i < frame->PlaneCount(); ++i) {
        if (frame->BindPlane(i, i) == 0) return false;
        if (program->SamplerLocation(i) >= 0) glUniform1iARB(program->SamplerLocation(i), i);
    }
    float sx = 1.0f, sy = 1.0f;
    frame->GetTexScale(&sx, &sy);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_TRIANGLE_STRIP);
    for (int32_t corner = 0; corner < 4; ++corner) {
        const bool right = (corner & 1) != 0;
        const bool bottom = (corner & 2) != 0;
        glTexCoord2f(static_cast<float>(right ? source.xmax : source.xmin) * sx,
                     static_cast<float>(bottom ? source.ymax : source.ymin) * sy);
        glVertex2i(right ? destination.xmax : destination.xmin, bottom ? destination.ymax : destination.ymin);
    }
    glEnd();
    for (int32_t i = frame->PlaneCount() - 1; i >= 0; --i) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + i));
        glBindTexture(frame->GetTextureTarget(), 0);
        glDisable(frame->GetTextureTarget());
    }
    glUseProgramObjectARB(0);
    return true;
}

void DrawTexturedQuad(const SRECT& src, const SRECT& dst, float sx, float sy) {
    const float u0 = static_cast<float>(src.xmin) * sx, u1 = static_cast<float>(src.xmax) * sx;
    const float v0 = static_cast<float>(src.ymin) * sy, v1 = static_cast<float>(src.ymax) * sy;
    glBegin(GL_QUADS);
    glTexCoord2f(u0, v0);
    glVertex2i(dst.xmin, dst.ymin);
    glTexCoord2f(u1, v0);
    glVertex2i(dst.xmax, dst.ymin);
    glTexCoord2f(u1, v1);
    glVertex2i(dst.xmax, dst.ymax);
    glTexCoord2f(u0, v1);
    glVertex2i(dst.xmin, dst.ymax);
    glEnd();
}
