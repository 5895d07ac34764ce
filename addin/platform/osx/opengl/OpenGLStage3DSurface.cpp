#define GL_GLEXT_PROTOTYPES 1
#include "platform/osx/opengl/OpenGLStage3DSurface.h"

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/CorePlayer/CorePlayer.h"
#include "core/GPULock.h"
#include "core/PlayerHost/GPUCompositor.h"
#include "core/PlayerHost/View.h"
#include "platform/PlayerTrace.h"
#include "platform/generic/stage3dgl/Context3DOpenGL.h"
#include "platform/generic/stage3dgl/Context3DSwift.h"
#include "platform/generic/stage3dgl/RenderSurfaceOpenGL.h"

struct OpenGLStage3DSurface::SavedCurrent {
    Display* glxDisplay = nullptr;
    GLXContext glxContext = nullptr;
    GLXDrawable glxDraw = 0, glxRead = 0;
    EGLDisplay eglDisplay = EGL_NO_DISPLAY;
    EGLContext eglContext = EGL_NO_CONTEXT;
    EGLSurface eglDraw = EGL_NO_SURFACE, eglRead = EGL_NO_SURFACE;
};

OpenGLStage3DSurface::OpenGLStage3DSurface(OpenGLBitBufferBase* compositor, int32_t planeIndex)
    : m_compositor(compositor), m_planeIndex(planeIndex) {}

bool OpenGLStage3DSurface::MakeCurrent() {
    if (m_saved == nullptr) m_saved = std::make_unique<SavedCurrent>();
    SavedCurrent& saved = *m_saved;
    saved = SavedCurrent{};
    saved.glxContext = glXGetCurrentContext();
    if (saved.glxContext != nullptr) {
        saved.glxDisplay = glXGetCurrentDisplay();
        saved.glxDraw = glXGetCurrentDrawable();
        saved.glxRead = glXGetCurrentReadDrawable();
        glXMakeContextCurrent(saved.glxDisplay, None, None, nullptr);
    }
    saved.eglContext = eglGetCurrentContext();
    if (saved.eglContext != EGL_NO_CONTEXT) {
        saved.eglDisplay = eglGetCurrentDisplay();
        saved.eglDraw = eglGetCurrentSurface(EGL_DRAW);
        saved.eglRead = eglGetCurrentSurface(EGL_READ);
    }
    if (EGLStage3DGLContext::MakeCurrent()) return true;
    RestoreSaved();
    return false;
}

void OpenGLStage3DSurface::ReleaseCurrent() {
    EGLStage3DGLContext::ReleaseCurrent();
    RestoreSaved();
}

void OpenGLStage3DSurface::RestoreSaved() {
    if (m_saved == nullptr) return;
    SavedCurrent& saved = *m_saved;
    if (saved.eglContext != EGL_NO_CONTEXT)
        eglMakeCurrent(saved.eglDisplay, saved.eglDraw, saved.eglRead, saved.eglContext);
    if (saved.glxContext != nullptr)
        glXMakeContextCurrent(saved.glxDisplay, saved.glxDraw, saved.glxRead, saved.glxContext);
    saved = SavedCurrent{};
}

OpenGLStage3DSurface* OpenGLStage3DSurface::Create(OpenGLBitBufferBase* compositor, int32_t planeIndex) {
    if (compositor == nullptr) return nullptr;
    if (planeIndex < 0 || planeIndex >= OpenGLBitBufferBase::kMaxStage3DPlanes) {
        // -1 asks for no plane; any other index outside the four slots is a caller's fault.
        constexpr int32_t kNoPlane = -1, kBadPlaneIndex = 1699;
        if (planeIndex != kNoPlane) ReportAssertFailure("openglbitmap", kBadPlaneIndex);
        return nullptr;
    }
    std::unique_ptr<OpenGLStage3DSurface> surface(new OpenGLStage3DSurface(compositor, planeIndex));
    if (!surface->Open()) return nullptr;
    compositor->SetStage3DPlane(planeIndex, surface.get());
    return surface.release();
}

OpenGLStage3DSurface::~OpenGLStage3DSurface() {
    DeleteTexture();
    OpenGLBitBufferBase* compositor = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        compositor = m_compositor;
        m_compositor = nullptr;
    }
    if (compositor != nullptr) compositor->ClearStage3DPlane(m_planeIndex, this);
}

void OpenGLStage3DSurface::DeleteTexture() {
    OpenGLBitBufferBase* compositor = m_compositor;
    if (compositor == nullptr || m_texture == 0 || !compositor->LockContext()) return;
    {
        GPULockHolder lock(compositor->GetGPULock(), GPULock::kStage3DRelease);
        if (compositor->BeginCurrent(true)) {
            const GLuint name = m_texture;
            glDeleteTextures(1, &name);
            compositor->EndCurrent();
        }
    }
    compositor->UnlockContext();
    m_texture = 0;
    m_textureWidth = m_textureHeight = 0;
}

bool OpenGLStage3DSurface::PresentBackBuffer(RenderSurfaceOpenGL* backBuffer, void* /*display*/) {
    if (backBuffer == nullptr) return false;
    int32_t width = 0, height = 0;
    backBuffer->GetSize(width, height);
    if (width <= 0 || height <= 0) return false;
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    {
        Stage3DGPULock lock(this, kGPUOwnerPresent, nullptr, kGPULockUnconditional, nullptr);
        if (!lock.Ok()) return false;
        // The back-end's vertex epilogue flips y: GL's first row is the layer's top row.
        backBuffer->ReadPixels(pixels.data(), width, height, width * 4, false);
    }
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_compositor == nullptr) return false;
    m_frame.swap(pixels);
    m_frameWidth = width;
    m_frameHeight = height;
    m_frameChanged = true;
    m_redraw = true;
    ++m_presents;
    return true;
}

void OpenGLStage3DSurface::SetDestination(const SRECT& windowRect) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_destination = windowRect;
}

void OpenGLStage3DSurface::SetSource(int32_t width, int32_t height) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_sourceWidth = width;
    m_sourceHeight = height;
}

void OpenGLStage3DSurface::SetVisible(bool visible) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_visible = visible;
}

bool OpenGLStage3DSurface::PlaneNeedsRedraw() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_redraw;
}

uint32_t OpenGLStage3DSurface::PresentCount() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_presents;
}

void OpenGLStage3DSurface::DrawPlane(OpenGLBitBufferBase* /*compositor*/) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_redraw = false;
    glActiveTexture(GL_TEXTURE0);
    if (m_frameChanged && m_frameWidth > 0 && m_frameHeight > 0) {
        m_frameChanged = false;
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        if (m_texture == 0) {
            GLuint name = 0;
            glGenTextures(1, &name);
            m_texture = name;
            m_textureWidth = m_textureHeight = 0;
        }
        glBindTexture(GL_TEXTURE_2D, m_texture);
        if (m_textureWidth != m_frameWidth || m_textureHeight != m_frameHeight) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, m_frameWidth, m_frameHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                         m_frame.data());
            m_textureWidth = m_frameWidth;
            m_textureHeight = m_frameHeight;
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_frameWidth, m_frameHeight, GL_BGRA, GL_UNSIGNED_BYTE,
                            m_frame.data());
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    const SRECT& d = m_destination;
    if (!m_visible || SRECT::IsEmpty(d) || d.xmin >= d.xmax || d.ymin >= d.ymax) return;
    if (m_texture == 0) {
        // Nothing presented yet: the layer is opaque black.
        glDisable(GL_TEXTURE_2D);
        glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
        glRecti(d.xmin, d.ymin, d.xmax, d.ymax);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        return;
    }
    // The part of the frame the layer shows: the back buffer's size, within what was presented.
    const int32_t sourceWidth = m_sourceWidth > 0 ? std::min(m_sourceWidth, m_textureWidth) : m_textureWidth;
    const int32_t sourceHeight = m_sourceHeight > 0 ? std::min(m_sourceHeight, m_textureHeight) : m_textureHeight;
    const float u = static_cast<float>(sourceWidth) / static_cast<float>(m_textureWidth);
    const float v = static_cast<float>(sourceHeight) / static_cast<float>(m_textureHeight);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2i(d.xmin, d.ymin);
    glTexCoord2f(u, 0.0f);
    glVertex2i(d.xmax, d.ymin);
    glTexCoord2f(u, v);
    glVertex2i(d.xmax, d.ymax);
    glTexCoord2f(0.0f, v);
    glVertex2i(d.xmin, d.ymax);
    glEnd();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

void OpenGLStage3DSurface::ReleasePlaneGL() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_texture != 0) {
        const GLuint name = m_texture;
        glDeleteTextures(1, &name);
    }
    m_texture = 0;
    m_textureWidth = m_textureHeight = 0;
    // The frame goes up again into the next context.
    m_frameChanged = !m_frame.empty();
}

void OpenGLStage3DSurface::CompositorGone() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Its context went with it, and the texture with that.
    m_compositor = nullptr;
    m_texture = 0;
    m_textureWidth = m_textureHeight = 0;
}

namespace {

// Holds the surface as the first base, so that it outlives the back-end's destructor (whose last
// call is the surface's DetachContext3D).
struct SurfaceHolder {
    std::unique_ptr<OpenGLStage3DSurface> surface;
};

class SurfaceContext3DOpenGL final : private SurfaceHolder, public Context3DOpenGL {
public:
    SurfaceContext3DOpenGL(OpenGLStage3DSurface* surface, int32_t profile)
        : SurfaceHolder{std::unique_ptr<OpenGLStage3DSurface>(surface)}, Context3DOpenGL(surface, profile) {}
};

}  // namespace

Context3D* NewSurfaceContext3DOpenGL(OpenGLStage3DSurface* surface, int32_t profile) {
    return surface != nullptr ? new SurfaceContext3DOpenGL(surface, profile) : nullptr;
}

bool IsRefusedStage3DRenderer(const char* renderer) {
    if (renderer == nullptr) return false;
    for (const char* refused : {"ATI Radeon X1600", "ATI Radeon HD 2400"})
        if (strncasecmp(renderer, refused, std::strlen(refused)) == 0) return true;
    return false;
}

Context3D* CreateContext3DOpenGL(View* view, int32_t renderMode, int32_t profile, int32_t index, bool* tryLater) {
    // Only "auto" and "opengl" have an OpenGL context here.
    if (renderMode != kStage3DRenderAuto && renderMode != kStage3DRenderOpenGL) return nullptr;
    GPUCompositor* screen = view != nullptr ? view->GetScreenSurface() : nullptr;
    // Before the view's first redraw it is not known which back-end shows the stage.
    if (view != nullptr && screen == nullptr) {
        if (tryLater != nullptr) *tryLater = true;
        return nullptr;
    }
    if (screen == nullptr || screen->IsGPUComposited() == 0) return NewHeadlessContext3DOpenGL(profile);
    auto* backEnd = static_cast<OpenGLBitBufferBase*>(screen);
    // GPUs whose drivers cannot run the Stage3D programs get no context.
    if (backEnd->BeginCurrent(true)) {
        const bool refused = IsRefusedStage3DRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        backEnd->EndCurrent();
        if (refused) {
            if (CorePlayer* player = view->GetPlayer())
                player->SetStage3DRefusalReason(Context3DSwift::kReasonOldDriver);
            return nullptr;
        }
    }
    OpenGLStage3DSurface* surface = OpenGLStage3DSurface::Create(backEnd, index);
    return NewSurfaceContext3DOpenGL(surface, profile);
}
