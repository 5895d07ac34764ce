// The program's top-level windows on a private X display: without a window manager, as one would
// see them (title, place, size and the position hint); with one, as it placed them; and the close
// a window manager sends.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <map>
#include <string>

namespace apptest {

// A window that goes while it is looked at is no error of the test's (Xlib's default ends the
// process).
inline int ignoreXError(Display*, XErrorEvent*) { return 0; }

struct TTopWindow {
  Window id = 0;
  int x = 0, y = 0, width = 0, height = 0;
  // WM_NORMAL_HINTS' flags: USPosition or PPosition when the program placed the window.
  long hintFlags = 0;
  bool placed() const { return (hintFlags & (USPosition | PPosition)) != 0; }
};

// By title (_NET_WM_NAME).
inline std::map<std::string, TTopWindow> topWindows(const std::string& display) {
  std::map<std::string, TTopWindow> out;
  XSetErrorHandler(ignoreXError);
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return out;
  const Atom name = XInternAtom(x, "_NET_WM_NAME", False), utf8 = XInternAtom(x, "UTF8_STRING", False);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(x, children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(x, children[i], name, 0, 256, False, utf8, &type, &format, &items, &after, &data) == Success &&
          data != nullptr) {
        XSizeHints hints{};
        long supplied = 0;
        const long flags = XGetWMNormalHints(x, children[i], &hints, &supplied) != 0 ? hints.flags : 0;
        out[std::string(reinterpret_cast<char*>(data), items)] =
            TTopWindow{children[i], attributes.x, attributes.y, attributes.width, attributes.height, flags};
      }
      if (data != nullptr) XFree(data);
    }
  }
  if (children != nullptr) XFree(children);
  XCloseDisplay(x);
  return out;
}

// The windows a window manager manages (_NET_CLIENT_LIST), by title, with their places on the
// root window (inside the manager's frames).
inline std::map<std::string, TTopWindow> managedWindows(const std::string& display) {
  std::map<std::string, TTopWindow> out;
  XSetErrorHandler(ignoreXError);
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return out;
  const Atom list = XInternAtom(x, "_NET_CLIENT_LIST", False), name = XInternAtom(x, "_NET_WM_NAME", False),
             utf8 = XInternAtom(x, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x, DefaultRootWindow(x), list, 0, 1024, False, XA_WINDOW, &type, &format, &items, &after,
                         &data) == Success &&
      data != nullptr && format == 32) {
    const auto* windows = reinterpret_cast<const Window*>(data);
    for (unsigned long i = 0; i < items; ++i) {
      unsigned char* title = nullptr;
      unsigned long length = 0;
      if (XGetWindowProperty(x, windows[i], name, 0, 256, False, utf8, &type, &format, &length, &after, &title) ==
              Success &&
          title != nullptr) {
        XWindowAttributes attributes{};
        int rootX = 0, rootY = 0;
        Window child = 0;
        if (XGetWindowAttributes(x, windows[i], &attributes) != 0 &&
            XTranslateCoordinates(x, windows[i], DefaultRootWindow(x), 0, 0, &rootX, &rootY, &child) != 0) {
          out[std::string(reinterpret_cast<char*>(title), length)] =
              TTopWindow{windows[i], rootX, rootY, attributes.width, attributes.height, 0};
        }
      }
      if (title != nullptr) XFree(title);
    }
  }
  if (data != nullptr) XFree(data);
  XCloseDisplay(x);
  return out;
}

// Whether a window manager runs on the display (it names itself on the root window).
inline bool windowManagerRuns(const std::string& display) {
  XSetErrorHandler(ignoreXError);
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return false;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const bool runs = XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False), 0, 1,
                                       False, XA_WINDOW, &type, &format, &items, &after, &data) == Success &&
                    items == 1;
  if (data != nullptr) XFree(data);
  XCloseDisplay(x);
  return runs;
}

// What a window manager sends when its user closes the window.
inline void closeWindow(const std::string& display, Window window) {
  XSetErrorHandler(ignoreXError);
  Display* x = XOpenDisplay(display.c_str());
  ASSERT_NE(x, nullptr);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, window, False, NoEventMask, &event);
  XCloseDisplay(x);
}

}  // namespace apptest
