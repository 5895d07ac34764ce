#pragma once

#include <X11/Xlib.h>

#include <cstdint>

#include "core/Canvas.h"
#include "core/GPUCompositor.h"
#include "core/raster/MemoryCanvas.h"

// The bitmap screen surface: the stage drawn into a canvas in memory (32-bit BGRA, premultiplied;
// the stage is opaque) and put on the window rectangle by rectangle with XPutImage. Without a
// window (headless) the canvas is the whole result. The window's visual must be 24-bit TrueColor
// with red, green and blue in bytes 2, 1, 0 (what Create checks).
class MacBitBufferBase final : public GPUCompositor, private Canvas {
public:
    // Null when the size is out of bounds or the window's visual is not one the canvas's bytes
    // fit unchanged.
    static MacBitBufferBase* Create(Display* display, ::Window window, int32_t width, int32_t height);
    ~MacBitBufferBase() override;
    MacBitBufferBase(const MacBitBufferBase&) = delete;
    MacBitBufferBase& operator=(const MacBitBufferBase&) = delete;

    Canvas* GetCanvas() override { return this; }
    MemoryCanvas& Pixels() { return m_pixels; }
    bool IsFlushPending() override { return m_flushPending; }
    void Flush() override;
    bool NeedsResize(int32_t windowWidth, int32_t windowHeight, int32_t, int32_t) override;
    bool Resize(int32_t windowWidth, int32_t windowHeight, int32_t, int32_t) override;
    void Blit(int32_t x, int32_t y, int32_t width, int32_t height) override;
    // The window went away: later blits go nowhere.
    void ForgetWindow() { m_window = 0; }

private:
    MacBitBufferBase(Display* display, ::Window window);
    bool Allocate(int32_t width, int32_t height);

    // The canvas side.
    bool LockBits() override { return m_pixels.Bits() != nullptr; }
    void UnlockBits(bool) override {}
    int PixelFormat() const override { return kFormatPremultipliedAlpha; }
    const uint8_t* PixelAddress(const SRECT& rect, int32_t* rowStride) override;
    int32_t CanvasWidth() const override { return m_pixels.Width(); }
    int32_t CanvasHeight() const override { return m_pixels.Height(); }
    bool IsValid() const override { return m_pixels.Bits() != nullptr; }

    Display* m_display;
    ::Window m_window;
    GC m_gc = nullptr;
    XImage* m_image = nullptr;
    MemoryCanvas m_pixels;
    bool m_flushPending = false;
};
