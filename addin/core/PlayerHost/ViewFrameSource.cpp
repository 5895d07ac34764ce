#include "core/PlayerHost/ViewFrameSource.h"

#include <algorithm>
#include <cstring>

#include "core/PlayerHost/Canvas.h"
#include "core/PlayerHost/GPUCompositor.h"
#include "core/PlayerHost/View.h"

namespace {

// A new canvas of the area's size with the area's pixels of the source (the caller clipped the
// area to the source), in the source's format; none when either cannot be made or locked.
Canvas* CopyArea(View* view, Canvas* source, const SRECT& area) {
    const int32_t width = area.xmax - area.xmin;
    const int32_t height = area.ymax - area.ymin;
    if (width <= 0 || height <= 0) return nullptr;
    const int format = source->PixelFormat() == Canvas::kFormatPremultipliedAlpha ? Canvas::kFormatPremultipliedAlpha
                                                                                  : Canvas::kFormatOpaque;
    Canvas* copy = view->CreateCanvas(width, height, format, View::kCanvasFromClient);
    if (copy == nullptr) return nullptr;
    if (!source->LockBits()) {
        delete copy;
        return nullptr;
    }
    if (!copy->LockBits()) {
        source->UnlockBits(true);
        delete copy;
        return nullptr;
    }
    const uint8_t* from = source->GetBits();
    uint8_t* to = copy->GetBits();
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(to + static_cast<size_t>(y) * static_cast<size_t>(copy->GetRowBytes()),
                    from + static_cast<size_t>(area.ymin + y) * static_cast<size_t>(source->GetRowBytes()) +
                        static_cast<size_t>(area.xmin) * 4,
                    rowBytes);
    copy->UnlockBits(false);
    source->UnlockBits(true);
    return copy;
}

}  // namespace

Canvas* ViewFrameSource::CurrentFrame() const {
    GPUCompositor* surface = m_view != nullptr ? m_view->GetScreenSurface() : nullptr;
    return surface != nullptr ? surface->GetStageBuffer() : nullptr;
}

Canvas* ViewFrameSource::RenderRect(const SRECT& rect, bool withStage) const {
    Canvas* frame = CurrentFrame();
    if (frame == nullptr) return nullptr;
    const SRECT area{std::max(rect.xmin, 0), std::min(rect.xmax, frame->CanvasWidth()), std::max(rect.ymin, 0),
                     std::min(rect.ymax, frame->CanvasHeight())};
    if (area.xmax <= area.xmin || area.ymax <= area.ymin) return nullptr;
    GPUCompositor* surface = m_view->GetScreenSurface();
    if (withStage && surface->CanCaptureRect()) {
        // The back-end's read-back is a canvas of its own; it is copied so that what the caller
        // gets is plain pixels it owns.
        if (Canvas* shown = surface->CaptureRect(area, true)) {
            Canvas* copy = CopyArea(m_view, shown, SRECT{0, shown->CanvasWidth(), 0, shown->CanvasHeight()});
            delete shown;
            if (copy != nullptr) return copy;
        }
    }
    return CopyArea(m_view, frame, area);
}

Canvas* ViewFrameSource::CopyCanvas(Canvas* canvas) const {
    if (canvas == nullptr || m_view == nullptr) return nullptr;
    return CopyArea(m_view, canvas, SRECT{0, canvas->CanvasWidth(), 0, canvas->CanvasHeight()});
}
