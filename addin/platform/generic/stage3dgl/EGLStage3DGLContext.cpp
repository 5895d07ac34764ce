#include "platform/generic/stage3dgl/EGLStage3DGLContext.h"

#include <EGL/eglext.h>

#include <memory>

#include "platform/generic/stage3dgl/Context3DOpenGL.h"

EGLStage3DGLContext* EGLStage3DGLContext::Create() {
    auto* result = new EGLStage3DGLContext;
    if (result->Open()) return result;
    delete result;
    return nullptr;
}

bool EGLStage3DGLContext::Open() {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return false;
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) return false;
    if (!eglBindAPI(EGL_OPENGL_API)) {
        eglTerminate(display);
        return false;
    }
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) {
        eglTerminate(display);
        return false;
    }
    m_display = display;
    m_context = context;
    return true;
}

EGLStage3DGLContext::~EGLStage3DGLContext() {
    if (m_context != EGL_NO_CONTEXT) {
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_display, m_context);
    }
    // The display is shared by every context of the process; terminating it would end theirs.
}

bool EGLStage3DGLContext::MakeCurrent() {
    return eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context) == EGL_TRUE;
}

void EGLStage3DGLContext::ReleaseCurrent() {
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

namespace {

// Holds the EGL context as the first base, so that it outlives the back-end's destructor.
struct HeadlessGLHolder {
    std::unique_ptr<EGLStage3DGLContext> gl;
};

class HeadlessContext3DOpenGL final : private HeadlessGLHolder, public Context3DOpenGL {
public:
    HeadlessContext3DOpenGL(EGLStage3DGLContext* glContext, int32_t profile)
        : HeadlessGLHolder{std::unique_ptr<EGLStage3DGLContext>(glContext)}, Context3DOpenGL(glContext, profile) {}
};

}  // namespace

Context3D* NewHeadlessContext3DOpenGL(int32_t profile) {
    EGLStage3DGLContext* gl = EGLStage3DGLContext::Create();
    if (gl == nullptr) return nullptr;
    return new HeadlessContext3DOpenGL(gl, profile);
}
