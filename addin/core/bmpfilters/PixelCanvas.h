#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/Canvas.h"
#include "core/SRECT.h"
#include "core/sobject/GuardedValue.h"

// A canvas whose 32-bit pixels live in memory: what filters, cached surfaces and bitmap data draw
// into. Width, height, format, address and stride are guarded values (a mismatch with the check
// copy stops the process). Rows may be stored bottom-up.
class PixelCanvas : public Canvas {
public:
    // The largest canvas made: the longest side any content version allows, under 2 GiB of pixels.
    static constexpr int32_t kMaxSide = 107374182;
    static constexpr int64_t kMaxBytes = (int64_t{1} << 31) - 1;

    // Null when the size is not positive, beyond the limits (computed in 64 bits) or the format
    // is not 0 or 1. New pixels are 0.
    static std::unique_ptr<PixelCanvas> Create(int32_t width, int32_t height, int32_t format, bool bottomUp = false);

    ~PixelCanvas() override;
    PixelCanvas(const PixelCanvas&) = delete;
    PixelCanvas& operator=(const PixelCanvas&) = delete;

    // Counted; safe from several threads at once (the rectangle form of Canvas is not).
    bool LockBits() override;
    void UnlockBits(bool changed) override;
    int PixelFormat() const override { return m_format.Get(); }
    const uint8_t* PixelAddress(const SRECT& rect, int32_t* rowStride) override;
    int32_t CanvasWidth() const override { return m_width.Get(); }
    int32_t CanvasHeight() const override { return m_height.Get(); }
    using Canvas::LockBits;

    // Whether the pixels can be made ready for reading and writing (a canvas of another store
    // may have to fetch them); tests make it fail.
    virtual bool PreparePixels() { return !m_failPrepare; }
    void SetFailPrepareForTesting(bool fail) { m_failPrepare = fail; }
    void SetFailLockForTesting(bool fail) { m_failLock = fail; }

    bool IsBottomUp() const { return m_bottomUp; }
    int32_t LockCount() const { return m_lockCount.load(); }
    // The memory of the top row and the distance between rows in memory (positive; the row order
    // is IsBottomUp's).
    uint8_t* BaseBits() const { return m_bits.Get(); }
    int32_t RowBytes() const { return m_rowBytes.Get(); }

    // Convenience for tests and simple callers: pixel (x, y), 0 outside.
    uint32_t Pixel(int32_t x, int32_t y) const;
    void SetPixel(int32_t x, int32_t y, uint32_t pixel);
    SRECT Bounds() const;

private:
    PixelCanvas() = default;

    GuardedValue<int32_t> m_width;
    GuardedValue<int32_t> m_height;
    GuardedValue<int32_t> m_format;
    GuardedValue<uint8_t*> m_bits;
    GuardedValue<int32_t> m_rowBytes;
    bool m_bottomUp = false;
    bool m_failPrepare = false;
    bool m_failLock = false;
    // Bands on pool threads lock and unlock the canvases they touch.
    std::atomic<int32_t> m_lockCount{0};
};
