#pragma once

#include <cstdint>

#include "core/raster/HardwareSurface.h"
#include "core/raster/MemoryCanvas.h"

// A hardware surface whose pixels are in memory: each upload composed over them, premultiplied
// source over with exact rounding; the reference the GPU's surfaces are held against.
class MemoryHardwareSurface final : public HardwareSurface {
public:
    // false: no pixels (a size beyond the canvas limits).
    bool Allocate(int32_t width, int32_t height) { return m_pixels.Allocate(width, height); }
    // Composes over pixels the caller keeps instead of its own.
    explicit MemoryHardwareSurface(MemoryCanvas* pixels = nullptr) : m_target(pixels) {}
    void AddUse() override { ++uses; }
    void ReleaseUse() override { --uses; }
    bool Upload(const MemoryCanvas& staging, const SRECT& rect, uint64_t token) override;
    bool Fill(const SRECT& rect, uint32_t pixel) override;
    const MemoryCanvas& Pixels() const { return m_target != nullptr ? *m_target : m_pixels; }

    int32_t uses = 0;
    int32_t uploads = 0;
    uint64_t lastToken = 0;

private:
    MemoryCanvas& Target() { return m_target != nullptr ? *m_target : m_pixels; }

    MemoryCanvas m_pixels;
    MemoryCanvas* m_target;
};
