#include "appkit/NSGraphicsContext.h"

#include "appkit/NSImage.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <numbers>

namespace {
std::atomic<bool> fontsKeptAtExit{false};

// cairo keeps its fonts (and fontconfig's) for the life of the process; they are let go at exit,
// unless another library may still hold some (its own caches would then meet freed ones).
void releaseFontsAtExit() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit([] {
      if (fontsKeptAtExit.load()) return;
      cairo_debug_reset_static_data();
      FcFini();
    });
  });
}

void selectFont(cairo_t* cr, const NSFontSpec& font) {
  releaseFontsAtExit();
  cairo_select_font_face(cr, font.name.c_str(), CAIRO_FONT_SLANT_NORMAL,
                         font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, font.size);
}
}  // namespace

void NSGraphicsContext::keepFontsAtExit() { fontsKeptAtExit.store(true); }

void NSGraphicsContext::setColor(const NSColor& c) { cairo_set_source_rgba(cr_, c.red, c.green, c.blue, c.alpha); }

void NSGraphicsContext::fillRect(const NSRect& r, const NSColor& color) {
  setColor(color);
  cairo_rectangle(cr_, r.x, flipY(r.y + r.height), r.width, r.height);
  cairo_fill(cr_);
}

void NSGraphicsContext::strokeRect(const NSRect& r, double lineWidth, const NSColor& color) {
  setColor(color);
  cairo_set_line_width(cr_, lineWidth);
  cairo_rectangle(cr_, r.x, flipY(r.y + r.height), r.width, r.height);
  cairo_stroke(cr_);
}

void NSGraphicsContext::fillRoundedRect(const NSRect& r, double radius, const NSColor& color) {
  const double rad = std::min({radius, r.width / 2, r.height / 2});
  if (rad <= 0) {
    fillRect(r, color);
    return;
  }
  const double x = r.x, y = flipY(r.y + r.height), w = r.width, h = r.height;
  constexpr double kQuarter = std::numbers::pi / 2;
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, x + w - rad, y + rad, rad, -kQuarter, 0);
  cairo_arc(cr_, x + w - rad, y + h - rad, rad, 0, kQuarter);
  cairo_arc(cr_, x + rad, y + h - rad, rad, kQuarter, 2 * kQuarter);
  cairo_arc(cr_, x + rad, y + rad, rad, 2 * kQuarter, 3 * kQuarter);
  cairo_close_path(cr_);
  setColor(color);
  cairo_fill(cr_);
}

void NSGraphicsContext::fillPolygon(const std::vector<NSPoint>& points, const NSColor& color) {
  if (points.size() < 3) return;
  cairo_move_to(cr_, points[0].x, flipY(points[0].y));
  for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr_, points[i].x, flipY(points[i].y));
  cairo_close_path(cr_);
  setColor(color);
  cairo_fill(cr_);
}

void NSGraphicsContext::fillOval(const NSRect& r, const NSColor& color) {
  if (r.width <= 0 || r.height <= 0) return;
  cairo_save(cr_);
  cairo_translate(cr_, r.x + r.width / 2, flipY(r.y + r.height / 2));
  cairo_scale(cr_, r.width / 2, r.height / 2);
  cairo_arc(cr_, 0, 0, 1, 0, 2 * std::numbers::pi);
  cairo_restore(cr_);
  setColor(color);
  cairo_fill(cr_);
}

void NSGraphicsContext::drawImage(const NSImage& image, const NSRect& r) {
  if (image.width() == 0 || image.height() == 0 || r.width <= 0 || r.height <= 0) return;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, image.width());
  if (stride != image.width() * 4) return;
  // cairo reads the pixels only while this call paints.
  auto* data = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(image.pixels().data()));
  cairo_surface_t* source =
      cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, image.width(), image.height(), stride);
  cairo_save(cr_);
  cairo_translate(cr_, r.x, flipY(r.y + r.height));
  cairo_scale(cr_, r.width / image.width(), r.height / image.height());
  cairo_set_source_surface(cr_, source, 0, 0);
  cairo_paint(cr_);
  cairo_restore(cr_);
  cairo_surface_destroy(source);
}

void NSGraphicsContext::drawText(const std::string& text, const NSRect& r, const NSFontSpec& font, const NSColor& color,
                                 NSTextAlignment alignment) {
  if (text.empty()) return;
  selectFont(cr_, font);
  cairo_text_extents_t extents;
  cairo_text_extents(cr_, text.c_str(), &extents);
  const double x = alignment == NSTextAlignment::center ? r.x + (r.width - extents.x_advance) / 2 : r.x;
  const double baseline = flipY(r.y + r.height / 2) + font.size / 3;
  setColor(color);
  cairo_move_to(cr_, x, baseline);
  cairo_show_text(cr_, text.c_str());
}

double NSGraphicsContext::textWidth(const std::string& text, const NSFontSpec& font) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(surface);
  selectFont(cr, font);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return extents.x_advance;
}
