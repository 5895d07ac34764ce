// A desktop without displays, windows or applications: the session's desktop when no X11 display
// can be opened.
#pragma once

#include "desktop/Desktop.h"

namespace desktop {

class CEmptyDesktop : public IDesktop {
 public:
  std::vector<DisplayInfo> activeDisplays() override { return {}; }
  std::optional<Rect> displayBounds(DisplayId) override { return std::nullopt; }
  std::optional<RgbaImage> createDisplayImage(DisplayId, const Rect&) override { return std::nullopt; }
  std::vector<WindowInfo> onScreenWindows() override { return {}; }
  std::optional<RgbaImage> createWindowListImage(const std::optional<Rect>&, const std::vector<WindowNumber>&) override {
    return std::nullopt;
  }
  int dockWindowLevel() override { return kDockLevel; }
  std::vector<RunningApplication> launchedApplications() override { return {}; }
  std::optional<RunningApplication> activeApplication() override { return std::nullopt; }
  std::optional<RgbaImage> applicationIcon(Pid) override { return std::nullopt; }
  std::vector<ProcessEntry> processes() override { return {}; }
  std::optional<Pid> frontProcess() override { return std::nullopt; }
  bool menuBarVisible() override { return false; }
  int statusBarThickness() override { return 0; }
  bool accessibilityEnabled() override { return false; }
  bool screenCaptureAllowed() override { return false; }
  AxRef applicationElement(Pid) override { return nullptr; }
  AxRef elementAtPosition(const Point&) override { return nullptr; }
  std::optional<AxValue> copyAttribute(const AxRef&, std::string_view) override { return std::nullopt; }
  bool isAttributeSettable(const AxRef&, std::string_view) override { return false; }
  bool setAttribute(const AxRef&, std::string_view, const AxValue&) override { return false; }
  Point mousePosition() override { return {}; }
  bool leftButtonDown() override { return false; }
  std::optional<CursorImage> currentCursor() override { return std::nullopt; }

  // The layer dock windows have on this system (the window-server value).
  static constexpr int kDockLevel = 20;
};

}  // namespace desktop
