// Points, sizes and rectangles with 64-bit fields and the page's JSON forms.
#pragma once

#include <json/json.h>

class CPoint {
 public:
  CPoint(long x, long y) : x(x), y(y) {}
  long x;
  long y;
};

class CSize {
 public:
  CSize() = default;
  CSize(long width, long height) : cx(width), cy(height) {}
  long width() const { return cx; }
  long height() const { return cy; }
  bool operator==(const CSize& other) const { return cx == other.cx && cy == other.cy; }
  bool operator!=(const CSize& other) const { return !(*this == other); }
  // {"cx", "cy"} as signed 32-bit integers.
  operator Json::Value() const;

  long cx = 0;
  long cy = 0;
};

class CRect {
 public:
  CRect() = default;
  CRect(const CPoint& origin, const CSize& size)
      : left(origin.x), top(origin.y), right(origin.x + size.cx), bottom(origin.y + size.cy) {}
  CRect(long left, long top, long width, long height)
      : left(left), top(top), right(left + width), bottom(top + height) {}
  long width() const { return right - left; }
  long height() const { return bottom - top; }
  // {"x", "y", "width", "height"} as signed 32-bit integers, differences taken in 32 bits.
  operator Json::Value() const;

  long left = 0;
  long top = 0;
  long right = 0;
  long bottom = 0;
};
