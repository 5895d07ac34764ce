#include "appkitgtk/testing/GtkScreenProbe.h"

#include "desktop/testing/XvfbServer.h"
#include "testpeers/runprogram.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

// After gtest: X11's macros (None, Bool) would change its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <filesystem>
#include <stdexcept>

namespace appkitgtk::testing {
namespace {
using namespace std::chrono_literals;
// How often a wait looks at the X server while the GTK loop has nothing to do.
constexpr guint kLookMs = 20;
constexpr int kScreenWidth = 1280, kScreenHeight = 800;

std::string windowTitle(Display* display, ::Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr && type == utf8) {
    title.assign(reinterpret_cast<char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  if (!title.empty()) return title;
  char* name = nullptr;
  if (XFetchName(display, window, &name) != 0 && name != nullptr) title = name;
  if (name != nullptr) XFree(name);
  return title;
}

::Window search(Display* display, ::Window window, const std::string& title) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) return 0;
  if (windowTitle(display, window) == title) return window;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  ::Window found = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
    for (unsigned int i = count; i-- > 0 && found == 0;) found = search(display, children[i], title);
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Top-level windows (the root's children and, under a window manager, its frames' children).
::Window searchSized(Display* display, ::Window window, int width, int height, int depth) {
  constexpr int kFrameDepth = 2;
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) return 0;
  if (depth > 0 && attributes.width == width && attributes.height == height) return window;
  if (depth >= kFrameDepth) return 0;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  ::Window found = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
    for (unsigned int i = count; i-- > 0 && found == 0;) found = searchSized(display, children[i], width, height, depth + 1);
  }
  if (children != nullptr) XFree(children);
  return found;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }
}  // namespace

void RunCasesUnderXvfb(const char* innerSwitch, const std::string& filter) {
  desktop::testing::CXvfbServer server{kScreenWidth, kScreenHeight};
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  desktop::testing::CWindowManager manager(server.displayName(), server.folder());
  ASSERT_TRUE(manager.ready(error)) << error;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string home = server.folder().Path().string();
  const auto result = quenth::testpeers::RunProgram({"/usr/bin/env", "DISPLAY=" + server.displayName(), "HOME=" + home,
                                                     "XDG_CONFIG_HOME=" + home + "/config",
                                                     "XDG_DATA_HOME=" + home + "/data", "NO_AT_BRIDGE=1",
                                                     "GDK_BACKEND=x11", "ASAN_OPTIONS=detect_leaks=0",
                                                     std::string(innerSwitch) + "=1", self, "--gtest_filter=" + filter},
                                                    180s);
  EXPECT_EQ(result.exit_code, 0) << result.Describe() << manager.describe();
  EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.Describe();
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Below GTK's redraw priority: a check slower than the period would otherwise keep the timer
  // due at every iteration and no window would ever be painted while it waits.
  const guint look =
      g_timeout_add_full(G_PRIORITY_LOW, kLookMs, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  bool ok = true;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ok = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(look);
  return ok;
}

GtkScreenProbe::GtkScreenProbe() : display_(XOpenDisplay(nullptr)) {
  if (display_ == nullptr) throw std::runtime_error("no display");
  // Windows may go while they are searched.
  XSetErrorHandler(ignoreErrors);
}

GtkScreenProbe::~GtkScreenProbe() { XCloseDisplay(display_); }

unsigned long GtkScreenProbe::find(const std::string& title) {
  XSync(display_, False);
  return search(display_, DefaultRootWindow(display_), title);
}

unsigned long GtkScreenProbe::waitForWindow(const std::string& title) {
  ::Window found = 0;
  pumpUntil([&] { return (found = find(title)) != 0; });
  return found;
}

unsigned long GtkScreenProbe::waitForWindowSized(int width, int height) {
  ::Window found = 0;
  pumpUntil([&] {
    XSync(display_, False);
    return (found = searchSized(display_, DefaultRootWindow(display_), width, height, 0)) != 0;
  });
  return found;
}

bool GtkScreenProbe::waitUntilGone(const std::string& title) {
  return pumpUntil([&] { return find(title) == 0; });
}

bool GtkScreenProbe::showing(const std::string& title) { return find(title) != 0; }

bool GtkScreenProbe::geometry(unsigned long window, int& x, int& y, int& width, int& height) {
  XWindowAttributes attributes;
  ::Window child = 0;
  if (XGetWindowAttributes(display_, window, &attributes) == 0) return false;
  if (XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child) == 0) return false;
  width = attributes.width;
  height = attributes.height;
  return true;
}

void GtkScreenProbe::moveTo(unsigned long window, int x, int y) {
  int left = 0, top = 0, width = 0, height = 0;
  if (!geometry(window, left, top, width, height)) return;
  XTestFakeMotionEvent(display_, -1, left + x, top + y, CurrentTime);
  XSync(display_, False);
}

void GtkScreenProbe::click(unsigned long window, int x, int y) {
  moveTo(window, x, y);
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XSync(display_, False);
}

void GtkScreenProbe::drag(unsigned long window, int x, int y, int dx, int dy) {
  constexpr int kSteps = 4;
  constexpr auto kStepWait = std::chrono::seconds(2);
  int left = 0, top = 0, width = 0, height = 0;
  if (!geometry(window, left, top, width, height)) return;
  XTestFakeMotionEvent(display_, -1, left + x, top + y, CurrentTime);
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XSync(display_, False);
  // The press reaches the window's client (this process) and its move request the window
  // manager, which then follows the pointer: each step waits until the window has followed.
  for (int i = 1; i <= kSteps; ++i) {
    const int stepX = dx * i / kSteps, stepY = dy * i / kSteps;
    XTestFakeMotionEvent(display_, -1, left + x + stepX, top + y + stepY, CurrentTime);
    XSync(display_, False);
    pumpUntil(
        [&] {
          int nowX = 0, nowY = 0, w = 0, h = 0;
          XTestFakeMotionEvent(display_, -1, left + x + stepX, top + y + stepY, CurrentTime);
          XSync(display_, False);
          return geometry(window, nowX, nowY, w, h) && nowX == left + stepX && nowY == top + stepY;
        },
        kStepWait);
  }
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XSync(display_, False);
}

void GtkScreenProbe::key(unsigned long window, unsigned long keysym) {
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  const KeyCode code = XKeysymToKeycode(display_, keysym);
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  XSync(display_, False);
}

std::vector<uint32_t> GtkScreenProbe::capture(unsigned long window, int width, int height) {
  XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  std::vector<uint32_t> pixels;
  if (image == nullptr) return pixels;
  pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xffffff);
  }
  XDestroyImage(image);
  return pixels;
}

void GtkScreenProbe::requestClose(unsigned long window) {
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = window;
  close.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &close);
  XSync(display_, False);
}

std::vector<std::string> GtkScreenProbe::states(unsigned long window) { return atomNames(window, "_NET_WM_STATE"); }

std::vector<std::string> GtkScreenProbe::types(unsigned long window) { return atomNames(window, "_NET_WM_WINDOW_TYPE"); }

std::vector<std::string> GtkScreenProbe::atomNames(unsigned long window, const char* property) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<std::string> names;
  XSync(display_, False);
  if (XGetWindowProperty(display_, window, XInternAtom(display_, property, False), 0, 64, False, XA_ATOM, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      if (char* name = XGetAtomName(display_, atoms[i])) {
        names.emplace_back(name);
        XFree(name);
      }
    }
  }
  if (data != nullptr) XFree(data);
  return names;
}

}  // namespace appkitgtk::testing
