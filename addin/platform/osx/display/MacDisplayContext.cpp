#include "platform/osx/display/MacDisplayContext.h"

#include "core/Canvas.h"

Canvas* MacDisplayContext::CaptureRect(const SRECT& rect, bool /*fromScreen*/) {
    Canvas* stage = GetStageBuffer();
    if (stage == nullptr) return nullptr;
    return new SubCanvas(stage, &rect);
}
