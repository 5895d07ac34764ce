#include "desktopinput/testing/XInputWindow.h"

#include <poll.h>

namespace desktopinput::testing {

CXInputWindow::CXInputWindow(const std::string& name, int width, int height) {
  display_ = XOpenDisplay(name.c_str());
  if (display_ == nullptr) return;
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), 0, 0, 0);
  XSelectInput(display_, window_,
               KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
  XMapWindow(display_, window_);
  if (!nextOfType(MapNotify)) return;
  XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
  XSync(display_, False);
  ready_ = true;
}

CXInputWindow::~CXInputWindow() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

bool CXInputWindow::next(XEvent& event) {
  while (XPending(display_) == 0) {
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    if (poll(&fd, 1, kEventWaitMs) <= 0) return false;
  }
  XNextEvent(display_, &event);
  // As any client does, so that keys remapped meanwhile are read with their new symbols.
  if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
  return true;
}

std::optional<XEvent> CXInputWindow::nextOfType(int type) {
  XEvent event;
  while (next(event)) {
    if (event.type == type) return event;
  }
  return std::nullopt;
}

}  // namespace desktopinput::testing
