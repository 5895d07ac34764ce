#pragma once

#include <cstdint>
#include <memory>

class HardwareSurface;
struct SRECT;

// The rasterizer's target: 32-bit premultiplied pixels in memory, bytes blue, green, red, alpha,
// top row first. Sizes and the stride are computed in 64 bits and refused beyond the limits
// before anything is allocated.
class MemoryCanvas {
public:
    static constexpr int32_t kMaxSide = 32767;
    static constexpr int64_t kMaxBytes = int64_t{1} << 31;

    // Format 1 (premultiplied alpha), the only one the rasterizer writes here.
    static constexpr int32_t kFormatPremultiplied = 1;

    // False (and no pixels) when the size is not positive or beyond the limits.
    bool Allocate(int32_t width, int32_t height);
    // Wraps pixels the caller owns; false when the size or stride is out of bounds.
    bool Wrap(uint8_t* bits, int32_t width, int32_t height, int32_t rowBytes);

    uint8_t* Bits() const { return m_bits; }
    int32_t RowBytes() const { return m_rowBytes; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int32_t PixelFormat() const { return kFormatPremultiplied; }
    bool IsBottomUp() const { return false; }
    int32_t OriginX() const { return 0; }

    // The GPU copy of these pixels (none: the memory is the canvas); the memory is its staging area.
    HardwareSurface* GetHardwareSurface() const { return m_hardwareSurface; }
    void SetHardwareSurface(HardwareSurface* surface) { m_hardwareSurface = surface; }

    uint32_t Pixel(int32_t x, int32_t y) const;
    // Sets every pixel of rect (clipped to the canvas) to pixel.
    void FillRect(const SRECT& rect, uint32_t pixel);
    void Fill(uint32_t pixel);

    // The stride of a row of width 32-bit pixels, or -1 beyond the limits.
    static int64_t StrideFor(int64_t width, int64_t height);

private:
    std::unique_ptr<uint8_t[]> m_owned;
    uint8_t* m_bits = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_rowBytes = 0;
    HardwareSurface* m_hardwareSurface = nullptr;
};
