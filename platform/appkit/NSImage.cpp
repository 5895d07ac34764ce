#include "appkit/NSImage.h"

#include "mac/NSBundle.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace {
std::mutex g_mutex;
std::map<std::string, std::shared_ptr<const NSImage>>& registry() {
  static std::map<std::string, std::shared_ptr<const NSImage>> images;
  return images;
}

uint32_t premultiplied(const NSColor& c) {
  auto byte = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); };
  const double a = std::clamp(c.alpha, 0.0, 1.0);
  return byte(a) << 24 | byte(c.red * a) << 16 | byte(c.green * a) << 8 | byte(c.blue * a);
}

std::shared_ptr<const NSImage> loadPng(const std::string& path) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  std::shared_ptr<const NSImage> image;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_t* argb = surface;
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
      argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
      cairo_t* cr = cairo_create(argb);
      cairo_set_source_surface(cr, surface, 0, 0);
      cairo_paint(cr);
      cairo_destroy(cr);
    }
    cairo_surface_flush(argb);
    const int stride = cairo_image_surface_get_stride(argb);
    const unsigned char* data = cairo_image_surface_get_data(argb);
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
      std::memcpy(&pixels[static_cast<size_t>(y) * static_cast<size_t>(w)], data + static_cast<ptrdiff_t>(y) * stride,
                  static_cast<size_t>(w) * sizeof(uint32_t));
    }
    if (argb != surface) cairo_surface_destroy(argb);
    image = std::make_shared<NSImage>(w, h, std::move(pixels));
  }
  cairo_surface_destroy(surface);
  return image;
}
}  // namespace

NSImage::NSImage(int width, int height, std::vector<uint32_t> pixels)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), pixels_(std::move(pixels)) {
  pixels_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));
}

std::shared_ptr<NSImage> NSImage::filled(int width, int height, const NSColor& color) {
  const size_t count = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
  return std::make_shared<NSImage>(width, height, std::vector<uint32_t>(count, premultiplied(color)));
}

std::shared_ptr<const NSImage> NSImage::imageNamed(const std::string& name) {
  if (name.empty()) return nullptr;
  {
    std::lock_guard lock(g_mutex);
    auto it = registry().find(name);
    if (it != registry().end()) return it->second;
  }
  auto path = NSBundle::mainBundle().pathForResource(name, "png");
  return path ? loadPng(*path) : nullptr;
}

void NSImage::registerImage(const std::string& name, std::shared_ptr<const NSImage> image) {
  std::lock_guard lock(g_mutex);
  registry()[name] = std::move(image);
}

void NSImage::forgetRegisteredImages() {
  std::lock_guard lock(g_mutex);
  registry().clear();
}
