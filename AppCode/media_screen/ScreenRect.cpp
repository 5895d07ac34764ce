#include "media_screen/ScreenRect.h"

#include <algorithm>
#include <limits>

namespace {
int32_t clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
}  // namespace

SRECT SRECT::FromRect(const desktop::Rect& r) {
  return {clamp32(r.x), clamp32(r.x + r.width), clamp32(r.y), clamp32(r.y + r.height)};
}

bool RectsOverlap(const SRECT& a, const SRECT& b) {
  if (a.empty() || b.empty()) return false;
  return a.xmin <= b.xmax && b.xmin <= a.xmax && a.ymin <= b.ymax && b.ymin <= a.ymax;
}

SRECT RectIntersect(const SRECT& a, const SRECT& b) {
  if (a.empty() || b.empty()) return SRECT::Empty();
  SRECT r{std::max(a.xmin, b.xmin), std::min(a.xmax, b.xmax), std::max(a.ymin, b.ymin), std::min(a.ymax, b.ymax)};
  if (r.xmin > r.xmax || r.ymin > r.ymax) return SRECT::Empty();
  return r;
}
