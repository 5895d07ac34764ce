// Draws a window's view tree into an image: each visible view's layer (background colour with
// its corner radius, at the view's alpha), then its own drawing, then its subviews in order, each
// clipped to the view's bounds.
#pragma once

#include "mac/NSColor.h"
#include "mac/NSWindow.h"

#include <cstdint>
#include <string>
#include <vector>

class NSBitmap {
 public:
  NSBitmap(int width, int height, std::vector<uint32_t> pixels)
      : width_(width), height_(height), pixels_(std::move(pixels)) {}
  int width() const { return width_; }
  int height() const { return height_; }
  // Premultiplied ARGB words, rows top to bottom.
  const std::vector<uint32_t>& pixels() const { return pixels_; }
  // The colour at a point of the window (origin bottom left, y up), un-premultiplied; none
  // (transparent) outside the image.
  NSColor colorAt(int x, int y) const;
  // Writes a PNG file; false when it cannot.
  bool writePng(const std::string& path) const;

 private:
  int width_;
  int height_;
  std::vector<uint32_t> pixels_;
};

class NSWindowRenderer {
 public:
  // The window's frame size (at least 1 by 1, at most kMaxSide a side); the window background
  // first when the window is opaque.
  static NSBitmap render(const NSWindow& window);
  static constexpr int kMaxSide = 8192;
};
