// What integration tests wait for on a private X server: a client's window being mapped, and a
// window closed through the window manager's protocol going away. Each wait is bounded, so a
// program that never shows its window fails the test instead of hanging it.
#pragma once

#include <X11/Xlib.h>

#include <chrono>

namespace desktop::testing {

// The first window mapped on the display (the root window's SubstructureNotifyMask must be
// selected), or 0 when none is mapped within the time.
::Window waitForMappedWindow(Display* display, std::chrono::milliseconds timeout);

// Sends the window WM_DELETE_WINDOW and waits for its DestroyNotify; false when it stays.
bool closeAndWaitForDestroy(Display* display, ::Window window, std::chrono::milliseconds timeout);

}  // namespace desktop::testing
