#pragma once

#include <memory>

#include "platform/osx/display/MacBitBufferBase.h"
#include "platform/osx/display/MacDisplayContext.h"

// The software back-end: the rasterizer draws into a MacBitBufferBase and each invalidated
// rectangle is put on the window as it is (XShmPutImage when the server offers shared memory,
// else XPutImage); the present waits until the server has read the pixels, so the next frame's
// drawing cannot tear the one being shown. A back-end made in full screen refuses the resize that
// follows leaving it, so that the view makes a windowed one.
class CocoaDisplayContext final : public MacDisplayContext {
public:
    // The stage buffer's flags: CPU pixels among them.
    static constexpr uint32_t kStageFlags = 0x4900;

    // sharedMemory false: always XPutImage (a server whose shared memory is not this machine's).
    CocoaDisplayContext(View* view, int32_t width, int32_t height, const X11Target& target, bool sharedMemory = true);
    ~CocoaDisplayContext() override;

    Canvas* GetStageBuffer() override { return m_stageBuffer.get(); }
    int32_t IsGPUComposited() override { return 0; }
    bool NeedsResize(const DisplaySize& bufferSize, const DisplaySize& backingSize) override;
    bool Resize(const DisplaySize& bufferSize, const DisplaySize& backingSize) override;
    bool IsFlushPending() override { return m_presentPending; }
    void InvalidateRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void UpdateScreen() override;
    Canvas* CreateOffscreenCanvas(int32_t width, int32_t height, uint32_t format, uint32_t flags) override;
    bool GetDriverInfo(std::string* text) override;
    bool InitContext() override;
    void ReleaseGL() override;
    int32_t GetCompositionKind() override { return kCompositionBitmap; }

    MacBitBufferBase* StageBits() const { return m_stageBuffer.get(); }

private:
    std::unique_ptr<MacBitBufferBase> NewStageBuffer(int32_t width, int32_t height, uint32_t format);
    // The full-screen latch's answer to a resize: false when this back-end must be replaced.
    bool FullScreenAllowsResize();
    // In full screen with the player's source rectangle the stage is shown scaled into the
    // screen's letterbox: each present draws it whole, the bars black.
    bool ShowsScaledSource();
    void DrawScaledStage();

    std::unique_ptr<MacBitBufferBase> m_stageBuffer;
    GC m_gc = nullptr;
    bool m_fullScreenLatch;
    bool m_createdFullScreen;
    bool m_presentPending = false;
    bool m_sharedMemory;
};
