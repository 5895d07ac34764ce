#pragma once

#include <cstdint>

#include "core/Canvas.h"

// The screen surface a View draws the stage into and presents to its window. Operations that a
// surface has no use for keep the answers here (nothing pending, content preserved).
class GPUCompositor {
public:
    virtual ~GPUCompositor() = default;
    virtual Canvas* GetCanvas() = 0;
    // Outstanding locks of the canvas's pixels; a resize wants none.
    virtual int32_t CanvasLockCount() { return 0; }
    virtual bool IsFlushPending() { return false; }
    virtual void Flush() {}
    // The GPU lock, taken with the purpose of the work done under it.
    virtual void LockGPU(int32_t /*purpose*/) {}
    virtual void UnlockGPU() {}
    virtual bool IsFramePending() { return false; }
    virtual void BeginFrame() {}
    virtual void PrepareFrame() {}
    virtual void EndFrame() {}
    virtual bool IsContentPreserved() { return true; }
    virtual bool NeedsResize(int32_t windowWidth, int32_t windowHeight, int32_t surfaceWidth,
                             int32_t surfaceHeight) = 0;
    virtual bool Resize(int32_t windowWidth, int32_t windowHeight, int32_t surfaceWidth, int32_t surfaceHeight) = 0;
    virtual void ResetDrawingState() {}
    // Puts the canvas's rectangle on the window.
    virtual void Blit(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual Canvas* CreateCanvas(int32_t /*width*/, int32_t /*height*/, int32_t /*format*/, uint32_t /*flags*/) {
        return nullptr;
    }
    virtual int32_t StageVideoPlaneCount() { return 0; }
};
