#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/SRECT.h"

class Canvas;
class GPULock;
class StageVideoSurface;
class Stage3DOverlay;
class View;

// A size in pixels.
struct DisplaySize {
    int32_t width = 0;
    int32_t height = 0;
    friend bool operator==(const DisplaySize&, const DisplaySize&) = default;
};

// The base of every window back-end: what a View owns to get its stage onto the screen. It holds
// the view, the GPU lock of the back-end's GL context and the target of a 2.5D drawing pass; the
// operations a back-end does not need keep the answers here. Main thread, except the GPU lock.
class GPUCompositor {
public:
    explicit GPUCompositor(View* view);
    virtual ~GPUCompositor();
    GPUCompositor(const GPUCompositor&) = delete;
    GPUCompositor& operator=(const GPUCompositor&) = delete;

    // The canvas the rasterizer draws the stage into.
    virtual Canvas* GetStageBuffer() = 0;
    virtual int32_t IsGPUComposited() = 0;
    virtual bool NeedsResize(const DisplaySize& bufferSize, const DisplaySize& backingSize);
    virtual bool Resize(const DisplaySize& bufferSize, const DisplaySize& backingSize) = 0;
    virtual bool CanPresent() { return true; }
    // Which part of the stage buffer goes where in the window: the letterbox bars written into
    // bars (room for two, or none), their number.
    virtual int32_t GetLayout(SRECT* srcRect, SRECT* dstRect, SRECT* bars, DisplaySize* screenSize);
    // A present is due (something was drawn since the last one); the flush the view asks for
    // before it lays the planes out.
    virtual bool IsFlushPending() { return false; }
    virtual void Flush() {}
    // Marks a part of the window for redrawing (the caller clipped it to the stage buffer).
    virtual void InvalidateRect(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    // Presents the stage.
    virtual void UpdateScreen() = 0;
    virtual bool IsContentPreserved() { return true; }
    virtual void ResetDrawingState() {}
    virtual bool PrepareFrame() { return true; }
    virtual void EndFrame() {}
    virtual Canvas* CreateOffscreenCanvas(int32_t width, int32_t height, uint32_t format, uint32_t flags) = 0;
    virtual bool IsFramePending() { return false; }
    virtual bool CanCaptureRect() { return false; }
    // A canvas with the pixels under rect: the stage buffer's, or (fromScreen) what the window's
    // back buffer holds; none when there is no such canvas.
    virtual Canvas* CaptureRect(const SRECT& /*rect*/, bool /*fromScreen*/ = false) { return nullptr; }
    // What the screens show under rect (global screen pixels), or none.
    virtual Canvas* GrabScreen(const SRECT& /*rect*/) { return nullptr; }
    virtual void* CreateVideoDecoder(int32_t /*codec*/, bool /*hardware*/) { return nullptr; }
    // The streaming media path's decoder and video component, or none.
    virtual void* CreateStreamDecoder(int32_t /*codec*/, bool /*hardware*/) { return nullptr; }
    virtual void* CreateStreamVideoComponent(int32_t /*codec*/) { return nullptr; }
    virtual void BeginFrame() {}
    virtual void* CreateStageVideo() { return nullptr; }
    virtual bool AnyPlaneNeedsRedraw() { return false; }
    // Video planes (StageVideo) and Stage3D planes: none here.
    virtual int32_t GetMaxVideoPlanes() { return 0; }
    virtual bool SetVideoPlane(int32_t /*index*/, StageVideoSurface* /*surface*/) { return false; }
    virtual void* GetStage3DPlane(int32_t /*index*/) { return nullptr; }
    // The plane through which the Stage3D layer of index 0-3 is shown, or none.
    virtual Stage3DOverlay* GetStage3DOverlay(int32_t /*index*/) { return nullptr; }
    // The colour-space code of a video surface format (0-8); false for another format.
    virtual bool GetColorSpaceCode(int32_t surfaceFormat, int32_t* code);
    virtual bool GetDriverInfo(std::string* /*text*/) { return false; }
    virtual bool LockContext() { return true; }
    virtual void UnlockContext() {}

    // The 2.5D GPU renderer, antialias factor and clip of the current drawing pass.
    void Setup(void* renderer3D, int32_t scale, const SRECT* clipRect);
    void SetUpdateFlags(bool forceResize, bool secondFlag);
    bool ForceResize() const { return m_forceResize; }
    void* Renderer3D() const { return m_renderer3D; }
    int32_t Scale() const { return m_scale; }
    bool HasClip() const { return m_hasClip; }
    const SRECT& ClipRect() const { return m_clipRect; }
    View* GetView() const { return m_view; }
    GPULock* GetGPULock() const { return m_gpuLock.get(); }

private:
    void* m_renderer3D = nullptr;
    SRECT m_clipRect;
    int32_t m_scale = 1;
    bool m_hasClip = false;
    View* m_view;
    bool m_forceResize = false;
    bool m_secondFlag = false;
    std::unique_ptr<GPULock> m_gpuLock;
};
