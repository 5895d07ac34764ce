#include "media_screen/DesktopScreenDetails.h"

std::shared_ptr<IScreenDetails> IScreenDetails::getScreenDetails() {
  std::shared_ptr<desktop::IDesktop> desktop = desktop::IDesktop::system();
  if (!desktop || desktop->activeDisplays().empty()) return nullptr;
  return std::make_shared<CDesktopScreenDetails>(std::move(desktop));
}

size_t CDesktopScreenDetails::screenCount() { return desktop_->activeDisplays().size(); }

std::optional<CSize> CDesktopScreenDetails::screenResolution(size_t index) {
  auto rect = screenRect(index);
  if (!rect) return std::nullopt;
  return CSize(rect->width(), rect->height());
}

std::optional<CRect> CDesktopScreenDetails::screenRect(size_t index) {
  const auto displays = desktop_->activeDisplays();
  if (index >= displays.size()) return std::nullopt;
  const desktop::Rect& b = displays[index].bounds;
  return CRect(b.x, b.y, b.width, b.height);
}
