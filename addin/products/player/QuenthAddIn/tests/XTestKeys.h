#pragma once
// What the program's tests type: a key pressed and released through XTest into a window given the
// focus; a window's name; the window manager's close request. Include after gtest (X11's macros change its names).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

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
