// The participant's desktop as screen sharing sees it, in place of the platform's display,
// window-list, workspace, accessibility and cursor services: displays and their images, the
// on-screen windows front to back and their images, running applications and processes, the
// accessibility tree, and the pointer.
//
// Every operation may be called from any thread. Input injection is not part of this layer.
#pragma once

#include "desktop/Accessibility.h"
#include "desktop/DesktopTypes.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

class IDesktop {
 public:
  // The most displays a list holds.
  static constexpr size_t kMaxDisplays = 20;

  virtual ~IDesktop() = default;

  // Displays, the main display first (its bounds start at 0, 0).
  virtual std::vector<DisplayInfo> activeDisplays() = 0;
  virtual std::optional<Rect> displayBounds(DisplayId display) = 0;
  // What the display shows in `area` (relative to the display's top left): an image of exactly
  // the area's size, or none when the area does not lie inside the display.
  virtual std::optional<RgbaImage> createDisplayImage(DisplayId display, const Rect& area) = 0;

  // The layout of one pixel of the display's current mode, a character per bit from the most
  // significant: "R", "G", "B" for colour bits, "P" for a palette index, "-" unused; none when
  // the desktop cannot tell.
  virtual std::optional<std::string> pixelEncoding(DisplayId /*display*/) { return std::nullopt; }
  // The areas of the display drawn since the previous call (global coordinates); none when the
  // desktop cannot tell, and then the whole display counts as changed.
  virtual std::optional<std::vector<Rect>> changedAreas(DisplayId /*display*/) { return std::nullopt; }
  // The on-screen windows, front to back.
  virtual std::vector<WindowInfo> onScreenWindows() = 0;
  // Only the listed windows, composed in their stacking order over transparent black, in `bounds`
  // (global); without bounds, the smallest rectangle around them. None when no listed window is
  // on screen or the bounds are empty.
  virtual std::optional<RgbaImage> createWindowListImage(const std::optional<Rect>& bounds,
                                                         const std::vector<WindowNumber>& windows) = 0;
  // The layer of dock windows in WindowInfo::layer.
  virtual int dockWindowLevel() = 0;

  // The applications of the session that have windows or a name, and the one the participant
  // works in.
  virtual std::vector<RunningApplication> launchedApplications() = 0;
  virtual std::optional<RunningApplication> activeApplication() = 0;
  virtual std::optional<RgbaImage> applicationIcon(Pid pid) = 0;
  // Every named process, and the one in front.
  virtual std::vector<ProcessEntry> processes() = 0;
  virtual std::optional<Pid> frontProcess() = 0;
  virtual bool menuBarVisible() = 0;
  // Height of the status (menu) bar in pixels; 0 without one.
  virtual int statusBarThickness() = 0;
  // The part of the screens the window manager leaves to windows (the screens less its panels
  // and docks), global; none when it tells none.
  virtual std::optional<Rect> workArea() { return std::nullopt; }

  // Whether this process may read the accessibility tree, and capture the screen.
  virtual bool accessibilityEnabled() = 0;
  virtual bool screenCaptureAllowed() = 0;
  // The application element of a process; none for a process without one.
  virtual AxRef applicationElement(Pid pid) = 0;
  // The deepest element at a global position; none when nothing is there.
  virtual AxRef elementAtPosition(const Point& position) = 0;
  // None when the element has no such attribute or it cannot be read.
  virtual std::optional<AxValue> copyAttribute(const AxRef& element, std::string_view name) = 0;
  virtual bool isAttributeSettable(const AxRef& element, std::string_view name) = 0;
  virtual bool setAttribute(const AxRef& element, std::string_view name, const AxValue& value) = 0;

  // The pointer, in global coordinates.
  virtual Point mousePosition() = 0;
  virtual bool leftButtonDown() = 0;
  virtual std::optional<CursorImage> currentCursor() = 0;
  // Tells the session the user is active, so that the display does not blank or sleep.
  virtual void reportUserActivity() {}

  // The session's desktop: the X11 display named by DISPLAY, else a desktop without displays.
  static std::shared_ptr<IDesktop> system();
  // Tests put their own desktop in place of the session's; none restores it.
  static void setSystemForTests(std::shared_ptr<IDesktop> desktop);
};

// Typed reads of attributes: none when absent or of another kind.
std::optional<bool> axBool(IDesktop& desktop, const AxRef& element, std::string_view name);
std::optional<std::string> axString(IDesktop& desktop, const AxRef& element, std::string_view name);
std::optional<Point> axPoint(IDesktop& desktop, const AxRef& element, std::string_view name);
std::optional<Size> axSize(IDesktop& desktop, const AxRef& element, std::string_view name);
AxRef axElement(IDesktop& desktop, const AxRef& element, std::string_view name);
std::optional<AxList> axList(IDesktop& desktop, const AxRef& element, std::string_view name);

}  // namespace desktop
