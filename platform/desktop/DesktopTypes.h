// The values the desktop layer reports: displays, on-screen windows, running applications,
// processes and images. Coordinates are global: origin at the top left of the main display,
// y growing downwards, in pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

using DisplayId = uint32_t;
using WindowNumber = uint32_t;
using Pid = int32_t;

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
  bool operator==(const Rect&) const = default;
  bool empty() const { return width <= 0 || height <= 0; }
};

struct DisplayInfo {
  DisplayId id = 0;
  Rect bounds;
};

// One on-screen window, as the window server lists it.
struct WindowInfo {
  WindowNumber number = 0;
  Pid ownerPid = 0;
  std::string ownerName;  // UTF-8
  std::string title;      // UTF-8
  Rect bounds;
  int layer = 0;
  double alpha = 1.0;
};

// One running application of the participant's session.
struct RunningApplication {
  std::string name;  // UTF-8
  Pid pid = 0;
  std::string bundleId;
  std::string path;  // empty when unknown
};

// One process with a name, in the order the system lists them.
struct ProcessEntry {
  std::string name;  // UTF-8
  Pid pid = 0;
};

// Pixels as the bytes R, G, B, A (alpha premultiplied), top row first. Rows are `stride` bytes
// apart, which may be more than width x 4.
struct RgbaImage {
  static constexpr size_t kBytesPerPixel = 4;

  RgbaImage() = default;
  RgbaImage(int width, int height) : width(width), height(height), stride(static_cast<size_t>(width) * kBytesPerPixel),
                                     pixels(stride * static_cast<size_t>(height)) {}
  const uint8_t* row(int y) const { return pixels.data() + stride * static_cast<size_t>(y); }
  uint8_t* row(int y) { return pixels.data() + stride * static_cast<size_t>(y); }

  int width = 0;
  int height = 0;
  size_t stride = 0;
  std::vector<uint8_t> pixels;
};

// The pointer's picture: `hotspot` is the pixel of the image that sits on the pointer position.
struct CursorImage {
  RgbaImage image;
  Point hotspot;
};

}  // namespace desktop
