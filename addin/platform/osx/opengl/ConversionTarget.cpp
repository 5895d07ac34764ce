#define GL_GLEXT_PROTOTYPES 1
#include "platform/osx/opengl/ConversionTarget.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "platform/osx/opengl/GLShaderProgram.h"

ConversionTarget::ConversionTarget() = default;
ConversionTarget::~ConversionTarget() = default;

void ConversionTarget::ReleaseGL() {
    m_width = m_height = 0;
    if (m_texture != 0) glDeleteTextures(1, &m_texture);
    if (m_framebuffer != 0) glDeleteFramebuffersEXT(1, &m_framebuffer);
    m_texture = m_framebuffer = 0;
    if (m_program != nullptr) m_program->ReleaseGL();
    m_dirty = true;
}

bool ConversionTarget::ConvertToTexture(const float m[9], int32_t width, int32_t height, int32_t frameFormat,
                                        float offset, float sx, float sy, uint32_t sourceTarget) {
    if (!m_dirty) return true;
    m_dirty = false;
    if (width <= 0 || height <= 0) return false;
    if (width != m_width || height != m_height) {
        if (m_texture != 0) glDeleteTextures(1, &m_texture);
        if (m_framebuffer != 0) glDeleteFramebuffersEXT(1, &m_framebuffer);
        m_texture = m_framebuffer = 0;
        m_width = width;
        m_height = height;
    }
    if (m_texture == 0) {
        glGenTextures(1, &m_texture);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    GLint previousFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &previousFramebuffer);
    if (m_framebuffer == 0) {
        glGenFramebuffersEXT(1, &m_framebuffer);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_framebuffer);
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, m_texture, 0);
    } else {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_framebuffer);
    }
    if (glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(previousFramebuffer));
        return false;
    }
    // A program for another layout or target is made anew.
    if (m_program == nullptr || m_programFormat != frameFormat || m_programTarget != sourceTarget) {
        m_program = MakeConversionProgram(frameFormat, sourceTarget);
        m_programFormat = frameFormat;
        m_programTarget = sourceTarget;
    }
    glPushAttrib(GL_VIEWPORT_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    bool drawn = m_program->Build() && m_program->Program() != 0;
    if (drawn) {
        glUseProgramObjectARB(m_program->Program());
        const float columns[3][4] = {{m[6], m[3], m[0], 0.0f}, {m[7], m[4], m[1], 0.0f}, {m[8], m[5], m[2], 0.0f}};
        for (int32_t i = 0; i < 3; ++i)
            if (m_program->ConstantLocation(i) >= 0) glUniform4fvARB(m_program->ConstantLocation(i), 1, columns[i]);
        const float lumaOffset = -offset / 256.0f;
        const float c3[4] = {lumaOffset, 0.0f, 0.0f, lumaOffset};
        if (m_program->ConstantLocation(3) >= 0) glUniform4fvARB(m_program->ConstantLocation(3), 1, c3);
        BindSource(m_program.get());
        const float u = static_cast<float>(width) * sx, v = static_cast<float>(height) * sy;
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glBegin(GL_TRIANGLE_STRIP);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(-1.0f, -1.0f);
        glTexCoord2f(u, 0.0f);
        glVertex2f(1.0f, -1.0f);
        glTexCoord2f(0.0f, v);
        glVertex2f(-1.0f, 1.0f);
        glTexCoord2f(u, v);
        glVertex2f(1.0f, 1.0f);
        glEnd();
        UnbindSource();
        glUseProgramObjectARB(0);
    }
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(previousFramebuffer));
    return drawn && glGetError() == GL_NO_ERROR;
}
