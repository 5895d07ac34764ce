#include "platform/generic/stage3dgl/RenderSurfaceOpenGL.h"

#include <algorithm>
#include <bit>

#include "platform/PlayerTrace.h"
#include "platform/generic/stage3dgl/Context3DOpenGL.h"
#include "platform/generic/stage3dgl/GLTextureHandle.h"

namespace {

int32_t RoundUpPowerOfTwo(int32_t v) { return v <= 1 ? 1 : int32_t(std::bit_ceil(uint32_t(v))); }

void InvalidateViewportAndScissor(GLStateShadow& s) {
    s.viewportWidth = s.viewportHeight = 16385;
    s.scissor[0] = s.scissor[2] = 16385;
}

GLuint NewColorTexture(GLenum target, GLint internalFormat, GLenum format, GLenum type, int32_t width, int32_t height) {
    GLuint name = 0;
    glGenTextures(1, &name);
    if (!name) return 0;
    glBindTexture(target, name);
    glTexImage2D(target, 0, internalFormat, width, height, 0, format, type, nullptr);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(target, 0);
    return name;
}

}  // namespace

RenderSurfaceOpenGL::RenderSurfaceOpenGL(Stage3DGLContext* glContext, Context3DOpenGL* context, bool primary)
    : m_glContext(glContext), m_context(context), m_primary(primary) {}

RenderSurfaceOpenGL::~RenderSurfaceOpenGL() { Release(); }

void RenderSurfaceOpenGL::BindFramebuffer() {
    int64_t& shadow = m_context->Shadow().framebuffer;
    if (shadow != int64_t(m_framebuffer)) {
        shadow = int64_t(m_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    }
}

bool RenderSurfaceOpenGL::Matches(int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil,
                                  int32_t format, int32_t variant, int32_t* outWidth, int32_t* outHeight) const {
    if (m_glContext && m_glContext->RequiresPowerOfTwo()) {
        width = RoundUpPowerOfTwo(width);
        height = RoundUpPowerOfTwo(height);
    }
    if (outWidth && outHeight) {
        *outWidth = width;
        *outHeight = height;
    }
    return width == m_width && height == m_height && depthAndStencil == m_depthStencilAllocated &&
           antiAlias == m_antiAlias && format == m_format && variant == m_variant;
}

bool RenderSurfaceOpenGL::Configure(int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil,
                                    int32_t format, int32_t variant, bool primary) {
    int32_t w = width, h = height;
    if (Matches(width, height, antiAlias, depthAndStencil, format, variant, &w, &h)) {
        m_requestedWidth = width;
        m_requestedHeight = height;
        return true;
    }
    const bool ok = Allocate(w, h, antiAlias, depthAndStencil, format, variant, primary);
    m_requestedWidth = width;
    m_requestedHeight = height;
    return ok;
}

bool RenderSurfaceOpenGL::Allocate(int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil,
                                   int32_t format, int32_t variant, bool primary) {
    Release();
    PlayerTrace("KAVRIK OPENGL ALLOC: %dx%d, aa=%d, depth=%s primary=%s format=%d \n", width, height, antiAlias,
                depthAndStencil ? "on" : "off", primary ? "yes" : "no", format);
    if (!m_context || width <= 0 || height <= 0) return false;
    GLStateShadow& shadow = m_context->Shadow();
    InvalidateViewportAndScissor(shadow);
    if (primary && m_glContext->IsWindowRectMode()) {
        m_windowMode = true;
        if (format != kFormatBgra) {
            ZORVEL_ASSERT_FAILED();
            return false;
        }
        if (!m_glContext->AllocateWindowSurface(width, height, antiAlias, depthAndStencil) ||
            !m_glContext->BindWindowFramebuffer())
            return false;
    } else {
        m_windowMode = false;
        glGenFramebuffers(1, &m_framebuffer);
        if (!m_framebuffer) return false;
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        shadow.framebuffer = int64_t(m_framebuffer);
        m_samples = 0;
        if (antiAlias != 0) {
            GLint maxSamples = 0;
            glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
            if (glGetError() == GL_NO_ERROR)
                m_samples = std::min<GLsizei>(maxSamples, GLsizei(1) << std::min(antiAlias, 16));
        }
        const GLenum target = m_glContext->ColorTextureTarget();
        const GLFormatRow& row = m_context->FormatRow(format);
        m_colorTexture[0] =
            NewColorTexture(target, GLint(row.internalFormat), row.pixelFormat, row.pixelType, width, height);
        if (!m_colorTexture[0]) return false;
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, m_colorTexture[0], 0);
        if (m_samples > 0 && width < 2048 && height < 2048 && format == kFormatBgra &&
            m_glContext->HasExtension("GL_EXT_framebuffer_multisample") &&
            m_glContext->HasExtension("GL_EXT_framebuffer_blit")) {
            glGenRenderbuffers(1, &m_msaaColor[0]);
            if (!m_msaaColor[0]) return false;
            glBindRenderbuffer(GL_RENDERBUFFER, m_msaaColor[0]);
            bool stored = false;
            for (GLsizei samples = m_samples; samples >= 1 && !stored; samples /= 2) {
                glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
                if (glGetError() == GL_NO_ERROR) {
                    stored = true;
                    m_samples = samples;
                }
            }
            if (stored) {
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_msaaColor[0]);
                m_multisampled = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
            }
            if (!m_multisampled) {
                glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, m_colorTexture[0], 0);
                glDeleteRenderbuffers(1, &m_msaaColor[0]);
                m_msaaColor[0] = 0;
            }
        }
        if (depthAndStencil) {
            glGenRenderbuffers(1, &m_depthStencil);
            if (!m_depthStencil) return false;
            glBindRenderbuffer(GL_RENDERBUFFER, m_depthStencil);
            if (m_multisampled)
                glRenderbufferStorageMultisample(GL_RENDERBUFFER, m_samples, GL_DEPTH24_STENCIL8, width, height);
            else
                glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depthStencil);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depthStencil);
            if (glGetError() != GL_NO_ERROR) {
                // Separate depth and stencil buffers where the packed one is refused.
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
                glDeleteRenderbuffers(1, &m_depthStencil);
                m_depthStencil = 0;
                glGenRenderbuffers(1, &m_depthOnly);
                glBindRenderbuffer(GL_RENDERBUFFER, m_depthOnly);
                glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depthOnly);
                glGenRenderbuffers(1, &m_stencilOnly);
                glBindRenderbuffer(GL_RENDERBUFFER, m_stencilOnly);
                glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, width, height);
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_stencilOnly);
                if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
                    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
                    glDeleteRenderbuffers(1, &m_stencilOnly);
                    m_stencilOnly = 0;
                }
            }
            glBindRenderbuffer(GL_RENDERBUFFER, 0);
        }
        if (primary && !m_multisampled) {
            m_colorTexture[1] = NewColorTexture(target, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, width, height);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, m_colorTexture[1], 0);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, m_colorTexture[0], 0);
        }
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            ZORVEL_ASSERT_FAILED();
            return false;
        }
    }
    shadow.textureUnits[0] = 0;
    shadow.framebuffer = int64_t(m_framebuffer);
    m_drawIndex = 0;
    m_width = m_requestedWidth = width;
    m_height = m_requestedHeight = height;
    m_antiAlias = m_requestedAntiAlias = antiAlias;
    m_depthStencilAllocated = m_requestedDepthStencil = depthAndStencil;
    m_format = format;
    m_variant = variant;
    return true;
}

bool RenderSurfaceOpenGL::Reconfigure(int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil,
                                      int32_t format, bool primary) {
    if (m_glContext->RequiresPowerOfTwo()) ZORVEL_ASSERT_FAILED();
    if (m_windowMode == m_glContext->IsWindowRectMode() && m_width >= width && m_height >= height &&
        (!depthAndStencil || m_depthStencilAllocated) && antiAlias == m_antiAlias && format == m_format) {
        m_requestedWidth = width;
        m_requestedHeight = height;
        m_requestedDepthStencil = depthAndStencil;
        return true;
    }
    return Allocate(width, height, antiAlias, depthAndStencil, format, 0, primary);
}

bool RenderSurfaceOpenGL::Activate() {
    GLStateShadow& shadow = m_context->Shadow();
    if (shadow.framebuffer != int64_t(m_framebuffer)) {
        shadow.framebuffer = int64_t(m_framebuffer);
        InvalidateViewportAndScissor(shadow);
        if (m_windowMode) {
            if (!m_glContext->BindWindowFramebuffer()) return false;
        } else {
            glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        }
    }
    if (!m_windowMode && m_context->Profile() >= 4 && m_drawBuffersDirty) {
        glDrawBuffers(4, m_drawBuffers);
        m_drawBuffersDirty = false;
    }
    if (!m_initialClearDone && m_depthStencil) {
        glClearStencil(0);
        glStencilMask(255);
        glClearDepth(0.0);
        glDepthMask(GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClear(GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        m_initialClearDone = true;
    }
    return true;
}

void RenderSurfaceOpenGL::Deactivate() {
    if (!m_context || m_context->Shadow().framebuffer == 0) return;
    m_context->Shadow().framebuffer = 0;
    if (m_glContext->IsWindowRectMode())
        m_glContext->BindWindowFramebuffer();
    else
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

GLenum RenderSurfaceOpenGL::AttachmentTarget(GLTextureHandle& handle, Context3DTextureBase* texture,
                                             int32_t face) const {
    if (texture->GetType() == kResourceCubeTexture) return GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
    if (handle.target != GL_TEXTURE_2D) ZORVEL_ASSERT_FAILED();
    return GL_TEXTURE_2D;
}

bool RenderSurfaceOpenGL::BindTarget(Context3DTextureBase* texture, int32_t face) {
    GLTextureHandle* handle = texture ? GLHandleOf(texture) : nullptr;
    if (!handle || m_attached[0]) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    m_attached[0] = handle;
    m_attachedFace[0] = face;
    if (!handle->BeginRenderTarget(face)) return false;
    GLStateShadow& shadow = m_context->Shadow();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(handle->target, handle->mainName);
    const GLenum target = AttachmentTarget(*handle, texture, face);
    if (!m_multisampled) {
        BindFramebuffer();
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, handle->mainName, 0);
    } else if (!texture->m_freshTarget) {
        // Drawing continues on the texture's current contents.
        GLuint temporary[2] = {};
        glGenFramebuffers(2, temporary);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, temporary[0]);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, handle->mainName, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, temporary[1]);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_msaaColor[0]);
        glBlitFramebuffer(0, 0, m_requestedWidth, m_requestedHeight, 0, 0, m_requestedWidth, m_requestedHeight,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glDeleteFramebuffers(2, temporary);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        shadow.framebuffer = int64_t(m_framebuffer);
    }
    if (texture->m_freshTarget && !m_initialClearDone) m_initialClearDone = true;
    texture->m_freshTarget = false;
    glBindTexture(handle->target, 0);
    handle->cachedSampler = GLTextureHandle::kInvalidSampler;
    shadow.textureUnits[0] = 0;
    shadow.viewportWidth = shadow.viewportHeight = 16385;
    return true;
}

void RenderSurfaceOpenGL::Resolve(Context3DTextureBase* texture, int32_t face) {
    GLTextureHandle* handle = texture ? GLHandleOf(texture) : nullptr;
    if (!handle || handle != m_attached[0] || face != m_attachedFace[0]) ZORVEL_ASSERT_FAILED();
    m_attached[0] = nullptr;
    BindFramebuffer();
    if (handle && !handle->EndRenderTarget(face)) ZORVEL_ASSERT_FAILED();
    if (handle && m_multisampled) {
        ResolveInto(handle->mainName, AttachmentTarget(*handle, texture, face), 0);
    } else if (handle) {
        if (texture->GetType() == kResourceCubeTexture && m_context->Sgx540DetachQuirk()) {
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_CUBE_MAP, handle->mainName);
            glCopyTexSubImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, 0, 0, 0, 0, 0, 0);
            m_context->Shadow().textureUnits[0] = 0;
        }
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    }
    m_context->Shadow().viewportWidth = m_context->Shadow().viewportHeight = 16385;
}

bool RenderSurfaceOpenGL::AttachColor(Context3DTextureBase* texture, int32_t face, int32_t index) {
    GLTextureHandle* handle = texture ? GLHandleOf(texture) : nullptr;
    if (index < 1 || index > 3 || !handle) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    m_attached[index] = handle;
    m_attachedFace[index] = face;
    m_drawBuffers[index] = GLenum(GL_COLOR_ATTACHMENT0 + index);
    BindFramebuffer();
    const GLenum attachment = GLenum(GL_COLOR_ATTACHMENT0 + index);
    if (m_multisampled) {
        if (!m_msaaColor[index]) {
            glGenRenderbuffers(1, &m_msaaColor[index]);
            glBindRenderbuffer(GL_RENDERBUFFER, m_msaaColor[index]);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, m_samples, GL_RGBA8, m_requestedWidth, m_requestedHeight);
            glBindRenderbuffer(GL_RENDERBUFFER, 0);
            if (glGetError() != GL_NO_ERROR) return false;
        }
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, m_msaaColor[index]);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    } else {
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, AttachmentTarget(*handle, texture, face), handle->mainName,
                               0);
    }
    m_drawBuffersDirty = true;
    m_context->Shadow().viewportWidth = m_context->Shadow().viewportHeight = 16385;
    handle->cachedSampler = GLTextureHandle::kInvalidSampler;
    return true;
}

void RenderSurfaceOpenGL::DetachColor(Context3DTextureBase* texture, int32_t face, int32_t index) {
    GLTextureHandle* handle = texture ? GLHandleOf(texture) : nullptr;
    if (index < 1 || index > 3 || !handle || handle != m_attached[index] || face != m_attachedFace[index]) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    BindFramebuffer();
    const GLenum attachment = GLenum(GL_COLOR_ATTACHMENT0 + index);
    if (m_multisampled) {
        ResolveInto(handle->mainName, AttachmentTarget(*handle, texture, face), index);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, 0);
    } else {
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
    }
    m_attached[index] = nullptr;
    m_drawBuffers[index] = GL_NONE;
    m_drawBuffersDirty = true;
    m_context->Shadow().viewportWidth = m_context->Shadow().viewportHeight = 16385;
    handle->cachedSampler = GLTextureHandle::kInvalidSampler;
}

void RenderSurfaceOpenGL::ResolveInto(GLuint texture, GLenum target, int32_t index) {
    if (!m_multisampled) return;
    GLuint temporary[2] = {};
    glGenFramebuffers(2, temporary);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, temporary[0]);
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_msaaColor[index]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, temporary[1]);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, 0);
    glDisable(GL_SCISSOR_TEST);
    for (int32_t& v : m_context->Shadow().scissor) v = 0;
    glBlitFramebuffer(0, 0, m_requestedWidth, m_requestedHeight, 0, 0, m_requestedWidth, m_requestedHeight,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, 0, 0);
    glDeleteFramebuffers(2, temporary);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    m_context->Shadow().framebuffer = int64_t(m_framebuffer);
}

void RenderSurfaceOpenGL::ReadPixels(uint8_t* destination, int32_t width, int32_t height, int32_t rowBytes,
                                     bool forceOpaque) {
    if (!m_context || !destination) return;
    const int32_t rows = std::min(height, m_requestedHeight), columns = std::min(width, m_requestedWidth);
    if (rows <= 0 || columns <= 0 || int64_t(rowBytes) < int64_t(columns) * 4) return;
    GLuint temporary = 0;
    if (!m_colorTexture[0]) {
        if (!m_glContext->IsWindowRectMode()) ZORVEL_ASSERT_FAILED();
    } else if (m_multisampled) {
        const GLenum target = m_glContext->ColorTextureTarget();
        ResolveInto(m_colorTexture[m_drawIndex], target, 0);
        glGenFramebuffers(1, &temporary);
        glBindFramebuffer(GL_FRAMEBUFFER, temporary);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, m_colorTexture[m_drawIndex], 0);
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    }
    glPixelStorei(GL_PACK_ROW_LENGTH, rowBytes / 4);
    glReadPixels(0, 0, columns, rows, GL_BGRA, GL_UNSIGNED_BYTE, destination);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (temporary) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, m_glContext->ColorTextureTarget(), 0, 0);
        glDeleteFramebuffers(1, &temporary);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    m_context->Shadow().framebuffer = int64_t(m_framebuffer);
    if (forceOpaque)
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < columns; ++x) destination[int64_t(y) * rowBytes + 4 * x + 3] = 255;
}

void RenderSurfaceOpenGL::CopyToTexture(GLuint name) {
    if (!name || !m_context) return;
    const GLenum target = m_glContext->ColorTextureTarget();
    if (m_multisampled) {
        ResolveInto(name, target, 0);
        return;
    }
    BindFramebuffer();
    glBindTexture(target, name);
    glCopyTexImage2D(target, 0, GL_RGB, 0, 0, m_requestedWidth, m_requestedHeight, 0);
    glBindTexture(target, 0);
    m_context->Shadow().textureUnits[0] = 0;
}

void RenderSurfaceOpenGL::Swap() {
    if (!m_colorTexture[1]) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    m_drawIndex ^= 1;
    BindFramebuffer();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, m_glContext->ColorTextureTarget(),
                           m_colorTexture[m_drawIndex], 0);
}

void RenderSurfaceOpenGL::Release() {
    if (m_glContext) m_glContext->PrepareObjectDeletion();
    for (GLuint& t : m_colorTexture)
        if (t) {
            glDeleteTextures(1, &t);
            t = 0;
        }
    for (GLuint* r : {&m_msaaColor[0], &m_msaaColor[1], &m_msaaColor[2], &m_msaaColor[3], &m_depthStencil, &m_depthOnly,
                      &m_stencilOnly})
        if (*r) {
            glDeleteRenderbuffers(1, r);
            *r = 0;
        }
    if (m_framebuffer) {
        glDeleteFramebuffers(1, &m_framebuffer);
        if (m_context && m_context->Shadow().framebuffer == int64_t(m_framebuffer))
            m_context->Shadow().framebuffer = -1;
        m_framebuffer = 0;
    }
    m_multisampled = false;
    m_requestedWidth = m_requestedHeight = m_requestedAntiAlias = 0;
    m_requestedDepthStencil = false;
    m_width = m_height = m_antiAlias = m_format = m_variant = 0;
    m_depthStencilAllocated = false;
    for (int i = 1; i < 4; ++i) m_drawBuffers[i] = GL_NONE;
    m_drawBuffersDirty = true;
}
