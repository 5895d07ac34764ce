#pragma once
// A copy of a canvas's pixels kept on the GPU: the canvas's memory is then a staging area. The
// rasterizer paints a bracket's shapes into the staging pixels over a transparent background and
// hands the painted rectangle to the surface, which composes it over what it holds
// (premultiplied source over). The owner of the surface keeps it alive while a canvas names it.

#include <cstdint>

#include "core/SRECT.h"

class MemoryCanvas;

class HardwareSurface {
public:
    virtual ~HardwareSurface() = default;
    // Counted by the paints in progress on the surface.
    virtual void AddUse() = 0;
    virtual void ReleaseUse() = 0;
    // The staging pixels of rect composed over the surface; token names the paint. False when the
    // surface could not take them (its contents are then stale).
    virtual bool Upload(const MemoryCanvas& staging, const SRECT& rect, uint64_t token) = 0;
    // Sets the surface's pixels of rect to pixel (premultiplied 0xAARRGGBB).
    virtual bool Fill(const SRECT& rect, uint32_t pixel) = 0;
};
