#pragma once
// What a cached surface asks of the owner of the GPU's surfaces, which stands above it: one
// structure, CachedDisplaySurface::s_hooks, for the process, filled by whoever owns those
// surfaces (no program does yet; tests put theirs in). A null field: no hardware copies.

#include <cstdint>
#include <memory>

class HardwareSurface;

struct CachedDisplaySurfaceHooks {
    // Where the drawn pixels also go, on the GPU: a hardware copy of width x height pixels.
    std::unique_ptr<HardwareSurface> (*makeHardwareCopy)(int32_t width, int32_t height) = nullptr;
};
