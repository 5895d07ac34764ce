#pragma once

#include <algorithm>
#include <cstdint>

#include "core/SRECT.h"

// A pixel canvas as the core's encoders read it: 32-bit pixels, bytes blue, green, red, alpha.
class Canvas {
public:
    enum PixelFormat : int { kFormatOpaque = 0, kFormatPremultipliedAlpha = 1 };

    virtual ~Canvas() = default;
    // Nested locks are counted; false on failure.
    virtual bool LockBits() = 0;
    virtual void UnlockBits(bool changed) = 0;
    // Read through the canvas's guarded accessor (a corrupt guard stops the runtime).
    virtual int PixelFormat() const = 0;
    // The address of the rectangle's first pixel and the row stride in bytes; null when the
    // pixels are not present.
    virtual const uint8_t* PixelAddress(const SRECT& rect, int32_t* rowStride) = 0;

    // The canvas's size in pixels; 0 for a canvas that only encoders read.
    virtual int32_t CanvasWidth() const { return 0; }
    virtual int32_t CanvasHeight() const { return 0; }
    // A canvas whose pixels went away (a lost device) says so; it is made again.
    virtual bool IsValid() const { return true; }

    // In-place work on a rectangle (the display's colour correction): the rectangle clamped to
    // the canvas is locked and becomes the locked area; false when none of it lies on the canvas
    // or the lock fails. GetBits is the locked area's first pixel, GetRowBytes the stride.
    bool LockBits(const SRECT& rect, int mode);
    uint8_t* GetBits();
    int32_t GetRowBytes();
    const SRECT& LockedArea() const { return m_lockedArea; }

private:
    SRECT m_lockedArea;
};

inline bool Canvas::LockBits(const SRECT& rect, int /*mode*/) {
    SRECT area;
    area.xmin = std::max(rect.xmin, 0);
    area.xmax = std::min(rect.xmax, CanvasWidth());
    area.ymin = std::max(rect.ymin, 0);
    area.ymax = std::min(rect.ymax, CanvasHeight());
    if (rect.xmin == SRECT::kEmptyMarker || area.xmin >= area.xmax || area.ymin >= area.ymax || !LockBits())
        return false;
    m_lockedArea = area;
    return true;
}

inline uint8_t* Canvas::GetBits() {
    int32_t stride = 0;
    // The pixels are the canvas's own memory; encoders only read them.
    return const_cast<uint8_t*>(PixelAddress(m_lockedArea, &stride));
}

inline int32_t Canvas::GetRowBytes() {
    int32_t stride = 0;
    PixelAddress(m_lockedArea, &stride);
    return stride;
}
