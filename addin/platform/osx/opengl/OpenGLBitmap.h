#pragma once

#include <cstdint>

#include "core/OpenGLContext.h"
#include "platform/osx/opengl/OpenGLBitBuffer.h"

// The GL context a hardware Stage3D layer renders through: a bitmap of the view's compositor,
// registered in one of its four Stage3D slots, that answers as an OpenGLContext by the
// compositor's own context (lock, make-current, texture target, extensions, GPU lock). It looks
// no entry point up by name (GetProcAddress answers null for every one). Main thread.
class OpenGLBitmap : public Stage3DPlane, public OpenGLContext {
public:
    static constexpr int32_t kNoStage3D = -1;

    // stage3DIndex 0-3 takes that slot (replacing its occupant), -1 none; another index is
    // reported and takes none. The flag is the caller's and unused here.
    OpenGLBitmap(OpenGLBitBufferBase* compositor, int32_t stage3DIndex, bool flag);
    ~OpenGLBitmap() override;

    bool Lock() override;
    void Unlock() override;
    bool MakeCurrent() override;
    bool BeginCurrent(bool makeCurrent) override;
    void EndCurrent() override;
    uint32_t GetTextureTarget() override;
    bool HasExtension(const char* name) override;
    GPULock* GetGPULock() override;
    // It draws nothing of its own.
    void DrawPlane(OpenGLBitBufferBase*) override {}
    void SetDestination(const SRECT&) override {}
    void SetSource(int32_t, int32_t) override {}
    void SetVisible(bool) override {}
    void CompositorGone() override { m_compositor = nullptr; }

    OpenGLBitBufferBase* Compositor() const { return m_compositor; }
    int32_t Stage3DIndex() const { return m_stage3DIndex; }
    // A texture of the bitmap's own, which must be detached before the bitmap goes.
    void AttachLocalTexture(uint32_t texture) { m_localTexture = texture; }
    void Detach() { m_localTexture = 0; }

private:
    OpenGLContext* Context() const;

    OpenGLBitBufferBase* m_compositor;
    int32_t m_stage3DIndex = kNoStage3D;
    uint32_t m_localTexture = 0;
};

// The bitmap of this platform: GL entry points are looked up by name among every image loaded
// into the process (the dynamic linker's default search), then through EGL, since the vendor-
// neutral GL library exports only the core names. The lookup keeps no state: any thread.
class NSOpenGLBitmapLookup : public OpenGLBitmap {
public:
    using OpenGLBitmap::OpenGLBitmap;
    void* GetProcAddress(const char* name) override { return Lookup(name); }
    static void* Lookup(const char* name);
};
