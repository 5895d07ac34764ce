#pragma once
// What the program's tests type: a key pressed and released through XTest into a window given the
// focus. Include after gtest (X11's macros change its names).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace addinrun {

inline void TypeKey(Display* display, ::Window window, KeySym key) {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}

}  // namespace addinrun
