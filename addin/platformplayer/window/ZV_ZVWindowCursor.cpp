// The window's pointer shapes: cursors of the X cursor font, made once each, and a blank cursor
// for the hidden pointer. Each is named with XFixes so that the desktop (and tests) can tell them.
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

#include "platformplayer/window/ZV_ZVWindow.h"

namespace {

struct ShapeCursor {
    unsigned int glyph;  // of the cursor font; unused for the hidden one
    const char* name;
};

// By ZV_ZVWindow::PointerShape. The font has no open hand: "hand1", its flat hand, stands for it.
constexpr ShapeCursor kShapeCursors[] = {
    {XC_left_ptr, "left_ptr"}, {XC_hand2, "hand2"},         {XC_hand1, "hand1"},
    {XC_xterm, "xterm"},       {XC_crosshair, "crosshair"}, {0, "none"},
};
static_assert(sizeof kShapeCursors / sizeof kShapeCursors[0] == static_cast<size_t>(ZV_ZVWindow::PointerShape::kCount));

// A cursor of one transparent pixel.
Cursor MakeBlankCursor(Display* display, ::Window window) {
    static const char kNoBits[1] = {0};
    const Pixmap blank = XCreateBitmapFromData(display, window, kNoBits, 1, 1);
    if (blank == 0) return 0;
    XColor black{};
    const Cursor cursor = XCreatePixmapCursor(display, blank, blank, &black, &black, 0, 0);
    XFreePixmap(display, blank);
    return cursor;
}

}  // namespace

void ZV_ZVWindow::SetPointerShape(PointerShape shape) {
    if (m_window == 0 || shape == m_cursorShape || shape >= PointerShape::kCount) return;
    const auto index = static_cast<int32_t>(shape);
    Cursor& cursor = m_cursors[index];
    if (cursor == 0) {
        cursor = shape == PointerShape::kHidden ? MakeBlankCursor(m_display, m_window)
                                                : XCreateFontCursor(m_display, kShapeCursors[index].glyph);
        if (cursor == 0) return;
        int event = 0;
        int error = 0;
        if (XFixesQueryExtension(m_display, &event, &error))
            XFixesSetCursorName(m_display, cursor, kShapeCursors[index].name);
    }
    XDefineCursor(m_display, m_window, cursor);
    XFlush(m_display);
    m_cursorShape = shape;
}

void ZV_ZVWindow::FreeCursors() {
    for (Cursor& cursor : m_cursors) {
        if (cursor != 0) XFreeCursor(m_display, cursor);
        cursor = 0;
    }
}
