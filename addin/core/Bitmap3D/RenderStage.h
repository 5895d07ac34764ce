#pragma once

#include <cstdint>

#include "core/Bitmap3D/Context3DRenderState.h"

class Context3D;
class Context3DRenderSurface;

// Chooses the render surface of each executed clear or draw: the back buffer, or a cached surface bound
// to the render-to-texture targets. Up to 16 surfaces are kept; those unused for a frame are deleted.
// Runs on the thread that executes states.
class RenderStage {
public:
    static constexpr int kCacheSize = 16;
    explicit RenderStage(Context3D& context) : m_context(context) {}
    ~RenderStage();
    RenderStage(const RenderStage&) = delete;
    RenderStage& operator=(const RenderStage&) = delete;

    // The back-end's primary surface (owned by the back-end).
    void SetBackBuffer(Context3DRenderSurface* surface) { m_backBuffer = surface; }
    // Marks the next selection to delete the entries unused since the previous sweep.
    void RequestSweep() { m_sweep = true; }
    // The surface for the executing state, or null; `changed` is false when the same target continues.
    Context3DRenderSurface* SelectSurface(bool& changed);
    // Deletes every cached surface and lets the render-to-texture targets go.
    void ClearCache();
    // Drops the stage holds of the render-to-texture targets without touching the surfaces.
    void ReleaseTargets();
    int32_t CachedSurfaces() const { return m_count; }

private:
    void FlushTargets(int outputs);
    void Sweep();
    Context3DRenderSurface* SetUp(const Context3DRenderState& state, int outputs);

    struct Entry {
        Context3DRenderSurface* surface;
        bool used;
    };
    Context3D& m_context;
    Entry m_cache[kCacheSize] = {};
    int32_t m_count = 0;
    int32_t m_current = -1;
    bool m_sweep = false;
    bool m_lastWasBackBuffer = false;
    Context3DColorOutput m_previous[kContext3DColorOutputs] = {};
    Context3DRenderSurface* m_backBuffer = nullptr;
};
