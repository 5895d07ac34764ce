#include "platform/osx/display/MacDisplayContext.h"

#include <algorithm>

#include "core/PlayerHost/Canvas.h"

Canvas* MacDisplayContext::CaptureRect(const SRECT& rect, bool /*fromScreen*/) {
    Canvas* stage = GetStageBuffer();
    if (stage == nullptr) return nullptr;
    return new SubCanvas(stage, &rect);
}

int32_t MacDisplayContext::GetDrawRects(SRECT* image, SRECT* view, SRECT borders[2], int32_t /*flag*/) {
    Canvas* stage = GetStageBuffer();
    const int32_t w = stage != nullptr ? stage->CanvasWidth() : 0;
    const int32_t h = stage != nullptr ? stage->CanvasHeight() : 0;
    *image = SRECT{0, w, 0, h};
    int32_t windowWidth = w, windowHeight = h;
    XWindowAttributes attributes;
    if (m_target.display != nullptr && m_target.window != 0 &&
        XGetWindowAttributes(m_target.display, m_target.window, &attributes) != 0)
        windowWidth = attributes.width, windowHeight = attributes.height;
    *view = SRECT{0, std::min(w, windowWidth), 0, std::min(h, windowHeight)};
    int32_t count = 0;
    if (windowWidth > w) borders[count++] = SRECT{w, windowWidth, 0, windowHeight};
    if (windowHeight > h) borders[count++] = SRECT{0, std::min(w, windowWidth), h, windowHeight};
    return count;
}
