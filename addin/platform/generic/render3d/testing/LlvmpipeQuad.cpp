#include "platform/generic/render3d/testing/LlvmpipeQuad.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

LlvmpipeQuad::LlvmpipeQuad(int32_t width, int32_t height, int32_t textureWidth, int32_t textureHeight,
                           const std::vector<uint8_t>& texels)
    : m_width(width), m_height(height), m_textureWidth(textureWidth), m_textureHeight(textureHeight) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) return;
    m_display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, &major, &minor) || !eglBindAPI(EGL_OPENGL_API)) return;
    m_context = eglCreateContext(m_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    if (m_context == EGL_NO_CONTEXT || eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context) != EGL_TRUE)
        return;
    glGenFramebuffers(1, &m_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    glGenRenderbuffers(1, &m_colour);
    glBindRenderbuffer(GL_RENDERBUFFER, m_colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colour);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return;
    glGenTextures(1, &m_texture);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, textureWidth, textureHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glViewport(0, 0, width, height);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    m_ready = true;
}

LlvmpipeQuad::~LlvmpipeQuad() {
    if (m_context == EGL_NO_CONTEXT) return;
    glDeleteTextures(1, &m_texture);
    glDeleteRenderbuffers(1, &m_colour);
    glDeleteFramebuffers(1, &m_fbo);
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(m_display, m_context);
}

void LlvmpipeQuad::Draw(const float m[16], const PerspectiveProjection& p) {
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Eye space (scaled pixels) to clip space: x and y where the renderer puts them (y down on our
    // canvas, up in GL's), depth clipped at the near plane, w the eye depth.
    const double f = p.focalLength, cx = p.scaledCentre[0], cy = p.scaledCentre[1];
    const double sx = 2.0 / (m_width * p.scale), sy = 2.0 / (m_height * p.scale);
    const float projection[16] = {static_cast<float>(sx * f),
                                  0,
                                  0,
                                  0,
                                  0,
                                  static_cast<float>(-sy * f),
                                  0,
                                  0,
                                  static_cast<float>(sx * cx - 1),
                                  static_cast<float>(1 - sy * cy),
                                  -1,
                                  1,
                                  0,
                                  0,
                                  static_cast<float>(2 * p.NearZ()),
                                  0};
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const double k = p.scale / 20.0;
    const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    glBegin(GL_QUADS);
    for (const auto& c : corners) {
        const double x = c[0] * m_textureWidth * 20, y = c[1] * m_textureHeight * 20;
        glTexCoord2d(c[0], c[1]);
        glVertex3d((x * m[0] + y * m[4] + m[12]) * k - cx, (x * m[1] + y * m[5] + m[13]) * k - cy,
                   (x * m[2] + y * m[6] + m[14]) * k + f);
    }
    glEnd();
    glFinish();
}

MemoryCanvas LlvmpipeQuad::ReadBack() const {
    std::vector<uint8_t> rgba(static_cast<size_t>(m_width) * m_height * 4);
    glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    MemoryCanvas out;
    out.Allocate(m_width, m_height);
    for (int32_t y = 0; y < m_height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(out.Bits() + int64_t{y} * out.RowBytes());
        const uint8_t* from = rgba.data() + static_cast<size_t>(m_height - 1 - y) * m_width * 4;
        for (int32_t x = 0; x < m_width; ++x, from += 4)
            row[x] = 0xFF000000u | uint32_t{from[0]} << 16 | uint32_t{from[1]} << 8 | from[2];
    }
    return out;
}
