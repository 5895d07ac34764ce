// A colour as red, green, blue and alpha fractions of 1.
#pragma once

struct NSColor {
  double red = 0, green = 0, blue = 0, alpha = 1;
  bool operator==(const NSColor&) const = default;
  // From 0-255 components.
  static constexpr NSColor fromBytes(int red, int green, int blue, double alpha = 1) {
    return NSColor{red / 255.0, green / 255.0, blue / 255.0, alpha};
  }
};
