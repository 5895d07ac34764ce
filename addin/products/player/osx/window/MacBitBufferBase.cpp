#include "products/player/osx/window/MacBitBufferBase.h"

#include <X11/Xutil.h>

namespace {
constexpr int kDepth = 24;
constexpr int kBitsPerPixel = 32;
constexpr unsigned long kRedMask = 0xFF0000;
constexpr unsigned long kGreenMask = 0xFF00;
constexpr unsigned long kBlueMask = 0xFF;

// The window's visual takes the canvas's bytes (B, G, R, X in memory) as they are.
bool VisualFits(Display* display, ::Window window) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.depth != kDepth) return false;
    const Visual* visual = attributes.visual;
    return visual != nullptr && visual->red_mask == kRedMask && visual->green_mask == kGreenMask &&
           visual->blue_mask == kBlueMask && ImageByteOrder(display) == LSBFirst;
}
}  // namespace

MacBitBufferBase* MacBitBufferBase::Create(Display* display, ::Window window, int32_t width, int32_t height) {
    if (display != nullptr && window != 0 && !VisualFits(display, window)) return nullptr;
    auto* surface = new MacBitBufferBase(display, window);
    if (!surface->Allocate(width, height)) {
        delete surface;
        return nullptr;
    }
    return surface;
}

MacBitBufferBase::MacBitBufferBase(Display* display, ::Window window) : m_display(display), m_window(window) {
    if (m_display != nullptr && m_window != 0) m_gc = XCreateGC(m_display, m_window, 0, nullptr);
}

MacBitBufferBase::~MacBitBufferBase() {
    if (m_image != nullptr) {
        m_image->data = nullptr;  // the canvas's memory
        XDestroyImage(m_image);
    }
    if (m_gc != nullptr) XFreeGC(m_display, m_gc);
}

bool MacBitBufferBase::Allocate(int32_t width, int32_t height) {
    if (m_image != nullptr) {
        m_image->data = nullptr;
        XDestroyImage(m_image);
        m_image = nullptr;
    }
    if (!m_pixels.Allocate(width, height)) return false;
    m_pixels.Fill(0xFF000000u);
    if (m_gc == nullptr) return true;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(m_display, m_window, &attributes) == 0) return true;
    m_image =
        XCreateImage(m_display, attributes.visual, kDepth, ZPixmap, 0, reinterpret_cast<char*>(m_pixels.Bits()),
                     static_cast<unsigned>(width), static_cast<unsigned>(height), kBitsPerPixel, m_pixels.RowBytes());
    return m_image != nullptr;
}

bool MacBitBufferBase::NeedsResize(int32_t windowWidth, int32_t windowHeight, int32_t, int32_t) {
    return windowWidth != m_pixels.Width() || windowHeight != m_pixels.Height();
}

bool MacBitBufferBase::Resize(int32_t windowWidth, int32_t windowHeight, int32_t, int32_t) {
    return Allocate(windowWidth, windowHeight);
}

void MacBitBufferBase::Blit(int32_t x, int32_t y, int32_t width, int32_t height) {
    m_flushPending = true;
    if (m_image == nullptr || m_window == 0) return;
    XPutImage(m_display, m_window, m_gc, m_image, x, y, x, y, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
}

void MacBitBufferBase::Flush() {
    m_flushPending = false;
    if (m_display != nullptr) XFlush(m_display);
}

const uint8_t* MacBitBufferBase::PixelAddress(const SRECT& rect, int32_t* rowStride) {
    *rowStride = m_pixels.RowBytes();
    if (m_pixels.Bits() == nullptr || rect.xmin < 0 || rect.ymin < 0 || rect.xmin >= m_pixels.Width() ||
        rect.ymin >= m_pixels.Height())
        return nullptr;
    return m_pixels.Bits() + static_cast<int64_t>(rect.ymin) * m_pixels.RowBytes() + int64_t{rect.xmin} * 4;
}
