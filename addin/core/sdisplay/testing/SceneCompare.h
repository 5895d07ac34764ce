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
// The path of a box with rounded corners (quadratic corners, as shapes and drawings curve them),
// in cairo's units.
inline void CairoRoundedBox(cairo_t* cr, double x0, double y0, double x1, double y1, double r) {
    auto corner = [&](double cx, double cy, double ex, double ey) {
        double px, py;
        cairo_get_current_point(cr, &px, &py);
        cairo_curve_to(cr, px + 2.0 / 3 * (cx - px), py + 2.0 / 3 * (cy - py), ex + 2.0 / 3 * (cx - ex),
                       ey + 2.0 / 3 * (cy - ey), ex, ey);
    };
    cairo_move_to(cr, x0 + r, y0);
    cairo_line_to(cr, x1 - r, y0);
    corner(x1, y0, x1, y0 + r);
    cairo_line_to(cr, x1, y1 - r);
    corner(x1, y1, x1 - r, y1);
    cairo_line_to(cr, x0 + r, y1);
    corner(x0, y1, x0, y1 - r);
    cairo_line_to(cr, x0, y0 + r);
    corner(x0, y0, x0 + r, y0);
    cairo_close_path(cr);
}

// A box of box x tall pixels at (left, top), filled and stroked with a line of its own width,
// as a scale-9 owner shows it scaled by sx, sy: its bounds (half a line outside the box) scale,
// and the box keeps half a line inside them.
inline void CairoScaleNineStrokedBox(cairo_t* cr, double left, double top, double box, double tall, double line,
                                     double sx, double sy, const double fill[3], const double stroke[3]) {
    const double half = line / 2, x0 = left - half * sx + half, y0 = top - half * sy + half;
    cairo_rectangle(cr, x0, y0, left + (box + half) * sx - half - x0, top + (tall + half) * sy - half - y0);
    cairo_set_source_rgb(cr, fill[0], fill[1], fill[2]);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, stroke[0], stroke[1], stroke[2]);
    cairo_set_line_width(cr, line);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

inline void WriteCanvasPng(const MemoryCanvas& canvas, const std::string& path) {
    cairo_surface_t* s = cairo_image_surface_create_for_data(canvas.Bits(), CAIRO_FORMAT_ARGB32, canvas.Width(),
                                                             canvas.Height(), canvas.RowBytes());
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
}
