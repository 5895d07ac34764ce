// What the window tests do on a private X display: run the cases of a test program in a child on
// Xvfb with openbox (its own home, GTK's allocations living to the end uncounted), and, inside it,
// find a window by its title, click into it and type keys through XTest, read its pixels back and
// ask the window manager to close it. Every wait runs the GTK main loop until its condition holds,
// bounded by a time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace appkitgtk::testing {

// Runs `filter` (one case) of this program in a child on a private display with a window manager;
// the child sees `innerSwitch`=1 in its environment. The child's outcome becomes this test's.
void RunCasesUnderXvfb(const char* innerSwitch, const std::string& filter);

// Runs the GTK main loop until `done` answers true; false when `timeout` passed first.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));

class GtkScreenProbe {
 public:
  // On $DISPLAY; gtk_init_check must have run.
  GtkScreenProbe();
  ~GtkScreenProbe();
  GtkScreenProbe(const GtkScreenProbe&) = delete;
  GtkScreenProbe& operator=(const GtkScreenProbe&) = delete;

  // The viewable client window of that title (0 when none shows within the time-out).
  unsigned long waitForWindow(const std::string& title);
  // The viewable top-level window of that size, for windows without a name (0 when none shows).
  unsigned long waitForWindowSized(int width, int height);
  // Waits until no viewable window has that title.
  bool waitUntilGone(const std::string& title);
  // Whether a viewable window has that title now.
  bool showing(const std::string& title);
  // A click of the first button at a point of the window (x, y from its top left).
  void click(unsigned long window, int x, int y);
  // Presses the first button there, moves the pointer by (dx, dy) and releases it.
  void drag(unsigned long window, int x, int y, int dx, int dy);
  // Moves the pointer there (hover).
  void moveTo(unsigned long window, int x, int y);
  // A key (an X key symbol) pressed and released, the window focused first.
  void key(unsigned long window, unsigned long keysym);
  // The window's pixels (0xRRGGBB, rows top to bottom), empty when it cannot be read.
  std::vector<uint32_t> capture(unsigned long window, int width, int height);
  // The window manager's close request.
  void requestClose(unsigned long window);
  // The window's size and its top left on the screen.
  bool geometry(unsigned long window, int& x, int& y, int& width, int& height);
  // The window's _NET_WM_STATE atoms' names.
  std::vector<std::string> states(unsigned long window);
  // The window's _NET_WM_WINDOW_TYPE atoms' names.
  std::vector<std::string> types(unsigned long window);

 private:
  unsigned long find(const std::string& title);
  std::vector<std::string> atomNames(unsigned long window, const char* property);
  Display* display_;
};

}  // namespace appkitgtk::testing
