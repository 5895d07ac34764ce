#include "products/player/QuenthAddIn/ToastX11Window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "desktop/X11Connection.h"
#include "platform/osx/Mac/camera/ScreenShareWindows.h"
#include "platformplayer/player/MainRunLoop.h"

namespace {

constexpr int32_t kWidth = ToastManager::kPanelWidth;
constexpr int32_t kHeight = ToastManager::kPanelHeight;
constexpr double kFontSize = 11;

// The longest start of the text that fits the width, with an ellipsis when it was cut.
std::string Truncated(cairo_t* cr, const std::string& text, double width) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    if (extents.x_advance <= width) return text;
    std::string cut = text;
    while (!cut.empty()) {
        // Whole UTF-8 sequences only.
        do cut.pop_back();
        while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80);
        if (!cut.empty()) cut.pop_back();
        const std::string shown = cut + "\xe2\x80\xa6";
        cairo_text_extents(cr, shown.c_str(), &extents);
        if (extents.x_advance <= width) return shown;
    }
    return {};
}

void Text(cairo_t* cr, const std::string& text, double x, double y, double width) {
    cairo_move_to(cr, x, y + kFontSize);
    cairo_show_text(cr, Truncated(cr, text, width).c_str());
}

// Words wrapped into at most `lines` lines of the width.
void WrappedText(cairo_t* cr, const std::string& text, double x, double y, double width, int lines) {
    std::vector<std::string> words;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find(' ', at);
        words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    size_t next = 0;
    for (int line = 0; line < lines && next < words.size(); ++line) {
        std::string shown = words[next++];
        cairo_text_extents_t extents;
        while (next < words.size()) {
            const std::string longer = shown + " " + words[next];
            cairo_text_extents(cr, longer.c_str(), &extents);
            if (extents.x_advance > width) break;
            shown = longer;
            ++next;
        }
        // The last line carries what is left, cut.
        if (line == lines - 1)
            while (next < words.size()) shown += " " + words[next++];
        Text(cr, shown, x, y + line * (kFontSize + 3), width);
    }
}

void DrawPanel(cairo_t* cr, const ToastPanel& panel) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 0, 0, kWidth, kHeight);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, panel.red, panel.green, panel.blue);
    cairo_rectangle(cr, 0, 0, kWidth, 17);
    cairo_fill(cr);

    cairo_set_font_size(cr, kFontSize);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_source_rgb(cr, 1, 1, 1);
    const double titleX = panel.stacked ? 12 : 5;
    Text(cr, panel.title, titleX, 2, 152 - (titleX - 5));

    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    if (panel.message) {
        if (panel.messageInBlue)
            cairo_set_source_rgb(cr, 0, 0, 1);
        else
            cairo_set_source_rgb(cr, 0, 0, 0);
        WrappedText(cr, *panel.message, 3, 20, 151, 3);
    }

    if (panel.input) {
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_source_rgb(cr, 0, 0, 0);
        const std::optional<std::string>* labels[2] = {&panel.firstButtonLabel, &panel.secondButtonLabel};
        for (int i = 0; i < 2; ++i) {
            if (!*labels[i]) continue;
            const double x = 20 + 80 * i;
            Text(cr, **labels[i], x, 74, 80);
            cairo_text_extents_t extents;
            cairo_text_extents(cr, Truncated(cr, **labels[i], 80).c_str(), &extents);
            cairo_set_line_width(cr, 1);
            cairo_move_to(cr, x, 74 + kFontSize + 2.5);
            cairo_line_to(cr, x + std::min(80.0, extents.x_advance), 74 + kFontSize + 2.5);
            cairo_stroke(cr);
        }
    }

    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 1.8);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, 143, 5);
    cairo_line_to(cr, 150, 12);
    cairo_move_to(cr, 150, 5);
    cairo_line_to(cr, 143, 12);
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);

    if (panel.stacked) {
        cairo_set_line_width(cr, 1);
        cairo_rectangle(cr, 2.5, 5.5, 7, 7);
        cairo_stroke(cr);
        cairo_rectangle(cr, 2, 5, 8, 2);
        cairo_fill(cr);
    }
}

}  // namespace

std::vector<uint32_t> ToastX11Window::Draw(const ToastScene& scene) {
    const int32_t height = std::max(scene.height, 0);
    std::vector<uint32_t> pixels(size_t(kWidth) * size_t(height), 0xFF000000u);
    if (height == 0) return pixels;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                                   CAIRO_FORMAT_ARGB32, kWidth, height, kWidth * 4);
    cairo_t* cr = cairo_create(surface);
    for (const ToastPanel& panel : scene.panels) {
        // The panel's frame in the window, whose rows run downward from its top.
        const double top = height - (panel.y + panel.height);
        cairo_save(cr);
        cairo_rectangle(cr, 0, top, kWidth, panel.height);
        cairo_clip(cr);
        cairo_translate(cr, 0, top);
        DrawPanel(cr, panel);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return pixels;
}

std::unique_ptr<ToastX11Window> ToastX11Window::Open(const char* displayName) {
    std::unique_ptr<desktop::CX11Connection> connection = desktop::CX11Connection::open(displayName);
    if (connection == nullptr) return nullptr;
    return std::unique_ptr<ToastX11Window>(new ToastX11Window(std::move(connection)));
}

ToastX11Window::ToastX11Window(std::unique_ptr<desktop::CX11Connection> connection)
    : m_connection(std::move(connection)), m_display(m_connection->display()) {
    // The first monitor (the whole root without RandR's).
    const std::vector<desktop::Rect> monitors = m_connection->monitors();
    const int screen = m_connection->screen();
    desktop::Rect first{0, 0, DisplayWidth(m_display, screen), DisplayHeight(m_display, screen)};
    if (!monitors.empty()) first = monitors.front();
    m_top = int32_t(first.y);
    m_right = int32_t(first.x + first.width);
    m_bottom = int32_t(first.y + first.height);

    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(m_display, screen);
    attributes.event_mask = ExposureMask | ButtonPressMask | PointerMotionMask | LeaveWindowMask;
    m_window = XCreateWindow(m_display, RootWindow(m_display, screen), m_right - kWidth, m_bottom - kHeight, kWidth,
                             kHeight, 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XStoreName(m_display, m_window, "Velnor Quenth");
    const Atom type = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False);
    const Atom notification = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_NOTIFICATION", False);
    XChangeProperty(m_display, m_window, type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&notification), 1);
    m_gc = XCreateGC(m_display, m_window, 0, nullptr);
    XFlush(m_display);
}

ToastX11Window::~ToastX11Window() {
    ScreenShareWindows::SetToastFrame(std::nullopt);
    if (m_gc != nullptr) XFreeGC(m_display, m_gc);
    if (m_window != 0) XDestroyWindow(m_display, m_window);
    XFlush(m_display);
}

int ToastX11Window::fd() const { return ConnectionNumber(m_display); }

bool ToastX11Window::PointerPosition(double* x, double* y) {
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rootX, &rootY, &winX, &winY, &mask))
        return false;
    *x = rootX;
    *y = double(m_bottom) - rootY;
    return true;
}

void ToastX11Window::Present(const ToastScene& scene) {
    if (!scene.shown || scene.height <= 0) {
        if (m_mapped) XUnmapWindow(m_display, m_window);
        m_mapped = false;
        m_height = 0;
        ScreenShareWindows::SetToastFrame(std::nullopt);
        XFlush(m_display);
        return;
    }
    m_height = scene.height;
    m_pixels = Draw(scene);
    XMoveResizeWindow(m_display, m_window, scene.x, m_bottom - (scene.y + scene.height), kWidth, scene.height);
    // A screen share masks the toast where it lies over what is shared.
    ScreenShareWindows::SetToastFrame(
        desktop::Rect{scene.x, m_bottom - (scene.y + scene.height), kWidth, scene.height});
    if (!m_mapped) {
        XMapRaised(m_display, m_window);
        m_mapped = true;
    }
    PutImage();
    XFlush(m_display);
}

void ToastX11Window::PutImage() {
    const int screen = m_connection->screen();
    if (!m_mapped || m_height <= 0 || DefaultDepth(m_display, screen) < 24) return;
    XImage* image = XCreateImage(m_display, DefaultVisual(m_display, screen), DefaultDepth(m_display, screen), ZPixmap,
                                 0, reinterpret_cast<char*>(m_pixels.data()), kWidth, m_height, 32, kWidth * 4);
    if (image == nullptr) return;
    XPutImage(m_display, m_window, m_gc, image, 0, 0, 0, 0, kWidth, m_height);
    // The rows are ours.
    image->data = nullptr;
    XDestroyImage(image);
}

void ToastX11Window::ProcessEvents() {
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.xany.window != m_window) continue;
        switch (event.type) {
        case Expose:
            if (event.xexpose.count == 0) PutImage();
            break;
        case ButtonPress:
            if (event.xbutton.button == Button1 && m_manager != nullptr)
                m_manager->MouseDown(event.xbutton.x, double(m_height) - event.xbutton.y);
            break;
        case MotionNotify:
            if (m_manager != nullptr) m_manager->MouseMoved(event.xmotion.x, double(m_height) - event.xmotion.y);
            break;
        case LeaveNotify:
            if (m_manager != nullptr) m_manager->MouseExited();
            break;
        default: break;
        }
    }
    XFlush(m_display);
}

ToastService::ToastService(MainRunLoop* loop, const char* displayName, CoreGlobals* globals) : m_loop(loop) {
    if (displayName != nullptr) m_window = ToastX11Window::Open(displayName);
    if (m_window != nullptr)
        m_manager = std::make_unique<ToastManager>(m_window.get(), m_window->top(), m_window->right(),
                                                   m_window->bottom(), globals);
    else
        m_manager = std::make_unique<ToastManager>(nullptr, 0, 0, 0, globals);
    if (m_window != nullptr) {
        m_window->SetManager(m_manager.get());
        ToastX11Window* window = m_window.get();
        if (m_loop != nullptr) m_loop->WatchReadable(window->fd(), [window] { window->ProcessEvents(); });
    }
    if (m_loop != nullptr) {
        ToastManager* manager = m_manager.get();
        ToastX11Window* window = m_window.get();
        m_timer = m_loop->AddTimer(std::chrono::milliseconds(50), [manager, window] {
            manager->LayoutPass();
            // The pass's pointer query may have read events into Xlib's queue, where the
            // descriptor's watch does not see them.
            if (window != nullptr) window->ProcessEvents();
        });
    }
    PlatformGlobals::SetToastWindow(m_manager.get());
}

ToastService::~ToastService() {
    if (PlatformGlobals::GetToastWindow() == m_manager.get()) PlatformGlobals::SetToastWindow(nullptr);
    if (m_loop != nullptr) {
        m_loop->RemoveTimer(m_timer);
        if (m_window != nullptr) m_loop->RemoveWatch(m_window->fd());
    }
    m_manager.reset();
    m_window.reset();
}
