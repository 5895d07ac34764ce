#pragma once
// The renderer's frames beside cairo's drawings of the same scenes.
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/raster/MemoryCanvas.h"

struct FrameComparison {
    double psnr = 0;
    double closeShare = 0;  // pixels whose every channel is within 2 levels
};

inline FrameComparison CompareWithCairo(const MemoryCanvas& canvas, cairo_surface_t* expected) {
    FrameComparison out;
    const int32_t width = cairo_image_surface_get_width(expected);
    const int32_t height = cairo_image_surface_get_height(expected);
    if (width != canvas.Width() || height != canvas.Height()) return out;
    const int32_t stride = cairo_image_surface_get_stride(expected);
    const uint8_t* ref = cairo_image_surface_get_data(expected);
    double squares = 0;
    int64_t close = 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* a = canvas.Bits() + static_cast<ptrdiff_t>(y) * canvas.RowBytes() + x * 4;
            const uint8_t* b = ref + static_cast<ptrdiff_t>(y) * stride + x * 4;
            int32_t worst = 0;
            for (int32_t c = 0; c < 4; ++c) {
                const int32_t d = std::abs(a[c] - b[c]);
                squares += static_cast<double>(d) * d;
                worst = std::max(worst, d);
            }
            close += worst <= 2 ? 1 : 0;
        }
    }
    const double mse = squares / (static_cast<double>(width) * height * 4);
    out.psnr = mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    out.closeShare = static_cast<double>(close) / (static_cast<double>(width) * height);
    return out;
}

// The canvas as a PNG through cairo (its bytes are cairo's ARGB32 layout).
inline void WriteCanvasPng(const MemoryCanvas& canvas, const std::string& path) {
    cairo_surface_t* s = cairo_image_surface_create_for_data(canvas.Bits(), CAIRO_FORMAT_ARGB32, canvas.Width(),
                                                             canvas.Height(), canvas.RowBytes());
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
}
