// The window's frame as its script object drives it: size hints, the window manager's "above"
// state and interactive resize (EWMH messages to the root window), palette mode, conversions.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "platformplayer/window/ZV_ZVWindow.h"

namespace {

// _NET_WM_STATE actions and _NET_WM_MOVERESIZE directions.
constexpr long kStateRemove = 0;
constexpr long kStateAdd = 1;
constexpr long kSourceApplication = 1;
constexpr long kResizeTopLeft = 0;
constexpr long kResizeTop = 1;
constexpr long kResizeTopRight = 2;
constexpr long kResizeRight = 3;
constexpr long kResizeBottomRight = 4;
constexpr long kResizeBottom = 5;
constexpr long kResizeBottomLeft = 6;
constexpr long kResizeLeft = 7;
constexpr long kMove = 8;
constexpr long kResizeKeyboard = 9;
constexpr uint32_t kLeft = 16;
constexpr uint32_t kRight = 32;
constexpr uint32_t kTop = 64;
constexpr uint32_t kBottom = 128;

long ResizeDirection(uint32_t edges) {
    const bool left = (edges & kLeft) != 0;
    const bool right = (edges & kRight) != 0;
    if ((edges & kTop) != 0) return left ? kResizeTopLeft : right ? kResizeTopRight : kResizeTop;
    if ((edges & kBottom) != 0) return left ? kResizeBottomLeft : right ? kResizeBottomRight : kResizeBottom;
    if (left) return kResizeLeft;
    if (right) return kResizeRight;
    return kResizeKeyboard;
}

void SendToRoot(Display* display, ::Window window, Atom type, const long (&data)[5]) {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = type;
    message.xclient.format = 32;
    for (int i = 0; i < 5; ++i) message.xclient.data.l[i] = data[i];
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    XFlush(display);
}

}  // namespace

void ZV_ZVWindow::SetMinSize(int32_t width, int32_t height) {
    m_minWidth = width > 0 ? width : 0;
    m_minHeight = height > 0 ? height : 0;
    WriteSizeHint(PMinSize, m_minWidth, m_minHeight);
}

void ZV_ZVWindow::SetMaxSize(int32_t width, int32_t height) {
    m_maxWidth = width > 0 ? width : 0;
    m_maxHeight = height > 0 ? height : 0;
    WriteSizeHint(PMaxSize, m_maxWidth, m_maxHeight);
}

void ZV_ZVWindow::WriteSizeHint(long flag, int32_t width, int32_t height) {
    if (m_window == 0) return;
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr) return;
    // The other hints the window carries stay as they are.
    long supplied = 0;
    XGetWMNormalHints(m_display, m_window, hints, &supplied);
    hints->flags &= ~flag;
    if (width > 0 || height > 0) {
        hints->flags |= flag;
        if (flag == PMinSize) {
            hints->min_width = width;
            hints->min_height = height;
        } else {
            hints->max_width = width;
            hints->max_height = height;
        }
    }
    XSetWMNormalHints(m_display, m_window, hints);
    XFree(hints);
    XFlush(m_display);
}

void ZV_ZVWindow::SetAlwaysInFront(bool on) {
    m_above = on;
    if (m_window == 0) return;
    const Atom state = XInternAtom(m_display, "_NET_WM_STATE", False);
    const Atom above = XInternAtom(m_display, "_NET_WM_STATE_ABOVE", False);
    if (m_mapped) {
        // A mapped window's state belongs to the window manager: it is asked.
        AskAboveState(on);
        return;
    }
    // Before mapping the window says itself how it wants to start.
    if (on)
        XChangeProperty(m_display, m_window, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&above), 1);
    else
        XDeleteProperty(m_display, m_window, state);
    XFlush(m_display);
}

void ZV_ZVWindow::AskAboveState(bool on) {
    SendToRoot(m_display, m_window, XInternAtom(m_display, "_NET_WM_STATE", False),
               {on ? kStateAdd : kStateRemove, static_cast<long>(XInternAtom(m_display, "_NET_WM_STATE_ABOVE", False)),
                0, kSourceApplication, 0});
}

void ZV_ZVWindow::OrderBackAtNormalLevel() {
    if (m_window == 0) return;
    if (m_mapped) AskAboveState(false);
    XLowerWindow(m_display, m_window);
    XFlush(m_display);
}

void ZV_ZVWindow::OrderFrontAtShieldingLevel() {
    if (m_window == 0) return;
    if (m_mapped) AskAboveState(true);
    XRaiseWindow(m_display, m_window);
    XFlush(m_display);
}

namespace {

// The decorations field of the Motif window-manager hints (flags, functions, decorations, input
// mode, status): flag 2 says the decorations are given, 0 of them asks for none.
constexpr long kMotifDecorationsGiven = 2;

}  // namespace

bool ZV_ZVWindow::SetPaletteMode(bool on, int32_t width, int32_t height, int32_t left, int32_t top) {
    if (m_window == 0 || on == m_palette) return false;
    m_palette = on;
    m_paletteMoving = false;
    const Atom motifHints = XInternAtom(m_display, "_MOTIF_WM_HINTS", False);
    if (on) {
        m_restoreWidth = m_width;
        m_restoreHeight = m_height;
        m_restoreAbove = m_above;
        m_restoreTitle = GetTitle();
        ::Window child = 0;
        int x = 0, y = 0;
        if (XTranslateCoordinates(m_display, m_window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child) != 0) {
            m_restoreX = x;
            m_restoreY = y;
        }
        m_paletteWidth = width;
        m_paletteHeight = height;
        const long hints[5] = {kMotifDecorationsGiven, 0, 0, 0, 0};
        XChangeProperty(m_display, m_window, motifHints, motifHints, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(hints), 5);
        SetTitle("MiniControl");
        if (width > 0 && height > 0) {
            XMoveResizeWindow(m_display, m_window, left, top, static_cast<unsigned>(width),
                              static_cast<unsigned>(height));
        } else {
            XMoveWindow(m_display, m_window, left, top);
        }
        SetAlwaysInFront(true);
    } else {
        XDeleteProperty(m_display, m_window, motifHints);
        SetTitle(m_restoreTitle);
        if (m_restoreWidth > 0 && m_restoreHeight > 0) {
            XMoveResizeWindow(m_display, m_window, m_restoreX, m_restoreY, static_cast<unsigned>(m_restoreWidth),
                              static_cast<unsigned>(m_restoreHeight));
        } else {
            XMoveWindow(m_display, m_window, m_restoreX, m_restoreY);
        }
        SetAlwaysInFront(m_restoreAbove);
    }
    XFlush(m_display);
    return true;
}

void ZV_ZVWindow::SetPaletteDimension(int32_t width, int32_t height) {
    m_paletteWidth = width;
    m_paletteHeight = height;
    if (m_window == 0 || !m_palette || width < 1 || height < 1) return;
    XResizeWindow(m_display, m_window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(m_display);
}

void ZV_ZVWindow::StartResize(uint32_t edges) {
    if (m_window == 0) return;
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    XQueryPointer(m_display, m_window, &root, &child, &rootX, &rootY, &x, &y, &mask);
    SendToRoot(m_display, m_window, XInternAtom(m_display, "_NET_WM_MOVERESIZE", False),
               {rootX, rootY, ResizeDirection(edges), Button1, kSourceApplication});
}

void ZV_ZVWindow::StartMove() {
    if (m_window == 0) return;
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    XQueryPointer(m_display, m_window, &root, &child, &rootX, &rootY, &x, &y, &mask);
    m_paletteMoving = m_palette;
    // The press's implicit grab is ours: the window manager takes the pointer only once it goes.
    XUngrabPointer(m_display, CurrentTime);
    SendToRoot(m_display, m_window, XInternAtom(m_display, "_NET_WM_MOVERESIZE", False),
               {rootX, rootY, kMove, Button1, kSourceApplication});
}

bool ZV_ZVWindow::PointerButtonDown() const {
    if (m_window == 0) return false;
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    return XQueryPointer(m_display, m_window, &root, &child, &rootX, &rootY, &x, &y, &mask) != 0 &&
           (mask & Button1Mask) != 0;
}

bool ZV_ZVWindow::GlobalPointer(int32_t* x, int32_t* y) const {
    if (m_window == 0) return false;
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned mask = 0;
    if (XQueryPointer(m_display, m_window, &root, &child, &rootX, &rootY, &windowX, &windowY, &mask) == 0) return false;
    *x = rootX;
    *y = rootY;
    return true;
}

void ZV_ZVWindow::ContentToScreen(double* x, double* y) const {
    if (m_window == 0) return;
    int screenX = 0, screenY = 0;
    ::Window child = 0;
    if (!XTranslateCoordinates(m_display, m_window, DefaultRootWindow(m_display), 0, 0, &screenX, &screenY, &child))
        return;
    *x += screenX;
    *y += screenY;
}
