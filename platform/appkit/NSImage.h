// Named images. Names are looked up among the images registered at run time, then as
// "<name>.png" in the main bundle's resources; a missing image is none.
#pragma once

#include "mac/NSColor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class NSImage {
 public:
  // Premultiplied ARGB, 32 bits a pixel, rows top to bottom.
  NSImage(int width, int height, std::vector<uint32_t> pixels);
  static std::shared_ptr<NSImage> filled(int width, int height, const NSColor& color);

  static std::shared_ptr<const NSImage> imageNamed(const std::string& name);
  static void registerImage(const std::string& name, std::shared_ptr<const NSImage> image);
  static void forgetRegisteredImages();

  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<uint32_t>& pixels() const { return pixels_; }

 private:
  int width_;
  int height_;
  std::vector<uint32_t> pixels_;
};
