#define GL_GLEXT_PROTOTYPES 1
#include "platform/osx/opengl/MacBitBufferNSOpenGL.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/display/MacBitBufferBase.h"
#include "platform/osx/opengl/OpenGLTextureBitBuffer.h"

namespace {

constexpr int32_t kEndWithoutBegin = 73;
constexpr uint32_t kRgbMask = 0xFFFFFF;

}  // namespace

// The GL context under the compositor: made current, swapped, and (offscreen) the framebuffer
// that stands in for the back buffer.
class MacBitBufferNSOpenGL::PlatformContext {
public:
    virtual ~PlatformContext() = default;
    virtual bool MakeCurrent() = 0;
    virtual void Swap() = 0;
    virtual uint32_t Framebuffer() { return 0; }
    // The offscreen framebuffer follows the backing size (current context).
    virtual bool ResizeBacking(int32_t /*width*/, int32_t /*height*/) { return true; }
};

namespace {

// GLX on the player's window.
class GLXWindowContext final : public MacBitBufferNSOpenGL::PlatformContext {
public:
    static std::unique_ptr<GLXWindowContext> Create(Display* display, ::Window window) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.visual == nullptr) return nullptr;
        const VisualID visual = XVisualIDFromVisual(attributes.visual);
        int count = 0;
        GLXFBConfig* configs = glXGetFBConfigs(display, DefaultScreen(display), &count);
        // Of the window visual's double-buffered RGBA configs, the first with 24 colour, 8 alpha,
        // 24 depth and 8 stencil bits (Stage3D drawing into the window needs depth and stencil),
        // else the one with the most of these, else the first.
        GLXFBConfig chosen = nullptr;
        int chosenScore = -1;
        for (int i = 0; i < count && chosenScore < 4; ++i) {
            int id = 0, doubled = 0, renderType = 0, drawable = 0;
            glXGetFBConfigAttrib(display, configs[i], GLX_VISUAL_ID, &id);
            glXGetFBConfigAttrib(display, configs[i], GLX_DOUBLEBUFFER, &doubled);
            glXGetFBConfigAttrib(display, configs[i], GLX_RENDER_TYPE, &renderType);
            glXGetFBConfigAttrib(display, configs[i], GLX_DRAWABLE_TYPE, &drawable);
            if (static_cast<VisualID>(id) != visual || doubled == 0 || (renderType & GLX_RGBA_BIT) == 0 ||
                (drawable & GLX_WINDOW_BIT) == 0)
                continue;
            int colour = 0, alpha = 0, depth = 0, stencil = 0;
            glXGetFBConfigAttrib(display, configs[i], GLX_BUFFER_SIZE, &colour);
            glXGetFBConfigAttrib(display, configs[i], GLX_ALPHA_SIZE, &alpha);
            glXGetFBConfigAttrib(display, configs[i], GLX_DEPTH_SIZE, &depth);
            glXGetFBConfigAttrib(display, configs[i], GLX_STENCIL_SIZE, &stencil);
            const int score = (colour >= 24) + (alpha >= 8) + (depth >= 24) + (stencil >= 8);
            if (score > chosenScore) chosen = configs[i], chosenScore = score;
        }
        if (configs != nullptr) XFree(configs);
        if (chosen == nullptr) return nullptr;
        GLXContext context = glXCreateNewContext(display, chosen, GLX_RGBA_TYPE, nullptr, True);
        if (context == nullptr) return nullptr;
        return std::unique_ptr<GLXWindowContext>(new GLXWindowContext(display, window, context));
    }
    ~GLXWindowContext() override {
        if (glXGetCurrentContext() == m_context) glXMakeContextCurrent(m_display, None, None, nullptr);
        glXDestroyContext(m_display, m_context);
    }
    bool MakeCurrent() override { return glXMakeContextCurrent(m_display, m_window, m_window, m_context) != 0; }
    void Swap() override { glXSwapBuffers(m_display, m_window); }

private:
    GLXWindowContext(Display* display, ::Window window, GLXContext context)
        : m_display(display), m_window(window), m_context(context) {}
    Display* m_display;
    ::Window m_window;
    GLXContext m_context;
};

// EGL without a surface, drawing into a framebuffer object.
class EGLOffscreenContext final : public MacBitBufferNSOpenGL::PlatformContext {
public:
    static std::unique_ptr<EGLOffscreenContext> Create(int32_t width, int32_t height) {
        EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) == EGL_FALSE) return nullptr;
        const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
        if (!OpenGLContext::ExtensionListHas(extensions, "EGL_KHR_surfaceless_context") ||
            eglBindAPI(EGL_OPENGL_API) == EGL_FALSE) {
            eglTerminate(display);
            return nullptr;
        }
        const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                     EGL_NONE};
        EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (context == EGL_NO_CONTEXT) {
            eglTerminate(display);
            return nullptr;
        }
        std::unique_ptr<EGLOffscreenContext> made(new EGLOffscreenContext(display, context));
        if (!made->MakeCurrent() || !made->ResizeBacking(width, height)) return nullptr;
        return made;
    }
    ~EGLOffscreenContext() override {
        if (MakeCurrent()) {
            if (m_renderbuffer != 0) glDeleteRenderbuffersEXT(1, &m_renderbuffer);
            if (m_framebuffer != 0) glDeleteFramebuffersEXT(1, &m_framebuffer);
        }
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_display, m_context);
    }
    bool MakeCurrent() override {
        return eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context) != EGL_FALSE;
    }
    void Swap() override { glFinish(); }
    uint32_t Framebuffer() override { return m_framebuffer; }
    bool ResizeBacking(int32_t width, int32_t height) override {
        if (!OpenGLContext::ExtensionListHas(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)),
                                             "GL_EXT_framebuffer_object"))
            return false;
        if (m_framebuffer == 0) glGenFramebuffersEXT(1, &m_framebuffer);
        if (m_renderbuffer == 0) glGenRenderbuffersEXT(1, &m_renderbuffer);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, m_renderbuffer);
        glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, width, height);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_framebuffer);
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, m_renderbuffer);
        return glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
    }

private:
    EGLOffscreenContext(EGLDisplay display, EGLContext context) : m_display(display), m_context(context) {}
    EGLDisplay m_display;
    EGLContext m_context;
    GLuint m_framebuffer = 0;
    GLuint m_renderbuffer = 0;
};

}  // namespace

MacBitBufferNSOpenGL::MacBitBufferNSOpenGL(View* view, int32_t width, int32_t height, int32_t backingWidth,
                                           int32_t backingHeight, const X11Target& target)
    : OpenGLBitBuffer(view, width, height, backingWidth, backingHeight, target) {
    m_fullScreenLatch = m_createdFullScreen = view != nullptr && view->IsFullScreen();
}

MacBitBufferNSOpenGL::~MacBitBufferNSOpenGL() {
    if (m_platform != nullptr && BeginCurrent(true)) {
        OpenGLBitBuffer::ReleaseGL();
        DestroyPlaneSurfaces();
        EndCurrent();
    }
    DestroyPlaneSurfaces();
    m_platform.reset();
}

bool MacBitBufferNSOpenGL::IsWindowed() const { return m_target.display != nullptr && m_target.window != 0; }

bool MacBitBufferNSOpenGL::LockContext() {
    m_contextLock.lock();
    return true;
}

void MacBitBufferNSOpenGL::UnlockContext() { m_contextLock.unlock(); }

bool MacBitBufferNSOpenGL::MakeCurrent() { return m_platform != nullptr && m_platform->MakeCurrent(); }

bool MacBitBufferNSOpenGL::BeginCurrent(bool makeCurrent) {
    if (m_platform == nullptr) return false;
    const bool first = m_currentDepth++ == 0;
    if (first && makeCurrent && !m_platform->MakeCurrent()) {
        --m_currentDepth;
        return false;
    }
    return true;
}

void MacBitBufferNSOpenGL::EndCurrent() {
    if (m_currentDepth-- <= 0) ReportAssertFailure("NSOpenGL", kEndWithoutBegin);
}

void MacBitBufferNSOpenGL::SwapBuffers() {
    if (m_platform != nullptr) m_platform->Swap();
}

void MacBitBufferNSOpenGL::BindDefaultFramebuffer() {
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_platform != nullptr ? m_platform->Framebuffer() : 0);
}

bool MacBitBufferNSOpenGL::InitContext() {
    if (IsWindowed()) {
        m_platform = GLXWindowContext::Create(m_target.display, m_target.window);
        m_readBuffer = GL_BACK;
    } else {
        m_platform = EGLOffscreenContext::Create(m_backingWidth, m_backingHeight);
        m_readBuffer = GL_COLOR_ATTACHMENT0_EXT;
    }
    if (m_platform == nullptr) return false;
    bool ready = false;
    if (LockContext()) {
        if (BeginCurrent(true)) {
            ready = OpenGLBitBuffer::InitContext();
            if (ready) {
                CorePlayer* player = GetView() != nullptr ? GetView()->GetPlayer() : nullptr;
                const ScriptPlayer* movie = player != nullptr ? player->RootMovie() : nullptr;
                const uint32_t color = movie != nullptr ? movie->BackgroundColor() & kRgbMask : kRgbMask;
                BindDefaultFramebuffer();
                glClearColor(static_cast<float>((color >> 16) & 0xFF) / 255.0f,
                             static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                             static_cast<float>(color & 0xFF) / 255.0f, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                SwapBuffers();
            }
            EndCurrent();
        }
        UnlockContext();
    }
    return ready;
}

void MacBitBufferNSOpenGL::ReleaseGL() {
    if (!BeginCurrent(true)) return;
    OpenGLBitBuffer::ReleaseGL();
    EndCurrent();
}

bool MacBitBufferNSOpenGL::NeedsResize(const DisplaySize& bufferSize, const DisplaySize& backingSize) {
    if (!m_fullScreenLatch && GetView() != nullptr && GetView()->IsFullScreen()) return true;
    return OpenGLBitBuffer::NeedsResize(bufferSize, backingSize);
}

bool MacBitBufferNSOpenGL::Resize(const DisplaySize& bufferSize, const DisplaySize& backingSize) {
    const bool fullScreen = GetView() != nullptr && GetView()->IsFullScreen();
    if (!m_fullScreenLatch && fullScreen) m_fullScreenLatch = true;
    if (m_fullScreenLatch && !fullScreen) {
        m_fullScreenLatch = false;
        if (m_createdFullScreen) return false;
    }
    if (m_platform == nullptr || !LockContext()) return false;
    bool backing = false;
    if (BeginCurrent(true)) {
        backing = m_platform->ResizeBacking(backingSize.width, backingSize.height);
        EndCurrent();
    }
    UnlockContext();
    return backing && OpenGLBitBuffer::Resize(bufferSize, backingSize);
}

Canvas* MacBitBufferNSOpenGL::CreateOffscreenCanvas(int32_t width, int32_t height, uint32_t format, uint32_t flags) {
    if ((flags & Canvas::kFlagCpuPixels) == 0)
        return OpenGLBitBuffer::CreateOffscreenCanvas(width, height, format, flags);
    auto canvas = std::make_unique<MacBitBufferBase>(GetView(), width, height, format, flags);
    return canvas->AllocateBits() ? canvas.release() : nullptr;
}

bool MacBitBufferNSOpenGL::GetDriverInfo(std::string* text) {
    text->append("NSOpenGL,");
    return OpenGLBitBuffer::GetDriverInfo(text);
}
