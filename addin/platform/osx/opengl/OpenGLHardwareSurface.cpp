#define GL_GLEXT_PROTOTYPES 1
#include "platform/osx/opengl/OpenGLHardwareSurface.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <optional>

#include "core/GPULock.h"
#include "core/raster/MemoryCanvas.h"
#include "platform/osx/opengl/OpenGLBitBuffer.h"

namespace {

// Holds the compositor's context lock, its GPU lock and the current context for one GL step.
class GLStep {
public:
    explicit GLStep(OpenGLBitBufferBase* compositor) : m_compositor(compositor) {
        m_locked = compositor->LockContext();
        if (!m_locked) return;
        m_gpu.emplace(compositor->GetGPULock(), GPULock::kStageBuffer);
        m_current = compositor->BeginCurrent(true);
    }
    ~GLStep() {
        if (m_current) m_compositor->EndCurrent();
        m_gpu.reset();
        if (m_locked) m_compositor->UnlockContext();
    }
    GLStep(const GLStep&) = delete;
    GLStep& operator=(const GLStep&) = delete;
    bool Ok() const { return m_current; }

private:
    OpenGLBitBufferBase* m_compositor;
    std::optional<GPULockHolder> m_gpu;
    bool m_locked = false;
    bool m_current = false;
};

void MakeTexture(GLuint* name, int32_t width, int32_t height) {
    glGenTextures(1, name);
    glBindTexture(GL_TEXTURE_2D, *name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace

OpenGLHardwareSurface::OpenGLHardwareSurface(OpenGLBitBufferBase* compositor, int32_t width, int32_t height)
    : GPUResource(compositor), m_compositor(compositor), m_width(width), m_height(height) {}

OpenGLHardwareSurface::~OpenGLHardwareSurface() { ReleaseGL(); }

bool OpenGLHardwareSurface::Create() {
    if (m_texture != 0) return true;
    if (m_width <= 0 || m_height <= 0) return false;
    GLStep step(m_compositor);
    if (!step.Ok()) return false;
    MakeTexture(&m_texture, m_width, m_height);
    MakeTexture(&m_scratch, m_width, m_height);
    glGenFramebuffersEXT(1, &m_framebuffer);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_framebuffer);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, m_texture, 0);
    const bool complete = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
    if (complete) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    m_compositor->BindDefaultFramebuffer();
    if (!complete || glGetError() != GL_NO_ERROR) {
        DeleteObjects();
        return false;
    }
    return true;
}

bool OpenGLHardwareSurface::Upload(const MemoryCanvas& staging, const SRECT& rect, uint64_t token) {
    const SRECT r{std::max(0, rect.xmin), std::min({m_width, staging.Width(), rect.xmax}), std::max(0, rect.ymin),
                  std::min({m_height, staging.Height(), rect.ymax})};
    if (r.xmin >= r.xmax || r.ymin >= r.ymax) return true;
    if (m_texture == 0 || staging.Bits() == nullptr) return false;
    GLStep step(m_compositor);
    if (!step.Ok()) return false;
    const int32_t w = r.xmax - r.xmin, h = r.ymax - r.ymin;
    glBindTexture(GL_TEXTURE_2D, m_scratch);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, staging.RowBytes() / 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE,
                    staging.Bits() + int64_t{staging.RowBytes()} * r.ymin + int64_t{r.xmin} * 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Rows of the surface texture are the canvas's rows, top row first at texture row 0.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_framebuffer);
    glViewport(0, 0, m_width, m_height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, m_width, 0, m_height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glUseProgramObjectARB(0);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    const float u = static_cast<float>(w) / static_cast<float>(m_width);
    const float v = static_cast<float>(h) / static_cast<float>(m_height);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2i(r.xmin, r.ymin);
    glTexCoord2f(u, 0);
    glVertex2i(r.xmax, r.ymin);
    glTexCoord2f(u, v);
    glVertex2i(r.xmax, r.ymax);
    glTexCoord2f(0, v);
    glVertex2i(r.xmin, r.ymax);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, 0);
    m_compositor->BindDefaultFramebuffer();
    m_lastToken = token;
    m_lost = false;
    return glGetError() == GL_NO_ERROR;
}

bool OpenGLHardwareSurface::Fill(const SRECT& rect, uint32_t pixel) {
    const SRECT r{std::max(0, rect.xmin), std::min(m_width, rect.xmax), std::max(0, rect.ymin),
                  std::min(m_height, rect.ymax)};
    if (r.xmin >= r.xmax || r.ymin >= r.ymax) return true;
    if (m_texture == 0) return false;
    GLStep step(m_compositor);
    if (!step.Ok()) return false;
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_framebuffer);
    glEnable(GL_SCISSOR_TEST);
    // Texture row 0 is the canvas's top row, and the framebuffer's row 0 too.
    glScissor(r.xmin, r.ymin, r.xmax - r.xmin, r.ymax - r.ymin);
    const auto channel = [pixel](int shift) { return static_cast<float>((pixel >> shift) & 0xFF) / 255.0f; };
    glClearColor(channel(16), channel(8), channel(0), channel(24));
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    m_compositor->BindDefaultFramebuffer();
    return glGetError() == GL_NO_ERROR;
}

bool OpenGLHardwareSurface::ReadBack(MemoryCanvas* dst) {
    if (m_texture == 0 || dst == nullptr || dst->Bits() == nullptr || dst->Width() < m_width ||
        dst->Height() < m_height)
        return false;
    GLStep step(m_compositor);
    if (!step.Ok()) return false;
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, dst->RowBytes() / 4);
    glReadPixels(0, 0, m_width, m_height, GL_BGRA, GL_UNSIGNED_BYTE, dst->Bits());
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    m_compositor->BindDefaultFramebuffer();
    return glGetError() == GL_NO_ERROR;
}

void OpenGLHardwareSurface::DeleteObjects() {
    if (m_framebuffer != 0) glDeleteFramebuffersEXT(1, &m_framebuffer);
    if (m_texture != 0) glDeleteTextures(1, &m_texture);
    if (m_scratch != 0) glDeleteTextures(1, &m_scratch);
    m_framebuffer = m_texture = m_scratch = 0;
}

void OpenGLHardwareSurface::ReleaseGL() {
    if (m_texture == 0 && m_scratch == 0 && m_framebuffer == 0) return;
    {
        GLStep step(m_compositor);
        if (step.Ok()) DeleteObjects();
    }
    m_framebuffer = m_texture = m_scratch = 0;
    m_lost = true;
}
