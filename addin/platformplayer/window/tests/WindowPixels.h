#pragma once
// What the window tests read back: the View's stage buffer as a canvas (its pixels, not a copy)
// and the number of the window's pixels (XGetImage) that differ from a canvas.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

#include "core/PlayerHost/Canvas.h"
#include "core/PlayerHost/GPUCompositor.h"
#include "core/PlayerHost/View.h"
#include "core/raster/MemoryCanvas.h"

inline MemoryCanvas StagePixels(View* view) {
    MemoryCanvas pixels;
    Canvas* stage = view->GetScreenSurface() != nullptr ? view->GetScreenSurface()->GetStageBuffer() : nullptr;
    if (stage == nullptr || !stage->LockBits(nullptr, 0)) return pixels;
    pixels.Wrap(stage->GetBits(), stage->CanvasWidth(), stage->CanvasHeight(), stage->GetRowBytes());
    stage->UnlockBits(true);
    return pixels;
}

// -1 when the window cannot be read.
inline int64_t DifferingPixels(Display* display, ::Window window, const MemoryCanvas& canvas) {
    XSync(display, False);
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(canvas.Width()),
                              static_cast<unsigned>(canvas.Height()), AllPlanes, ZPixmap);
    if (image == nullptr) return -1;
    int64_t differing = 0;
    for (int32_t y = 0; y < canvas.Height(); ++y) {
        for (int32_t x = 0; x < canvas.Width(); ++x) {
            const uint32_t shown = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
            if (shown != (canvas.Pixel(x, y) & 0xFFFFFF)) ++differing;
        }
    }
    XDestroyImage(image);
    return differing;
}
