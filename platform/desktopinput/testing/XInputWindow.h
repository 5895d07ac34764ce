// A focused window of a test on an X display (include it after the test framework: Xlib defines
// macros such as None and Bool), which reads the pointer and key events that reach
// it; waits on the connection, never by sleeping. Test thread only.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>

namespace desktopinput::testing {

class CXInputWindow {
 public:
  static constexpr int kEventWaitMs = 10000;

  // A window at the top left of the display, mapped and given the input focus.
  CXInputWindow(const std::string& display, int width, int height);
  ~CXInputWindow();
  CXInputWindow(const CXInputWindow&) = delete;
  CXInputWindow& operator=(const CXInputWindow&) = delete;

  bool ready() const { return ready_; }
  Display* display() const { return display_; }
  Window window() const { return window_; }
  // The next event of the type; none when none came in time.
  std::optional<XEvent> nextOfType(int type);

 private:
  bool next(XEvent& event);

  Display* display_ = nullptr;
  Window window_ = 0;
  bool ready_ = false;
};

}  // namespace desktopinput::testing
