#include "appkit/NSWindowRenderer.h"

#include "appkit/NSGraphicsContext.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
void drawView(cairo_t* cr, NSView& view, double parentHeight, double alpha) {
  if (view.isHidden()) return;
  const NSRect frame = view.frame();
  const double opacity = alpha * std::clamp(view.alphaValue(), 0.0, 1.0);
  if (opacity <= 0) return;
  cairo_save(cr);
  // Into the view's own space: its top left, y down.
  cairo_translate(cr, frame.x, parentHeight - frame.y - frame.height);
  // A view shows nothing outside its bounds, its subviews included (a layer clips its sublayers).
  cairo_rectangle(cr, 0, 0, frame.width, frame.height);
  cairo_clip(cr);
  cairo_push_group(cr);
  NSGraphicsContext context(cr, frame.height);
  if (auto background = view.layerBackgroundColor()) context.fillRoundedRect(view.bounds(), view.cornerRadius(), *background);
  view.drawRect(context);
  for (NSView* child : std::vector<NSView*>(view.subviews())) drawView(cr, *child, frame.height, 1);
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, opacity);
  cairo_restore(cr);
}
}  // namespace

NSColor NSBitmap::colorAt(int x, int y) const {
  const int row = height_ - 1 - y;
  if (x < 0 || x >= width_ || row < 0 || row >= height_) return NSColor{0, 0, 0, 0};
  const uint32_t p = pixels_[static_cast<size_t>(row) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
  const double a = (p >> 24 & 0xff) / 255.0;
  if (a == 0) return NSColor{0, 0, 0, 0};
  auto channel = [&](int shift) { return std::min(1.0, (p >> shift & 0xff) / 255.0 / a); };
  return NSColor{channel(16), channel(8), channel(0), a};
}

bool NSBitmap::writePng(const std::string& path) const {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width_);
  if (stride != width_ * 4) return false;
  auto* data = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels_.data()));
  cairo_surface_t* surface = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width_, height_, stride);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

NSBitmap NSWindowRenderer::render(const NSWindow& window) {
  const NSRect frame = window.frame();
  const auto side = [](double v) { return std::clamp(static_cast<int>(std::lround(v)), 1, kMaxSide); };
  const int width = side(frame.width), height = side(frame.height);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  if (window.isOpaque()) {
    const NSColor bg = window.backgroundColor();
    cairo_set_source_rgba(cr, bg.red, bg.green, bg.blue, bg.alpha);
    cairo_paint(cr);
  }
  if (NSView* content = window.contentView()) {
    // The content view fills the window whatever its own origin.
    cairo_save(cr);
    const NSRect f = content->frame();
    cairo_translate(cr, -f.x, f.y);
    drawView(cr, *content, height, 1);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < height; ++y) {
    std::memcpy(&pixels[static_cast<size_t>(y) * static_cast<size_t>(width)], data + static_cast<ptrdiff_t>(y) * stride,
                static_cast<size_t>(width) * sizeof(uint32_t));
  }
  cairo_surface_destroy(surface);
  return NSBitmap(width, height, std::move(pixels));
}
