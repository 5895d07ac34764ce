#pragma once
// What the program's tests type: a key pressed and released through XTest into a window given the
// focus; a window's name and pixels; the next window mapped; the window manager's close request. Include after gtest
// (X11's macros change its names).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace addinrun {

inline void TypeKey(Display* display, ::Window window, KeySym key) {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}

// The window's name, empty when it has none.
inline std::string WindowName(Display* display, ::Window window) {
    char* name = nullptr;
    std::string text;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) text = name;
    if (name != nullptr) XFree(name);
    return text;
}

// The window's pixel at x, y as 0xRRGGBB; all ones when it cannot be read.
inline uint32_t WindowPixel(Display* display, ::Window window, int32_t x, int32_t y) {
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0xFFFFFFFFu;
    const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

// The next window mapped whose name holds the text, waiting on the connection until the deadline;
// 0 when none came.
inline ::Window NextMapped(Display* display, const std::string& text, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        while (XPending(display) == 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return 0;
            pollfd ready{ConnectionNumber(display), POLLIN, 0};
            (void)poll(&ready, 1, static_cast<int>(left.count()));
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && WindowName(display, event.xmap.window).find(text) != std::string::npos)
            return event.xmap.window;
    }
}

// Two 0xRRGGBB colours within one level in each channel.
inline bool NearColour(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 1) return false;
    return true;
}

// The window manager's close request (WM_DELETE_WINDOW) to the window.
inline void SendCloseRequest(Display* display, ::Window window) {
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    XSendEvent(display, window, False, NoEventMask, &close);
    XSync(display, False);
}

}  // namespace addinrun
