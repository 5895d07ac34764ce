#pragma once
// The picture the browser-engine stand-in sends as its page: cairo's drawing of a page of the
// given size, in cairo's 32-bit pixels (the bitmap's own layout on this machine).
#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <string>

inline std::string BrowserStandInPicture(int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.95, 0.9, 0.2);
    cairo_paint(cr);
    cairo_set_source_rgba(cr, 0.1, 0.3, 0.8, 0.75);
    cairo_arc(cr, width / 2.0, height / 2.0, height / 3.0, 0, 6.283185307);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    std::string pixels(static_cast<size_t>(width) * height * 4, '\0');
    for (int r = 0; r < height; ++r)
        std::memcpy(pixels.data() + static_cast<size_t>(r) * width * 4, data + static_cast<size_t>(r) * stride,
                    static_cast<size_t>(width) * 4);
    cairo_surface_destroy(surface);
    return pixels;
}
