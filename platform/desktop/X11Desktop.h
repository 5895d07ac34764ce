// The desktop of an X11 display: monitors from RandR, display images through MIT shared memory,
// window images from Composite's off-screen storage, the pointer and its image from XFixes, and
// windows with their processes from the window manager's client list (_NET_CLIENT_LIST_STACKING
// and _NET_WM_PID). Without a window manager the client list is the root window's mapped
// children in stacking order. Global coordinates have their origin at the primary monitor's top
// left.
//
// One connection, used under one lock by every thread.
#pragma once

#include "desktop/Desktop.h"

#include <memory>
#include <mutex>

namespace desktop {

class CX11Connection;

class CX11Desktop : public IDesktop {
 public:
  // Layer of dock windows (_NET_WM_WINDOW_TYPE_DOCK).
  static constexpr int kDockLevel = 20;

  // The display of that name (DISPLAY when null); none when it cannot be opened.
  static std::shared_ptr<CX11Desktop> open(const char* displayName);
  explicit CX11Desktop(std::unique_ptr<CX11Connection> connection);
  ~CX11Desktop() override;

  std::vector<DisplayInfo> activeDisplays() override;
  // From the screen's default visual.
  std::optional<std::string> pixelEncoding(DisplayId display) override;
  std::optional<Rect> displayBounds(DisplayId display) override;
  std::optional<RgbaImage> createDisplayImage(DisplayId display, const Rect& area) override;
  std::optional<std::vector<Rect>> changedAreas(DisplayId display) override;
  std::vector<WindowInfo> onScreenWindows() override;
  std::optional<RgbaImage> createWindowListImage(const std::optional<Rect>& bounds,
                                                 const std::vector<WindowNumber>& windows) override;
  int dockWindowLevel() override { return kDockLevel; }
  std::vector<RunningApplication> launchedApplications() override;
  std::optional<RunningApplication> activeApplication() override;
  std::optional<RgbaImage> applicationIcon(Pid pid) override;
  std::vector<ProcessEntry> processes() override;
  std::optional<Pid> frontProcess() override;
  // X11 has no menu bar of the session.
  bool menuBarVisible() override { return false; }
  int statusBarThickness() override { return 0; }
  // The current virtual desktop's _NET_WORKAREA.
  std::optional<Rect> workArea() override;
  bool accessibilityEnabled() override { return true; }
  bool screenCaptureAllowed() override { return true; }
  AxRef applicationElement(Pid pid) override;
  AxRef elementAtPosition(const Point& position) override;
  std::optional<AxValue> copyAttribute(const AxRef& element, std::string_view name) override;
  bool isAttributeSettable(const AxRef& element, std::string_view name) override;
  bool setAttribute(const AxRef& element, std::string_view name, const AxValue& value) override;
  Point mousePosition() override;
  bool leftButtonDown() override;
  // Resets the server's screen-saver and power-saving timers.
  void reportUserActivity() override;
  std::optional<CursorImage> currentCursor() override;

 private:
  std::mutex mutex_;
  std::unique_ptr<CX11Connection> x_;
};

}  // namespace desktop
