// The window's pointer shapes: cursors of the X cursor font, made once each, and a blank cursor
// for the hidden pointer. Each is named with XFixes so that the desktop (and tests) can tell them.
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>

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

void NameCursor(Display* display, Cursor cursor, const char* name) {
    int event = 0;
    int error = 0;
    if (XFixesQueryExtension(display, &event, &error)) XFixesSetCursorName(display, cursor, name);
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
        NameCursor(m_display, cursor, kShapeCursors[index].name);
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
    for (const auto& [name, cursor] : m_namedCursors) XFreeCursor(m_display, cursor);
    m_namedCursors.clear();
}

Cursor ZV_ZVWindow::NamedImageCursor(const std::string& name) const {
    const auto found = m_namedCursors.find(name);
    return found != m_namedCursors.end() ? found->second : 0;
}

Cursor ZV_ZVWindow::MakeNamedImageCursor(const std::string& name, const uint32_t* argb, int32_t width, int32_t height,
                                         int32_t hotSpotX, int32_t hotSpotY) {
    if (NamedImageCursor(name) != 0) return NamedImageCursor(name);
    const Cursor cursor = MakeImageCursor(argb, width, height, hotSpotX, hotSpotY);
    if (cursor == 0) return 0;
    NameCursor(m_display, cursor, name.c_str());
    m_namedCursors.emplace(name, cursor);
    return cursor;
}

Cursor ZV_ZVWindow::MakeImageCursor(const uint32_t* argb, int32_t width, int32_t height, int32_t hotSpotX,
                                    int32_t hotSpotY) {
    if (m_window == 0 || argb == nullptr || width <= 0 || height <= 0) return 0;
    XcursorImage* image = XcursorImageCreate(width, height);
    if (image == nullptr) return 0;
    // The hot spot must lie inside the image.
    image->xhot = static_cast<XcursorDim>(std::clamp(hotSpotX, 0, width - 1));
    image->yhot = static_cast<XcursorDim>(std::clamp(hotSpotY, 0, height - 1));
    std::copy(argb, argb + static_cast<size_t>(width) * static_cast<size_t>(height), image->pixels);
    const Cursor cursor = XcursorImageLoadCursor(m_display, image);
    XcursorImageDestroy(image);
    if (cursor != 0) NameCursor(m_display, cursor, "bitmap");
    return cursor;
}

void ZV_ZVWindow::FreeImageCursor(Cursor cursor) {
    if (cursor != 0) XFreeCursor(m_display, cursor);
}

void ZV_ZVWindow::SetImageCursor(Cursor cursor) {
    if (m_window == 0 || cursor == 0) return;
    XDefineCursor(m_display, m_window, cursor);
    XFlush(m_display);
    m_cursorShape = PointerShape::kCount;
}
