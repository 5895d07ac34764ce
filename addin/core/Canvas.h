#pragma once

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
};
