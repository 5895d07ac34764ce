#include "platform/osx/display/CocoaDisplayContext.h"

#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {

// The visual of the window, or none when the window is gone or its visual does not take the
// canvas's bytes unchanged.
Visual* FittingVisual(const X11Target& target) {
    if (target.display == nullptr || target.window == 0) return nullptr;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(target.display, target.window, &attributes) == 0) return nullptr;
    return MacBitBufferBase::VisualFits(target.display, attributes.visual, attributes.depth) ? attributes.visual
                                                                                             : nullptr;
}

}  // namespace

CocoaDisplayContext::CocoaDisplayContext(View* view, int32_t width, int32_t height, const X11Target& target,
                                         bool sharedMemory)
    : MacDisplayContext(view, target), m_sharedMemory(sharedMemory) {
    m_fullScreenLatch = m_createdFullScreen = view != nullptr && view->IsFullScreen();
    m_stageBuffer = NewStageBuffer(width, height, Canvas::kFormatPremultipliedAlpha);
    if (m_target.display != nullptr && m_target.window != 0)
        m_gc = XCreateGC(m_target.display, m_target.window, 0, nullptr);
}

CocoaDisplayContext::~CocoaDisplayContext() {
    m_stageBuffer.reset();
    if (m_gc != nullptr) XFreeGC(m_target.display, m_gc);
}

std::unique_ptr<MacBitBufferBase> CocoaDisplayContext::NewStageBuffer(int32_t width, int32_t height, uint32_t format) {
    auto buffer = std::make_unique<MacBitBufferBase>(GetView(), width, height, format, kStageFlags);
    Visual* visual = FittingVisual(m_target);
    if (visual != nullptr) buffer->SetImageTarget(m_target.display, visual, m_sharedMemory);
    return buffer;
}

bool CocoaDisplayContext::InitContext() {
    // A window whose visual cannot show the canvas's bytes gets no back-end of this kind.
    if (m_target.window != 0 && FittingVisual(m_target) == nullptr) return false;
    return m_stageBuffer->AllocateBits();
}

void CocoaDisplayContext::ReleaseGL() { m_stageBuffer->ReleaseBits(); }

bool CocoaDisplayContext::NeedsResize(const DisplaySize& bufferSize, const DisplaySize& backingSize) {
    if (!m_fullScreenLatch && GetView() != nullptr && GetView()->IsFullScreen()) return true;
    return GPUCompositor::NeedsResize(bufferSize, backingSize);
}

bool CocoaDisplayContext::FullScreenAllowsResize() {
    const bool fullScreen = GetView() != nullptr && GetView()->IsFullScreen();
    if (!m_fullScreenLatch) {
        if (!fullScreen) return true;
        m_fullScreenLatch = true;
    }
    if (!fullScreen) {
        m_fullScreenLatch = false;
        if (m_createdFullScreen) return false;
    }
    return true;
}

bool CocoaDisplayContext::Resize(const DisplaySize& bufferSize, const DisplaySize& /*backingSize*/) {
    if (!FullScreenAllowsResize()) return false;
    const auto format = static_cast<uint32_t>(m_stageBuffer->PixelFormat());
    m_stageBuffer.reset();
    m_stageBuffer = NewStageBuffer(bufferSize.width, bufferSize.height, format);
    return m_stageBuffer->AllocateBits();
}

bool CocoaDisplayContext::ShowsScaledSource() {
    View* view = GetView();
    CorePlayer* player = view != nullptr ? view->GetPlayer() : nullptr;
    return m_target.display != nullptr && m_target.window != 0 && player != nullptr && view->IsFullScreen() &&
           !SRECT::IsEmpty(player->fullScreenRect);
}

void CocoaDisplayContext::DrawScaledStage() {
    XImage* stage = m_stageBuffer->Image();
    Visual* visual = FittingVisual(m_target);
    if (m_gc == nullptr || stage == nullptr || visual == nullptr || !m_stageBuffer->LockBits(nullptr, 0)) return;
    SRECT source, destination, bars[2];
    DisplaySize screen;
    const int32_t count = GetLayout(&source, &destination, bars, &screen);
    XSetForeground(m_target.display, m_gc, 0);
    for (int32_t i = 0; i < count; ++i)
        XFillRectangle(m_target.display, m_target.window, m_gc, bars[i].xmin, bars[i].ymin,
                       static_cast<unsigned>(bars[i].xmax - bars[i].xmin),
                       static_cast<unsigned>(bars[i].ymax - bars[i].ymin));
    const int32_t sw = source.xmax - source.xmin, sh = source.ymax - source.ymin;
    const int32_t dw = destination.xmax - destination.xmin, dh = destination.ymax - destination.ymin;
    const uint8_t* bits = m_stageBuffer->GetBits();
    auto* pixels = dw > 0 && dh > 0 && sw > 0 && sh > 0 && bits != nullptr
                       ? static_cast<uint32_t*>(std::malloc(size_t(dw) * size_t(dh) * 4))
                       : nullptr;
    if (pixels != nullptr) {
        // Nearest stage pixel for each screen pixel of the letterbox.
        const int32_t rowBytes = m_stageBuffer->GetRowBytes();
        for (int32_t y = 0; y < dh; ++y) {
            const int64_t sy = source.ymin + int64_t{y} * sh / dh;
            const uint8_t* row = bits + sy * rowBytes;
            for (int32_t x = 0; x < dw; ++x) {
                const int64_t sx = source.xmin + int64_t{x} * sw / dw;
                std::memcpy(&pixels[size_t(y) * size_t(dw) + size_t(x)], row + sx * 4, 4);
            }
        }
        XImage* image = XCreateImage(m_target.display, visual, static_cast<unsigned>(stage->depth), ZPixmap, 0,
                                     reinterpret_cast<char*>(pixels), static_cast<unsigned>(dw),
                                     static_cast<unsigned>(dh), 32, dw * 4);
        if (image != nullptr) {
            XPutImage(m_target.display, m_target.window, m_gc, image, 0, 0, destination.xmin, destination.ymin,
                      static_cast<unsigned>(dw), static_cast<unsigned>(dh));
            XDestroyImage(image);  // frees the pixels too
        } else {
            std::free(pixels);
        }
    }
    m_stageBuffer->UnlockBits(true);
}

void CocoaDisplayContext::InvalidateRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    XImage* image = m_stageBuffer->Image();
    m_presentPending = true;
    // The whole stage is drawn scaled at the present.
    if (ShowsScaledSource()) return;
    if (m_gc == nullptr || m_target.window == 0 || image == nullptr || width <= 0 || height <= 0) return;
    const auto w = static_cast<unsigned>(width);
    const auto h = static_cast<unsigned>(height);
    if (m_stageBuffer->IsShared())
        XShmPutImage(m_target.display, m_target.window, m_gc, image, x, y, x, y, w, h, False);
    else
        XPutImage(m_target.display, m_target.window, m_gc, image, x, y, x, y, w, h);
}

void CocoaDisplayContext::UpdateScreen() {
    m_presentPending = false;
    if (m_target.display == nullptr || m_target.window == 0) return;
    if (ShowsScaledSource()) {
        const zvm::TelemetrySpan span(GetView()->GetPlayer()->telemetry, ".rend.screen", true);
        DrawScaledStage();
        XFlush(m_target.display);
        return;
    }
    // Shared pixels are read by the server after the request: wait for it before drawing again.
    if (m_stageBuffer->IsShared())
        XSync(m_target.display, False);
    else
        XFlush(m_target.display);
}

Canvas* CocoaDisplayContext::CreateOffscreenCanvas(int32_t width, int32_t height, uint32_t format, uint32_t flags) {
    if ((flags & Canvas::kFlagCpuPixels) == 0) return nullptr;
    auto canvas = std::make_unique<MacBitBufferBase>(GetView(), width, height, format, flags);
    return canvas->AllocateBits() ? canvas.release() : nullptr;
}

bool CocoaDisplayContext::GetDriverInfo(std::string* text) {
    text->append("Cocoa,");
    return MacDisplayContext::GetDriverInfo(text);
}
