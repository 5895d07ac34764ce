#pragma once

#include <cstdint>
#include <memory>
#include <random>

#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"

// A premultiplied pixel from unpremultiplied channels.
inline uint32_t Premultiplied(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return ScalePixelByAlpha(0xFF000000u | r << 16 | g << 8 | b, a);
}

// A canvas of random premultiplied pixels (some transparent, some opaque).
inline std::unique_ptr<PixelCanvas> RandomCanvas(int32_t w, int32_t h, uint32_t seed, int32_t format = 1) {
    auto canvas = PixelCanvas::Create(w, h, format);
    std::mt19937 random(seed);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t pick = random() % 4;
            const uint32_t a = pick == 0 ? 0 : pick == 1 ? 255 : random() % 256;
            const uint32_t p = Premultiplied(a, random() % 256, random() % 256, random() % 256);
            canvas->SetPixel(x, y, format == 0 ? (p | 0xFF000000u) : p);
        }
    return canvas;
}

// An opaque square of colour in a transparent canvas.
inline std::unique_ptr<PixelCanvas> SquareCanvas(int32_t size, int32_t inset, uint32_t colour) {
    auto canvas = PixelCanvas::Create(size, size, 1);
    for (int32_t y = inset; y < size - inset; ++y)
        for (int32_t x = inset; x < size - inset; ++x) canvas->SetPixel(x, y, colour);
    return canvas;
}
