// A desktop for unit tests: displays of a flat wallpaper colour, applications, and z-ordered
// windows of flat colours with accessibility trees (windows, sheets, drawers, menu bars and open
// menus); the pointer and its image. Images are drawn from the scripted state, so a test can
// predict every pixel. Thread-safe; tests change it while an engine captures.
#pragma once

#include "desktop/Desktop.h"

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace desktop::testing {

using Rgba = std::array<uint8_t, 4>;

// An element of the scripted tree: fixed attributes, children and which attributes are settable.
class CScriptedElement : public AxElement {
 public:
  bool isEqual(const AxElement& other) const override { return this == &other; }

  std::map<std::string, AxValue, std::less<>> attributes;
  std::set<std::string, std::less<>> settable;
};
using ScriptedElementRef = std::shared_ptr<CScriptedElement>;

class CScriptedDesktop : public IDesktop {
 public:
  static constexpr int kNormalLayer = 0;
  static constexpr int kMenuLayer = 101;
  static constexpr int kDockLayer = 20;

  CScriptedDesktop();
  // Elements point at their parents: the tree is taken apart so that nothing keeps itself alive.
  ~CScriptedDesktop() override;

  // Scripting. Displays get ids from 1; windows numbers from 100; the newest window is in front.
  DisplayId addDisplay(const Rect& bounds, Rgba wallpaper);
  void resizeDisplay(DisplayId display, const Rect& bounds);
  void removeDisplays();
  ScriptedElementRef addApplication(const std::string& name, Pid pid, const std::string& bundleId = {});
  // A window of the application, in front of the others.
  WindowNumber addWindow(Pid pid, const std::string& title, const Rect& bounds, Rgba colour);
  // A sheet or drawer (role) of a window: a window of its own in front, and a child of the
  // window's element.
  WindowNumber addChild(WindowNumber parent, const std::string& role, const Rect& bounds, Rgba colour);
  // An open menu of the application's menu bar (a menu-layer window); `parentMenu` 0 opens it from
  // the menu bar, else as the submenu of that menu's selected item.
  WindowNumber openMenu(Pid pid, const Rect& bounds, Rgba colour, WindowNumber parentMenu = 0);
  void closeMenus(Pid pid);
  void setMinimized(WindowNumber window, bool minimized);
  void moveWindow(WindowNumber window, const Rect& bounds);
  void raiseWindow(WindowNumber window);
  void setWindowLayer(WindowNumber window, int layer);
  void setWindowAlpha(WindowNumber window, double alpha);
  // The window is listed by the accessibility tree but has no entry in the window list.
  void setWindowOffScreen(WindowNumber window, bool offScreen);
  void setActiveApplication(Pid pid);
  void setFrontProcess(Pid pid);
  void addProcess(const std::string& name, Pid pid);
  void setMenuBar(bool visible, int thickness);
  void setWorkArea(std::optional<Rect> area);
  // The pixel encoding every display reports (none: unknown).
  void setPixelEncoding(std::optional<std::string> encoding);
  void setAccessibility(bool enabled);
  void setMousePosition(Point position);
  void setLeftButton(bool down);
  void setCursor(std::optional<CursorImage> cursor);
  ScriptedElementRef windowElement(WindowNumber window) const;
  ScriptedElementRef menuElement(WindowNumber menu) const;
  // Images get rows this many bytes longer than their pixels, as some systems hand them out.
  void setImageRowPadding(size_t bytes);
  // Counts of image requests and of display-bounds queries, for tests that wait for the capture
  // to have looked again.
  int displayImageRequests() const;
  int boundsQueries() const;

  // IDesktop.
  std::vector<DisplayInfo> activeDisplays() override;
  std::optional<Rect> displayBounds(DisplayId display) override;
  std::optional<std::string> pixelEncoding(DisplayId display) override;
  std::optional<RgbaImage> createDisplayImage(DisplayId display, const Rect& area) override;
  std::vector<WindowInfo> onScreenWindows() override;
  std::optional<RgbaImage> createWindowListImage(const std::optional<Rect>& bounds,
                                                 const std::vector<WindowNumber>& windows) override;
  int dockWindowLevel() override { return kDockLayer; }
  std::vector<RunningApplication> launchedApplications() override;
  std::optional<RunningApplication> activeApplication() override;
  std::optional<RgbaImage> applicationIcon(Pid) override { return std::nullopt; }
  std::vector<ProcessEntry> processes() override;
  std::optional<Pid> frontProcess() override;
  bool menuBarVisible() override;
  int statusBarThickness() override;
  std::optional<Rect> workArea() override;
  bool accessibilityEnabled() override;
  bool screenCaptureAllowed() override { return true; }
  AxRef applicationElement(Pid pid) override;
  AxRef elementAtPosition(const Point& position) override;
  std::optional<AxValue> copyAttribute(const AxRef& element, std::string_view name) override;
  bool isAttributeSettable(const AxRef& element, std::string_view name) override;
  bool setAttribute(const AxRef& element, std::string_view name, const AxValue& value) override;
  Point mousePosition() override;
  bool leftButtonDown() override;
  std::optional<CursorImage> currentCursor() override;
  void reportUserActivity() override { ++userActivityReports; }
  // How often the session was told the user is active.
  std::atomic<int> userActivityReports{0};

 private:
  struct TDisplay {
    DisplayId id;
    Rect bounds;
    Rgba wallpaper;
  };
  struct TWindow {
    WindowNumber number;
    Pid pid;
    std::string title;
    Rect bounds;
    Rgba colour;
    int layer = kNormalLayer;
    double alpha = 1.0;
    bool offScreen = false;
    ScriptedElementRef element;
    bool isMenu = false;
  };
  struct TApplication {
    std::string name;
    Pid pid;
    std::string bundleId;
    ScriptedElementRef element;
    ScriptedElementRef menuBar;
    ScriptedElementRef menuBarItem;
  };
  TWindow* findWindow(WindowNumber number);
  const TWindow* findWindow(WindowNumber number) const;
  TApplication* findApplication(Pid pid);
  TWindow* windowOf(const AxRef& element);
  void raiseLocked(WindowNumber window);
  bool minimizedLocked(const TWindow& w) const;
  void syncWindowAttributes(TWindow& w);
  void paint(RgbaImage& image, const Rect& at, const std::vector<const TWindow*>& backToFront) const;
  std::vector<const TWindow*> visibleBackToFront() const;

  mutable std::mutex mutex_;
  std::vector<TDisplay> displays_;
  std::vector<TApplication> applications_;
  std::vector<TWindow> windows_;  // front to back
  std::vector<ProcessEntry> processes_;
  WindowNumber nextWindow_ = 100;
  DisplayId nextDisplay_ = 1;
  std::optional<Pid> active_;
  std::optional<Pid> front_;
  bool menuBarVisible_ = false;
  int menuBarThickness_ = 0;
  std::optional<Rect> workArea_;
  bool accessibility_ = true;
  Point mouse_;
  bool leftDown_ = false;
  std::optional<CursorImage> cursor_;
  int displayImageRequests_ = 0;
  int boundsQueries_ = 0;
  size_t rowPadding_ = 0;
  std::optional<std::string> pixelEncoding_ = std::string("--------RRRRRRRRGGGGGGGGBBBBBBBB");
  RgbaImage newImage(int width, int height) const;
};

// The colour of a pixel of an image.
Rgba pixelAt(const RgbaImage& image, int x, int y);

}  // namespace desktop::testing
