// The integer rectangle of screen sharing, in global display coordinates (y down), and the
// pointer state the page receives beside every frame.
#pragma once

#include "desktop/DesktopTypes.h"

#include <cstdint>

struct SRECT {
  // xmin of an empty rectangle; an empty result holds it in all four fields.
  static constexpr int32_t kEmptyCoordinate = 0x7FFFFFF;
  static SRECT Empty() { return {kEmptyCoordinate, kEmptyCoordinate, kEmptyCoordinate, kEmptyCoordinate}; }
  static SRECT FromRect(const desktop::Rect& r);

  bool empty() const { return xmin == kEmptyCoordinate; }
  int64_t width() const { return static_cast<int64_t>(xmax) - xmin; }
  int64_t height() const { return static_cast<int64_t>(ymax) - ymin; }
  // Bounds inclusive.
  bool contains(int64_t x, int64_t y) const { return !empty() && x >= xmin && x <= xmax && y >= ymin && y <= ymax; }
  bool operator==(const SRECT&) const = default;

  int32_t xmin = 0;
  int32_t xmax = 0;
  int32_t ymin = 0;
  int32_t ymax = 0;
};

// Neither empty, and each one's mins are not beyond the other's maxes (bounds inclusive).
bool RectsOverlap(const SRECT& a, const SRECT& b);
// Larger mins, smaller maxes; empty when a min exceeds its max or either is empty.
SRECT RectIntersect(const SRECT& a, const SRECT& b);

namespace NsQuenth {

struct CursorState {
  int32_t x = 0;
  int32_t y = 0;
  int32_t cursorType = 1;
  bool leftButtonDown = false;
  bool interactable = true;
  bool operator==(const CursorState&) const = default;
};

}  // namespace NsQuenth
