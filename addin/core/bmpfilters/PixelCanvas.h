#pragma once

#include <cstdint>
#include <memory>

#include "core/PlayerHost/Canvas.h"
#include "core/SRECT.h"

// A canvas whose 32-bit pixels live in memory: what filters, cached surfaces and bitmap data draw
// into. Rows may be stored bottom-up (the canvas's stride is then negative and its bits are the
// top row, at the end of the block).
class PixelCanvas : public Canvas {
public:
    // The largest canvas made: the longest side any content version allows, under 2 GiB of pixels.
    static constexpr int32_t kMaxSide = 107374182;
    static constexpr int64_t kMaxBytes = (int64_t{1} << 31) - 1;

    // Null when the size is not positive, beyond the limits (computed in 64 bits) or the format
    // is not 0 or 1. New pixels are 0.
    static std::unique_ptr<PixelCanvas> Create(int32_t width, int32_t height, int32_t format, bool bottomUp = false);

    ~PixelCanvas() override;

    bool HasBits() override { return m_storage != nullptr; }
    // The address of the rectangle's first pixel and the row stride in bytes (negative for
    // bottom-up rows); null outside the canvas.
    const uint8_t* PixelAddress(const SRECT& rect, int32_t* rowStride);

    // Whether the pixels can be made ready for reading and writing (a canvas of another store
    // may have to fetch them); tests make it fail.
    virtual bool PreparePixels() { return !m_failPrepare; }
    void SetFailPrepareForTesting(bool fail) { m_failPrepare = fail; }
    void SetFailLockForTesting(bool fail) { m_failLock = fail; }

    bool IsBottomUp() const { return m_bottomUp; }
    // The memory block (the bottom row first when bottom-up) and the distance between rows in
    // memory (positive; the row order is IsBottomUp's).
    uint8_t* BaseBits() const;
    int32_t RowBytes() const;

    // Convenience for tests and simple callers: pixel (x, y), 0 outside.
    uint32_t Pixel(int32_t x, int32_t y) const;
    void SetPixel(int32_t x, int32_t y, uint32_t pixel);
    SRECT Bounds() const;

protected:
    bool LockBitsImpl() override { return !m_failLock && PreparePixels() && m_storage != nullptr; }

private:
    PixelCanvas(int32_t width, int32_t height, int32_t format, uint8_t* storage, int32_t rowBytes, bool bottomUp);

    uint8_t* m_storage;
    bool m_bottomUp = false;
    bool m_failPrepare = false;
    bool m_failLock = false;
};
