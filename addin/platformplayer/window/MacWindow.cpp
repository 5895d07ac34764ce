#include "platformplayer/window/MacWindow.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/PlayerHost/View.h"
#include "core/URLRequest.h"
#include "core/UTFConversion.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/PlatformGlobals.h"
#include "platformplayer/window/MacFileDragHandler.h"
#include "platformplayer/window/MacViewClient.h"
#include "platformplayer/window/ZV_ZVWindow.h"

namespace {

constexpr int32_t kTwipsPerPixel = 20;
// The content's smallest side: an X window has at least one pixel.
constexpr int32_t kMinSide = 1;

std::string ToUtf8(const std::u16string& text) {
    const int count = static_cast<int>(text.size());
    const int capacity = UTF16ToUTF8Buffer(text.data(), count, nullptr, 0) + 1;
    std::string bytes(static_cast<size_t>(capacity), '\0');
    const int written = UTF16ToUTF8Buffer(text.data(), count, bytes.data(), capacity);
    bytes.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return bytes;
}

std::u16string ToUtf16(const std::string& text) {
    const int count = static_cast<int>(text.size());
    const int units = ConvertUTF8ToUTF16(text.data(), count, nullptr, 0);
    if (units <= 0) return {};
    std::u16string result(static_cast<size_t>(units) + 1, u'\0');
    const int written = ConvertUTF8ToUTF16(text.data(), count, result.data(), units + 1);
    result.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return result;
}

int32_t Clamp(int64_t value) {
    return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, value)));
}

// A size in whole pixels: negative, NaN and overlarge values become 0.
int32_t Pixels(double value) {
    if (!(value > 0)) return 0;
    return value < static_cast<double>(INT32_MAX) ? static_cast<int32_t>(value) : 0;
}

int32_t Pixels(uint32_t value) { return value <= static_cast<uint32_t>(INT32_MAX) ? static_cast<int32_t>(value) : 0; }

}  // namespace

MacWindow::MacWindow(CorePlayer* player, View* view, void* value)
    : m_player(player), m_view(view), m_value(value), m_fileDrags(std::make_unique<MacFileDragHandler>(player, this)) {}

MacWindow::~MacWindow() { Release(); }

CorePlayer* MacWindow::PlayerFromWindow(const ZV_ZVWindow* window) {
    if (window == nullptr || window->GetView() == nullptr) return nullptr;
    return window->GetView()->GetPlayer();
}

bool MacWindow::HasWindow() const { return m_window != nullptr && m_window->GetWindow() != 0; }

void MacWindow::Open(const MacWindowOptions& options) {
    m_options = options;
    if (m_window != nullptr) return;
    ScriptPlayer* movie = m_player != nullptr ? m_player->RootMovie() : nullptr;
    if (movie == nullptr || m_view == nullptr) return;
    const SRECT frame = movie->FrameRect();
    const int32_t width = Clamp((static_cast<int64_t>(frame.xmax) - frame.xmin) / kTwipsPerPixel);
    const int32_t height = Clamp((static_cast<int64_t>(frame.ymax) - frame.ymin) / kTwipsPerPixel);
    // The title: a file's local path, any other URL whole (the platform's encoding is UTF-8).
    std::string title = movie->URL();
    ParsedURL url;
    if (url.Parse(movie->URL()) && url.kind == ParsedURL::kFile) title = url.path;
    m_windowed = true;
    m_window = std::make_unique<ZV_ZVWindow>(options.display, options.screen, width, height, title);
    if (m_window->GetWindow() == 0) {
        ZORVEL_ASSERT_FAILED();
        m_window.reset();
        return;
    }
    // At the top left of the screen: the manager keeps a position the user asked for.
    XSizeHints hints{};
    hints.flags = USPosition | PPosition;
    XSetWMNormalHints(options.display, m_window->GetWindow(), &hints);
    m_view->SetClient(new MacViewClient(m_view, m_window.get()));
    m_window->SetView(m_view);
    m_window->SetDropTarget(this);
    // A palette dragged to another place takes the toast with it.
    m_window->SetPaletteMovedHandler([this] { AnchorToast(nullptr, false); });
}

void MacWindow::DragEnter(const std::vector<std::string>& files, const SPOINT& point) {
    const FileDragRecord record{&files, point};
    m_fileDrags->SetDraggedFiles(&record);
    // The protocol's entry comes with the pointer's first position: it is also the first move.
    m_fileDrags->DragOver(&record);
}

void MacWindow::DragOver(const SPOINT& point) {
    const FileDragRecord record{nullptr, point};
    m_fileDrags->DragOver(&record);
}

void MacWindow::DragDrop(const SPOINT& point) {
    const FileDragRecord record{nullptr, point};
    m_fileDrags->Drop(&record);
}

void MacWindow::DragExit() { m_fileDrags->ClearDraggedFiles(); }

void MacWindow::Release() {
    if (m_window == nullptr) return;
    // The View keeps its client (while it lives), which goes on without the window.
    if (MacViewClient* client = m_window->GetViewClient()) client->DetachWindow();
    m_window->SetView(nullptr);
    m_window.reset();
}

bool MacWindow::IsMaximized() { return HasWindow() && m_window->ManagerMaximized(); }

bool MacWindow::IsMinimized() { return HasWindow() && m_window->ManagerHidden(); }

void MacWindow::SetDisplayState(int32_t state) { m_displayState = state; }

void MacWindow::AnchorToast(const SRECT* frame, bool collapsed) {
    ToastWindow* toast = PlatformGlobals::GetToastWindow();
    SRECT bounds;
    if (toast == nullptr) return;
    if (frame == nullptr) {
        if (!GetBounds(&bounds)) return;
        frame = &bounds;
    }
    const double x = frame->xmin, width = double(frame->xmax) - frame->xmin;
    // A minimized palette leaves the toast a line at the window's left and width.
    if (collapsed) {
        toast->SetAnchorFrame(x, 0, width, 0);
    } else {
        toast->SetAnchorFrame(x, frame->ymin, width, double(frame->ymax) - frame->ymin);
    }
}

void MacWindow::Minimize() {
    if (!HasWindow()) return;
    if (!IsMinimized()) {
        XIconifyWindow(m_options.display, m_window->GetWindow(), m_options.screen);
        XFlush(m_options.display);
    }
    if (m_window->PaletteMode()) AnchorToast(nullptr, true);
    if (m_displayState != kMinimized) SetDisplayState(kMinimized);
}

void MacWindow::MoveAside() {
    if (!HasWindow()) return;
    if (!IsFullScreen()) {
        Minimize();
        return;
    }
    XLowerWindow(m_options.display, m_window->GetWindow());
    XFlush(m_options.display);
}

void MacWindow::Maximize() {
    if (!HasWindow()) return;
    if (!IsMaximized()) m_window->RequestMaximized(true);
    if (m_displayState != kMaximized) SetDisplayState(kMaximized);
}

void MacWindow::Restore() {
    if (!HasWindow()) return;
    if (IsMinimized()) {
        XMapWindow(m_options.display, m_window->GetWindow());
        m_window->RequestActive();
    } else if (m_maximizeOnRestore) {
        Maximize();
        m_maximizeOnRestore = false;
    } else {
        // Zoom: the other of maximized and normal, as the manager is asked.
        const bool maximized = !IsMaximized();
        m_window->RequestMaximized(maximized);
        SetDisplayState(maximized ? kMaximized : kNormal);
    }
    if (m_window->PaletteMode()) AnchorToast(nullptr, false);
}

void MacWindow::Activate() {
    if (!HasWindow()) return;
    XMapWindow(m_options.display, m_window->GetWindow());
    m_window->RequestActive();
}

bool MacWindow::IsActive() {
    if (!HasWindow()) return false;
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_options.display, &focus, &revert);
    return focus == m_window->GetWindow();
}

std::u16string MacWindow::GetTitle() { return HasWindow() ? ToUtf16(m_window->GetTitle()) : std::u16string(); }

void MacWindow::SetTitle(const std::u16string& title) {
    if (HasWindow()) m_window->SetTitle(ToUtf8(title));
}

bool MacWindow::IsVisible() {
    if (!HasWindow()) return false;
    XWindowAttributes attributes;
    return XGetWindowAttributes(m_options.display, m_window->GetWindow(), &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

void MacWindow::SetVisible(bool show) {
    if (m_locked || m_hideBlocked || !HasWindow()) return;
    if (show) {
        Activate();
    } else {
        XWithdrawWindow(m_options.display, m_window->GetWindow(), m_options.screen);
        XFlush(m_options.display);
    }
}

bool MacWindow::IsFullScreen() { return m_view != nullptr && m_view->IsFullScreen(); }

bool MacWindow::IsFullScreenInteractive() { return m_view != nullptr && m_view->IsFullScreenInteractive(); }

SPOINT MacWindow::GetScreenSize() {
    if (m_options.display == nullptr) return SPOINT{0, 0};
    return SPOINT{DisplayWidth(m_options.display, m_options.screen),
                  DisplayHeight(m_options.display, m_options.screen)};
}

bool MacWindow::GetScreenSize(SPOINT* size) {
    if (m_options.display == nullptr) return false;
    *size = GetScreenSize();
    return true;
}

void MacWindow::SetContentSize(int32_t width, int32_t height) {
    if (!HasWindow() || IsFullScreen()) return;
    XResizeWindow(m_options.display, m_window->GetWindow(), static_cast<unsigned>(std::max(width, kMinSide)),
                  static_cast<unsigned>(std::max(height, kMinSide)));
    XFlush(m_options.display);
}

void MacWindow::LockContentSize(int32_t width, int32_t height) {
    if (!HasWindow()) return;
    SetContentSize(width, height);
    const int32_t w = std::max(width, kMinSide);
    const int32_t h = std::max(height, kMinSide);
    m_window->SetMinSize(w, h);
    m_window->SetMaxSize(w, h);
}

void MacWindow::FrameExtents(int32_t* left, int32_t* top) {
    *left = *top = 0;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom extents = XInternAtom(m_options.display, "_NET_FRAME_EXTENTS", False);
    if (XGetWindowProperty(m_options.display, m_window->GetWindow(), extents, 0, 4, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) != Success)
        return;
    if (data != nullptr && type == XA_CARDINAL && format == 32 && count == 4) {
        const auto* values = reinterpret_cast<const long*>(data);
        *left = Clamp(values[0]);
        *top = Clamp(values[2]);
    }
    if (data != nullptr) XFree(data);
}

bool MacWindow::GetBounds(SRECT* out) {
    *out = SRECT{0, 0, 0, 0};
    if (!HasWindow()) return false;
    ::Display* display = m_options.display;
    ::Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry(display, m_window->GetWindow(), &root, &x, &y, &width, &height, &border, &depth) == 0 ||
        XTranslateCoordinates(display, m_window->GetWindow(), root, 0, 0, &x, &y, &child) == 0)
        return false;
    int32_t left = 0, top = 0;
    FrameExtents(&left, &top);
    const int64_t frameX = static_cast<int64_t>(x) - left;
    const int64_t frameY = static_cast<int64_t>(y) - top;
    *out = SRECT{Clamp(frameX), Clamp(frameX + width), Clamp(frameY), Clamp(frameY + height)};
    return true;
}

void MacWindow::SetBounds(SRECT rect) {
    if (!HasWindow()) return;
    // The least size of a window here.
    if (rect.xmax < rect.xmin) rect.xmax = rect.xmin;
    if (rect.ymax < rect.ymin) rect.ymax = rect.ymin;
    const int64_t width = std::max<int64_t>(static_cast<int64_t>(rect.xmax) - rect.xmin, kMinSide);
    const int64_t height = std::max<int64_t>(static_cast<int64_t>(rect.ymax) - rect.ymin, kMinSide);
    // With the default north-west gravity the position is the frame's, as GetBounds gives it.
    XMoveResizeWindow(m_options.display, m_window->GetWindow(), rect.xmin, rect.ymin,
                      static_cast<unsigned>(std::min<int64_t>(width, INT16_MAX)),
                      static_cast<unsigned>(std::min<int64_t>(height, INT16_MAX)));
    XFlush(m_options.display);
}

void MacWindow::SetX(int32_t x) {
    SRECT r;
    if (!GetBounds(&r)) return;
    const int32_t width = r.xmax - r.xmin;
    SetBounds(SRECT{x, Clamp(static_cast<int64_t>(x) + width), r.ymin, r.ymax});
}

void MacWindow::SetY(int32_t y) {
    SRECT r;
    if (!GetBounds(&r)) return;
    const int32_t height = r.ymax - r.ymin;
    SetBounds(SRECT{r.xmin, r.xmax, y, Clamp(static_cast<int64_t>(y) + height)});
}

void MacWindow::SetWidth(int32_t width) {
    SRECT r;
    if (!GetBounds(&r)) return;
    SetBounds(SRECT{r.xmin, Clamp(static_cast<int64_t>(r.xmin) + width), r.ymin, r.ymax});
}

void MacWindow::SetHeight(int32_t height) {
    SRECT r;
    if (!GetBounds(&r)) return;
    SetBounds(SRECT{r.xmin, r.xmax, r.ymin, Clamp(static_cast<int64_t>(r.ymin) + height)});
}

void MacWindow::InvalidateRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!HasWindow() || width <= 0 || height <= 0) return;
    // The server's Expose of the area draws it again.
    XClearArea(m_options.display, m_window->GetWindow(), x, y, static_cast<unsigned>(width),
               static_cast<unsigned>(height), True);
    XFlush(m_options.display);
}

void MacWindow::Display() {
    if (HasWindow() && m_window->GetViewClient() != nullptr) m_window->GetViewClient()->RedrawNow();
}

bool MacWindow::SetOpenGLMode() { return HasWindow() && m_window->SetOpenGLMode(); }

OpenGLContext* MacWindow::GetOpenGLContext() { return HasWindow() ? m_window->GetOpenGLContext() : nullptr; }

SRECT MacWindow::SRECTFromRect(double x, double y, double width, double height) {
    // Truncated toward zero; what lies outside 32 bits (or is not a number) is held at its edge.
    const auto trunc = [](double value) {
        if (!(value == value)) return int32_t{0};
        return static_cast<int32_t>(std::clamp(std::trunc(value), double{INT32_MIN}, double{INT32_MAX}));
    };
    return SRECT{trunc(x), trunc(x + width), trunc(y), trunc(y + height)};
}

void MacWindow::Close() {
    if (m_window != nullptr) m_window->Close();
}

bool MacWindow::StartMove() {
    if (HasWindow()) m_window->StartMove();
    return true;
}

void MacWindow::StartResize(uint32_t edges) {
    if (HasWindow()) m_window->StartResize(edges);
}

SRECT MacWindow::VisibleFrame() {
    const SPOINT screen = GetScreenSize();
    SRECT frame{0, screen.x, 0, screen.y};
    ::Display* display = m_options.display;
    if (display == nullptr) return frame;
    // The window manager's work area (the screen less its panels), when it publishes one.
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, RootWindow(display, m_options.screen), XInternAtom(display, "_NET_WORKAREA", False),
                           0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && count >= 4) {
        const long* values = reinterpret_cast<const long*>(data);
        frame = SRECT{Clamp(values[0]), Clamp(int64_t{values[0]} + values[2]), Clamp(values[1]),
                      Clamp(int64_t{values[1]} + values[3])};
    }
    if (data != nullptr) XFree(data);
    return frame;
}

void MacWindow::SetPaletteMode(bool on, uint32_t width, uint32_t height) {
    if (!HasWindow()) return;
    const int32_t paletteWidth = Pixels(width), paletteHeight = Pixels(height);
    const int32_t screenHeight = GetScreenSize().y;
    if (!on) {
        // Where the palette was, from the screen's bottom left, for the next palette; none when it
        // lies off the left or bottom or beyond the screens' right edge.
        SRECT bounds;
        if (m_window->PaletteMode() && GetBounds(&bounds)) {
            const int64_t x = bounds.xmin;
            const int64_t y = int64_t{screenHeight} - bounds.ymax;
            const int64_t frameWidth = int64_t{bounds.xmax} - bounds.xmin;
            if (x < 0 || y < 0 || x > GetScreenSize().x - frameWidth) {
                m_savedPosition = SPOINT{kNoPosition, kNoPosition};
            } else {
                m_savedPosition = SPOINT{Clamp(x), Clamp(y)};
            }
        }
    }
    // Only a window the script drives changes its form.
    if (scriptWindow() == nullptr) return;
    int32_t left = 0, top = 0;
    if (on) {
        // The palette's bottom left: the saved position, else the visible frame's bottom right
        // corner moved in by the margins (screen coordinates from the bottom left).
        int64_t x = m_savedPosition.x, y = m_savedPosition.y;
        if (m_savedPosition.x == kNoPosition && m_savedPosition.y == kNoPosition) {
            const SRECT visible = VisibleFrame();
            x = int64_t{visible.xmax} - visible.xmin - paletteWidth + kPaletteMarginX;
            y = int64_t{screenHeight} - visible.ymax - kPaletteMarginY;
        }
        left = Clamp(x);
        top = Clamp(int64_t{screenHeight} - (y + paletteHeight));
    }
    if (!m_window->SetPaletteMode(on, paletteWidth, paletteHeight, left, top)) return;
    m_windowed = !on;
    // The manager places the palette later: the toast follows the frame asked for.
    const SRECT palette{left, Clamp(int64_t{left} + paletteWidth), top, Clamp(int64_t{top} + paletteHeight)};
    AnchorToast(on ? &palette : nullptr, false);
    // The globals' height counts from the screen's bottom: a panel under the work area lifts it.
    if (CoreGlobals* globals = CoreGlobals::Instance()) {
        const int64_t below = int64_t{screenHeight} - VisibleFrame().ymax;
        globals->paletteMode.store(on);
        globals->paletteHeight.store(on ? Clamp(paletteHeight + std::max<int64_t>(below, 0)) : 0);
    }
    PaletteModeChanged(on);
}

bool MacWindow::GetPaletteMode() { return HasWindow() && m_window->PaletteMode(); }

void MacWindow::SetPaletteDimension(uint32_t width, uint32_t height) {
    if (!HasWindow()) return;
    m_window->SetPaletteDimension(Pixels(width), Pixels(height));
    if (!m_window->PaletteMode()) return;
    CoreGlobals* globals = CoreGlobals::Instance();
    if (globals != nullptr) globals->paletteHeight.store(Pixels(height));
    SRECT frame;
    if (!GetBounds(&frame)) return;
    frame.xmax = frame.xmin + Pixels(width);
    frame.ymax = frame.ymin + Pixels(height);
    AnchorToast(&frame, false);
}

void MacWindow::GetMinSize(double* width, double* height) {
    *width = HasWindow() ? m_window->MinWidth() : 0;
    *height = HasWindow() ? m_window->MinHeight() : 0;
}

void MacWindow::SetMinSize(double width, double height) {
    if (HasWindow()) m_window->SetMinSize(Pixels(width), Pixels(height));
}

bool MacWindow::GetAlwaysInFront() { return HasWindow() && m_window->AlwaysInFront(); }

void MacWindow::SetAlwaysInFront(bool on) {
    if (HasWindow()) m_window->SetAlwaysInFront(on);
}

void MacWindow::LoadURL(const std::string& url) {
    if (m_player == nullptr) return;
    URLRequest request;
    request.url = url;
    request.target = "_level1";
    request.hasTarget = true;
    m_player->GetURL(&request, 0, 0, nullptr);
}

void MacWindow::GlobalToScreen(double* x, double* y) {
    if (HasWindow()) m_window->ContentToScreen(x, y);
}
