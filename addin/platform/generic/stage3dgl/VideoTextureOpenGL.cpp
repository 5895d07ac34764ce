#include "platform/generic/stage3dgl/VideoTextureOpenGL.h"

#include <mutex>

#include "platform/generic/stage3dgl/Context3DOpenGL.h"

bool GLVideoSurface::UpdateFromFrame(const uint32_t* pixels, int32_t width, int32_t height, bool& updated) {
    updated = false;
    if (pixels == nullptr || width <= 0 || height <= 0) return false;
    if (m_name == 0) glGenTextures(1, &m_name);
    if (m_name == 0) return false;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (width != m_storedWidth || height != m_storedHeight) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        m_storedWidth = width;
        m_storedHeight = height;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    if (glGetError() != GL_NO_ERROR) return false;
    m_uploaded = true;
    updated = true;
    return true;
}

void GLVideoSurface::DeleteNames() {
    if (m_name != 0) glDeleteTextures(1, &m_name);
    m_name = 0;
    m_uploaded = false;
    m_storedWidth = m_storedHeight = 0;
}

VideoTextureOpenGL::VideoTextureOpenGL(Context3DOpenGL* context) : Context3DVideoTexture(context) {}

VideoTextureOpenGL::~VideoTextureOpenGL() {
    DeleteSurface();
    ReleaseAccounting();
}

Context3DOpenGL* VideoTextureOpenGL::GL() const { return static_cast<Context3DOpenGL*>(m_owner); }

void VideoTextureOpenGL::DeleteSurface() {
    std::unique_ptr<GLVideoSurface> surface;
    {
        std::lock_guard<std::recursive_mutex> hold(m_textureLock);
        surface = std::move(m_surface);
        sampleName = 0;
    }
    if (!surface) return;
    // Without a context its GL objects went with the context.
    Context3DOpenGL* context = GL();
    if (context == nullptr) return;
    Stage3DGPULock lock(context->GLContext(), kGPUOwnerResource, context, kGPUOwnerDraw, context);
    if (!lock.Ok()) return;
    context->GLContext()->PrepareObjectDeletion();
    surface->DeleteNames();
    context->Shadow().textureUnits[0] = 0;
}

void VideoTextureOpenGL::DetachFromContext() {
    DeleteSurface();
    ReleaseAccounting();
    m_format = 0;
    Context3DVideoTexture::DetachFromContext();
}

bool VideoTextureOpenGL::IsValid() const {
    return m_format >= 1 && m_format <= 15 && m_surface != nullptr && m_surface->IsReady();
}

bool VideoTextureOpenGL::SetSize(int32_t width, int32_t height) {
    std::lock_guard<std::recursive_mutex> hold(m_textureLock);
    if ((width != m_width || height != m_height) && m_surface) m_surface->Resize(width, height);
    return Context3DVideoTexture::SetSize(width, height);
}

bool VideoTextureOpenGL::AttachSurface() {
    std::lock_guard<std::recursive_mutex> hold(m_textureLock);
    if (GL() == nullptr) return false;
    if (m_surface) return true;
    m_surface = std::make_unique<GLVideoSurface>();
    m_surface->Resize(m_width, m_height);
    if (!m_surface->IsReady()) return false;
    UpdateLowestLevel(1);
    return true;
}

void VideoTextureOpenGL::DetachSurface() { DeleteSurface(); }

bool VideoTextureOpenGL::UpdateFrame(bool& updated) {
    updated = false;
    Context3DOpenGL* context = GL();
    if (context == nullptr) return false;
    // The GPU lock first, then the texture's: the draws hold the GPU lock when they update.
    Stage3DGPULock lock(context->GLContext(), kGPUOwnerResource, context, kGPUOwnerDraw, context);
    std::lock_guard<std::recursive_mutex> hold(m_textureLock);
    if (!m_frameDirty) return true;
    if (!m_surface || !lock.Ok()) return false;
    if (m_frame.empty()) return true;
    m_frameDirty = false;
    // The surface keeps one GL name for all frames, so the units that bound it stay right.
    return m_surface->UpdateFromFrame(m_frame.data(), m_frameWidth, m_frameHeight, updated);
}

bool VideoTextureOpenGL::HasFrame() const {
    std::lock_guard<std::recursive_mutex> hold(m_textureLock);
    return m_surface != nullptr && m_surface->TextureName(0) != 0;
}

void VideoTextureOpenGL::BindForSampler(int32_t slot) {
    std::lock_guard<std::recursive_mutex> hold(m_textureLock);
    (void)slot;
    if (m_width == 0 || !m_surface || m_surface->TextureName(0) == 0) return;
    target = m_surface->TextureTarget();
    // One texture set per frame: every sampler slot reads the frame's one plane.
    sampleName = m_surface->TextureName(0);
}
