#include "media_screen/DesktopWindowInfo.h"

#include "media_screen/MacScreenCamera.h"

#include "desktop/Desktop.h"

#include <cmath>

namespace {

SRECT displayRect(desktop::IDesktop& desktop, desktop::DisplayId display) {
  auto bounds = desktop.displayBounds(display);
  // An unknown display has empty bounds at the origin, as the window server reports them.
  return bounds ? SRECT::FromRect(*bounds) : SRECT{0, 0, 0, 0};
}

SRECT elementRect(desktop::IDesktop& desktop, const desktop::AxRef& element, bool& hasSize) {
  const auto position = desktop::axPoint(desktop, element, desktop::ax::kPosition).value_or(desktop::Point{});
  const auto size = desktop::axSize(desktop, element, desktop::ax::kSize);
  hasSize = size.has_value();
  const auto x = static_cast<int64_t>(std::trunc(position.x)), y = static_cast<int64_t>(std::trunc(position.y));
  if (!size) return SRECT::FromRect({x, y, -x, -y});  // xmax and ymax stay at 0
  return SRECT::FromRect({x, y, static_cast<int64_t>(std::trunc(size->width)), static_cast<int64_t>(std::trunc(size->height))});
}

}  // namespace

SRECT DesktopWindowInfo::GetRect(bool clip) const {
  auto desktop = desktop::IDesktop::system();
  if (isDisplay) return displayRect(*desktop, displayId);
  if (desktop::axBool(*desktop, element, desktop::ax::kMinimized).value_or(false)) {
    return {kMinimizedPlaceholderMin, kMinimizedPlaceholderMax, kMinimizedPlaceholderMin, kMinimizedPlaceholderMax};
  }
  bool hasSize = false;
  SRECT r = elementRect(*desktop, element, hasSize);
  if (!clip) return r;
  const desktop::DisplayId display = engine ? engine->shareSourceDisplay() : displayId;
  return RectIntersect(r, displayRect(*desktop, display));
}

void DesktopWindowInfo::BringToFront() const {
  auto desktop = desktop::IDesktop::system();
  if (!element) return;
  if (desktop::axBool(*desktop, element, desktop::ax::kMinimized).value_or(false) &&
      desktop->isAttributeSettable(element, desktop::ax::kMinimized)) {
    desktop->setAttribute(element, desktop::ax::kMinimized, false);
  }
  if (desktop->isAttributeSettable(element, desktop::ax::kMain)) desktop->setAttribute(element, desktop::ax::kMain, true);
}

SRECT MenuInfo::GetRect(desktop::IDesktop& desktop) {
  if (fixedRect) return rect;
  bool hasSize = false;
  rect = elementRect(desktop, element, hasSize);
  return rect;
}
