#pragma once

#include <EGL/egl.h>

#include "platform/generic/stage3dgl/Stage3DGLContext.h"

// A desktop compatibility GL context on Mesa's surfaceless EGL platform, drawing only into framebuffer
// objects: the GL context of a Stage3D back-end without a window (and of the tests). Current only while
// a lock holds it, so that threads can take turns.
class EGLStage3DGLContext : public Stage3DGLContext {
public:
    // Null when EGL or the context cannot be set up.
    static EGLStage3DGLContext* Create();
    ~EGLStage3DGLContext() override;

protected:
    EGLStage3DGLContext() = default;
    // Sets the display and the context up; false when EGL cannot make them.
    bool Open();
    bool MakeCurrent() override;
    void ReleaseCurrent() override;

private:
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
};

class Context3D;
// A new OpenGL back-end on a surfaceless EGL context of its own, which goes with it; null when EGL
// cannot make one. The context that a Context3D made by script takes in the program.
Context3D* NewHeadlessContext3DOpenGL(int32_t profile);
