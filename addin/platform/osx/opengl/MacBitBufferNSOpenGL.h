#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/osx/opengl/OpenGLBitBuffer.h"

// The GPU back-end: the OpenGL compositor on a GL context of its own. With a window that context
// is a GLX context on the window (its visual must have a double-buffered RGBA configuration);
// without one it is an EGL context without a surface (Mesa's surfaceless platform) drawing into
// a framebuffer object of the backing size, which then stands in for the window's back buffer.
// The context lock is a recursive mutex; make-current nests on the calling thread.
class MacBitBufferNSOpenGL final : public OpenGLBitBuffer {
public:
    MacBitBufferNSOpenGL(View* view, int32_t width, int32_t height, int32_t backingWidth, int32_t backingHeight,
                         const X11Target& target);
    ~MacBitBufferNSOpenGL() override;

    bool NeedsResize(const DisplaySize& bufferSize, const DisplaySize& backingSize) override;
    bool Resize(const DisplaySize& bufferSize, const DisplaySize& backingSize) override;
    // Off-screen canvases are bit buffers in memory (only with CPU pixels asked for).
    Canvas* CreateOffscreenCanvas(int32_t width, int32_t height, uint32_t format, uint32_t flags) override;
    bool GetDriverInfo(std::string* text) override;
    bool LockContext() override;
    void UnlockContext() override;
    // Makes the GL context, lets the compositor make its objects and presents the background.
    bool InitContext() override;
    void ReleaseGL() override;
    int32_t GetCompositionKind() override { return kCompositionOpenGL; }
    bool MakeCurrent() override;
    bool BeginCurrent(bool makeCurrent) override;
    void EndCurrent() override;
    void SwapBuffers() override;
    void BindDefaultFramebuffer() override;

    int32_t CurrentDepth() const { return m_currentDepth; }
    bool IsWindowed() const;

    class PlatformContext;

private:
    std::unique_ptr<PlatformContext> m_platform;
    std::recursive_mutex m_contextLock;
    int32_t m_currentDepth = 0;
    bool m_fullScreenLatch;
    bool m_createdFullScreen;
};
