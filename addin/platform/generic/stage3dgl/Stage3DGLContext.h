#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/generic/stage3dgl/GLHeaders.h"

class Canvas;
class Context3D;
class RenderSurfaceOpenGL;

// Owner kinds of the GPU lock.
enum GPULockOwner : int32_t {
    kGPUOwnerView = 4,
    kGPUOwnerDraw = 5,
    kGPUOwnerResource = 6,
    kGPUOwnerPresent = 8,
    kGPUOwnerDestroy = 10,
    kGPUOwnerNone = 21,
};
constexpr int32_t kGPULockUnconditional = 22;

// The GL context a Stage3D back-end draws with, shared with whoever else draws on it. Every GL call runs
// inside a lock taken with an owner kind; the lock makes the context current on the calling thread and
// tells the caller whether another owner used it since. The view's GL context implements it for windows;
// `EGLStage3DGLContext` is the headless one.
class Stage3DGLContext {
public:
    virtual ~Stage3DGLContext() = default;

    // Result of taking the lock.
    struct LockResult {
        bool failed = true;
        bool notCurrent = true;
        bool ownerChanged = false;
        bool Usable() const { return !failed && !notCurrent; }
    };
    // friendKind is a friend's owner kind or kGPULockUnconditional.
    LockResult Lock(int32_t ownerKind, const void* owner, int32_t friendKind, const void* friendOwner, bool force);
    void Unlock(const LockResult& result);

    virtual bool HasExtension(const char* name);
    virtual void PrepareObjectDeletion() {}
    virtual GLenum ColorTextureTarget() const { return GL_TEXTURE_2D; }
    virtual bool RequiresPowerOfTwo() const { return false; }
    virtual bool AttachContext3D(Context3D* context) {
        m_context3D = context;
        return true;
    }
    // The back-end's last call; the view's context deletes itself here.
    virtual void DetachContext3D(Context3D* context) {
        if (m_context3D == context) m_context3D = nullptr;
    }
    virtual int32_t GetShaderHint() const { return -1; }
    virtual bool IsWindowRectMode() const { return false; }
    virtual bool AllocateWindowSurface(int32_t, int32_t, int32_t, bool) { return false; }
    virtual bool BindWindowFramebuffer() { return false; }
    virtual int32_t WindowOriginX() const { return 0; }
    virtual int32_t WindowOriginY() const { return 0; }
    virtual bool IsDeviceLost() const { return false; }
    // Reads the back buffer into a canvas of its size, top row first.
    virtual bool ReadBackBuffer(RenderSurfaceOpenGL* backBuffer, Canvas* canvas);
    // Shows the back buffer through the view's compositor; false without one (the layer copies it instead).
    virtual bool PresentBackBuffer(RenderSurfaceOpenGL*, void*) { return false; }
    virtual bool GetDeviceModel(std::string&) const { return false; }

protected:
    // Makes the GL context current on the calling thread, and gives it up.
    virtual bool MakeCurrent() = 0;
    virtual void ReleaseCurrent() = 0;

private:
    std::recursive_mutex m_mutex;
    int32_t m_depth = 0;  // nested locks of the holding thread
    bool m_madeCurrent = false;
    int32_t m_ownerKind = 0;
    const void* m_owner = nullptr;
    Context3D* m_context3D = nullptr;
};

// RAII scope of one lock.
class Stage3DGPULock {
public:
    Stage3DGPULock(Stage3DGLContext* context, int32_t ownerKind, const void* owner, int32_t friendKind,
                   const void* friendOwner, bool force = false)
        : m_context(context) {
        if (m_context) m_result = m_context->Lock(ownerKind, owner, friendKind, friendOwner, force);
    }
    ~Stage3DGPULock() {
        if (m_context) m_context->Unlock(m_result);
    }
    Stage3DGPULock(const Stage3DGPULock&) = delete;
    Stage3DGPULock& operator=(const Stage3DGPULock&) = delete;
    bool Ok() const { return m_context && m_result.Usable(); }
    bool OwnerChanged() const { return m_result.ownerChanged; }

private:
    Stage3DGLContext* m_context;
    Stage3DGLContext::LockResult m_result;
};
