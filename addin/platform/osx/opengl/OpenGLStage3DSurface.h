#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/generic/stage3dgl/EGLStage3DGLContext.h"
#include "platform/osx/opengl/OpenGLBitBuffer.h"

class Context3D;
class View;

// A Stage3D layer shown through one of the compositor's four Stage3D planes. The Stage3D back-end
// draws on a GL context of the surface's own (surfaceless EGL, current only while its lock is
// held, so the render thread and the script thread take turns); a present copies the back buffer
// into the surface's frame, and the compositor's next screen update uploads that frame into a
// texture of its own context and draws it between the video planes and the stage. The two
// contexts share nothing, so the window's context (GLX or EGL) never has to be current on the
// render thread.
//
// Threads: the frame and the placement are guarded by the surface's lock, which is never held
// while the GPU lock or the compositor's context lock is taken; the texture is the compositor's
// (main thread, under its context).
class OpenGLStage3DSurface final : public Stage3DPlane, public EGLStage3DGLContext {
public:
    // Registered in the compositor's slot planeIndex (0-3, replacing the occupant); null when EGL
    // cannot make the surface's context or the index is outside the slots (then reported).
    static OpenGLStage3DSurface* Create(OpenGLBitBufferBase* compositor, int32_t planeIndex);
    ~OpenGLStage3DSurface() override;

    // The back-end's present: the back buffer, top row first, becomes the frame to show.
    bool PresentBackBuffer(RenderSurfaceOpenGL* backBuffer, void* display) override;

    void SetDestination(const SRECT& windowRect) override;
    void SetSource(int32_t width, int32_t height) override;
    void SetVisible(bool visible) override;
    void DrawPlane(OpenGLBitBufferBase* compositor) override;
    bool PlaneNeedsRedraw() override;
    void ReleasePlaneGL() override;
    void CompositorGone() override;

    int32_t PlaneIndex() const { return m_planeIndex; }
    uint32_t PresentCount();

protected:
    // The thread's current context of the window (GLX or EGL) is given up while the surface's
    // context is current, and made current again after: one thread has one current context, and
    // the window's API refuses to share the thread with another's.
    bool MakeCurrent() override;
    void ReleaseCurrent() override;

private:
    OpenGLStage3DSurface(OpenGLBitBufferBase* compositor, int32_t planeIndex);
    struct SavedCurrent;
    void RestoreSaved();
    // Deletes the texture in the compositor's context.
    void DeleteTexture();

    std::mutex m_lock;
    OpenGLBitBufferBase* m_compositor;
    int32_t m_planeIndex;
    std::vector<uint8_t> m_frame;  // BGRA premultiplied, top row first
    int32_t m_frameWidth = 0;
    int32_t m_frameHeight = 0;
    bool m_frameChanged = false;
    bool m_redraw = false;
    uint32_t m_presents = 0;
    SRECT m_destination{0, 0, 0, 0};
    int32_t m_sourceWidth = 0;
    int32_t m_sourceHeight = 0;
    bool m_visible = true;
    // What was current on the locking thread before the surface's context (held under its lock).
    std::unique_ptr<SavedCurrent> m_saved;
    // The compositor's texture of the frame (its context, main thread).
    uint32_t m_texture = 0;
    int32_t m_textureWidth = 0;
    int32_t m_textureHeight = 0;
};

// An OpenGL back-end drawing for the surface, which it owns; the context is not initialised.
Context3D* NewSurfaceContext3DOpenGL(OpenGLStage3DSurface* surface, int32_t profile);

// The render modes that have an OpenGL context (of requestContext3D's "auto" and "opengl").
constexpr int32_t kStage3DRenderAuto = 0;
constexpr int32_t kStage3DRenderOpenGL = 2;
// A GL_RENDERER name whose GPU gets no Stage3D context (two old Radeon models, any case).
bool IsRefusedStage3DRenderer(const char* renderer);

// The player's hardware Stage3D context for the layer index of the view: an OpenGL back-end on a
// presentation surface of the view's GL compositor, or, when the view is not GPU composited, one
// on a context of its own that presents through the layer's fallback bitmap. Null for another
// render mode, a refused GPU or when GL cannot be set up; null with tryLater set while the view
// has no screen surface yet. The context is not
// initialised.
Context3D* CreateContext3DOpenGL(View* view, int32_t renderMode, int32_t profile, int32_t index, bool* tryLater);
