#include "desktop/testing/XWindowEvents.h"

#include <poll.h>

#include <functional>

namespace desktop::testing {
namespace {

// Reads events until one is accepted or the time runs out.
bool waitForEvent(Display* display, std::chrono::milliseconds timeout, const std::function<bool(const XEvent&)>& accept) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (accept(event)) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    (void)poll(&connection, 1, static_cast<int>(left.count()));
  }
}

}  // namespace

::Window waitForMappedWindow(Display* display, std::chrono::milliseconds timeout) {
  ::Window mapped = 0;
  (void)waitForEvent(display, timeout, [&](const XEvent& event) {
    if (event.type != MapNotify) return false;
    mapped = event.xmap.window;
    return true;
  });
  return mapped;
}

bool closeAndWaitForDestroy(Display* display, ::Window window, std::chrono::milliseconds timeout) {
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = window;
  close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  XSendEvent(display, window, False, NoEventMask, &close);
  XFlush(display);
  return waitForEvent(display, timeout, [&](const XEvent& event) {
    return event.type == DestroyNotify && event.xdestroywindow.window == window;
  });
}

}  // namespace desktop::testing
