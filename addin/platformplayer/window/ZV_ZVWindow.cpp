#include "platformplayer/window/ZV_ZVWindow.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/OpenGLContext.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/PlayerHost/View.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/osx/display/MacDisplayContext.h"
#include "platform/osx/opengl/OpenGLBitBuffer.h"
#include "platformplayer/window/MacViewClient.h"
#include "platformplayer/window/PlayerKeyInput.h"

namespace {
constexpr int kDepth = 24;
constexpr long kEventMask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | EnterWindowMask | LeaveWindowMask | KeyPressMask | KeyReleaseMask |
                            FocusChangeMask | PropertyChangeMask | VisibilityChangeMask;
// The pointer's buttons as the server numbers them; 4 and 5 are the wheel's steps up and down.
constexpr unsigned kLeftButton = Button1;
// A press on the palette becomes a move once the pointer went this far (city-block pixels).
constexpr int kPaletteDragPixels = 4;
constexpr unsigned kMiddleButton = Button2;
constexpr unsigned kRightButton = Button3;
constexpr unsigned kWheelUp = Button4;
constexpr unsigned kWheelDown = Button5;
// The player recognises double clicks itself.
constexpr int32_t kClickCountUnknown = -1;
// _NET_WM_STATE's actions and the source of a request that a normal application makes.
constexpr long kStateRemove = 0;
constexpr long kStateAdd = 1;
constexpr long kSourceApplication = 1;
// At most this many atoms are read of a state or a supported-atoms list.
constexpr long kMaxAtoms = 1024;
// A title is read up to this many 32-bit words (16 KiB).
constexpr long kMaxTitleWords = 4096;

// The atoms of an ATOM[] property; empty when there is none.
std::vector<Atom> AtomList(Display* display, ::Window window, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Atom> atoms;
    if (XGetWindowProperty(display, window, property, 0, kMaxAtoms, False, XA_ATOM, &type, &format, &count, &after,
                           &data) != Success)
        return atoms;
    if (data != nullptr && type == XA_ATOM && format == 32) {
        const auto* values = reinterpret_cast<const Atom*>(data);
        atoms.assign(values, values + count);
    }
    if (data != nullptr) XFree(data);
    return atoms;
}

bool Contains(const std::vector<Atom>& atoms, Atom atom) {
    return atom != 0 && std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}
}  // namespace

ZV_ZVWindow::ZV_ZVWindow(Display* display, int screen, int32_t width, int32_t height, const std::string& title)
    : m_display(display), m_width(width), m_height(height) {
    XVisualInfo info;
    if (m_display == nullptr || width < 1 || height < 1 ||
        XMatchVisualInfo(m_display, screen, kDepth, TrueColor, &info) == 0)
        return;
    const ::Window root = RootWindow(m_display, screen);
    XSetWindowAttributes attributes{};
    attributes.colormap = XCreateColormap(m_display, root, info.visual, AllocNone);
    attributes.background_pixmap = None;
    attributes.border_pixel = 0;
    attributes.event_mask = kEventMask;
    m_window =
        XCreateWindow(m_display, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0, kDepth,
                      InputOutput, info.visual, CWColormap | CWBackPixmap | CWBorderPixel | CWEventMask, &attributes);
    if (m_window == 0) return;
    m_protocols = XInternAtom(m_display, "WM_PROTOCOLS", False);
    m_deleteWindow = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(m_display, m_window, &m_deleteWindow, 1);
    m_netWmState = XInternAtom(m_display, "_NET_WM_STATE", False);
    m_stateFullScreen = XInternAtom(m_display, "_NET_WM_STATE_FULLSCREEN", False);
    m_stateHidden = XInternAtom(m_display, "_NET_WM_STATE_HIDDEN", False);
    m_stateMaximizedVert = XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    m_stateMaximizedHorz = XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    SetTitle(title);
    m_drops = std::make_unique<XdndTarget>(m_display, m_window, [this](int32_t x, int32_t y) {
        return m_view != nullptr ? m_view->WindowToStage(x, y) : SPOINT{0, 0};
    });
    m_input = std::make_unique<PlayerInputContext>(m_display, m_window);
    if (!m_input->Valid()) {
        m_input.reset();
    } else if (m_input->FilterEvents() != 0) {
        XSelectInput(m_display, m_window, kEventMask | m_input->FilterEvents());
    }
}

void ZV_ZVWindow::SetDropTarget(PlayerDropTarget* target) {
    m_dropTarget = target;
    if (m_drops != nullptr) m_drops->SetDropTarget(target);
}

void ZV_ZVWindow::SetView(View* view) {
    m_view = view;
    if (m_input != nullptr) m_input->SetView(view);
}

ZV_ZVWindow::~ZV_ZVWindow() {
    SetPointerLocked(false);
    m_input.reset();
    if (m_window != 0) {
        XDestroyWindow(m_display, m_window);
        FreeCursors();
        XFlush(m_display);
    }
}

void ZV_ZVWindow::Show() {
    if (m_window == 0) return;
    XMapWindow(m_display, m_window);
    XFlush(m_display);
}

void ZV_ZVWindow::SetTitle(const std::string& title) {
    if (m_window == 0) return;
    XStoreName(m_display, m_window, title.c_str());
    const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
}

std::string ZV_ZVWindow::GetTitle() const {
    if (m_window == 0) return {};
    // The UTF-8 name first, else the legacy one.
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    if (XGetWindowProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_NAME", False), 0, kMaxTitleWords, False,
                           utf8, &type, &format, &count, &after, &data) == Success &&
        data != nullptr && type == utf8 && format == 8) {
        std::string title(reinterpret_cast<const char*>(data), count);
        XFree(data);
        return title;
    }
    if (data != nullptr) XFree(data);
    char* name = nullptr;
    if (m_window == 0 || XFetchName(m_display, m_window, &name) == 0 || name == nullptr) return {};
    std::string title(name);
    XFree(name);
    return title;
}

int32_t ZV_ZVWindow::ProcessPendingEvents() {
    int32_t handled = 0;
    while (m_window != 0 && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (HandleEvent(event)) ++handled;
    }
    return handled;
}

bool ZV_ZVWindow::HandleEvent(const XEvent& event) {
    // A changed keyboard mapping is every client's to take.
    if (event.type == MappingNotify) {
        XMappingEvent mapping = event.xmapping;
        XRefreshKeyboardMapping(&mapping);
        return false;
    }
    if (m_window == 0 || event.xany.window != m_window) return false;
    // The input method takes what it composes (a dead key, a preedit's keys).
    XEvent copy = event;
    if (m_input != nullptr && m_input->Enabled() && XFilterEvent(&copy, m_window)) return true;
    // Drops reach a player that may take them; the protocol is answered either way.
    if (m_drops != nullptr) {
        const bool ready = m_dropTarget != nullptr && PlayerReady();
        m_drops->SetDropTarget(ready ? m_dropTarget : nullptr);
        if (m_drops->HandleEvent(event)) return true;
    }
    switch (event.type) {
    case ClientMessage:
        if (event.xclient.message_type == m_protocols && static_cast<Atom>(event.xclient.data.l[0]) == m_deleteWindow)
            m_closed = true;
        break;
    case ConfigureNotify:
        OnConfigure(event.xconfigure.width, event.xconfigure.height);
        KeepPaletteOnScreen();
        if (m_paletteMoving && m_paletteMoved) m_paletteMoved();
        break;
    case Expose: OnExpose(event.xexpose); break;
    case ButtonPress:
        m_paletteMoving = false;
        OnButton(event.xbutton);
        break;
    case ButtonRelease: OnButton(event.xbutton); break;
    case MotionNotify: OnMotion(event.xmotion); break;
    case EnterNotify:
    case LeaveNotify: OnCrossing(event.xcrossing); break;
    case KeyPress:
    case KeyRelease: OnKey(event.xkey); break;
    case FocusIn:
    case FocusOut: OnFocus(event.xfocus); break;
    case MapNotify:
        m_mapped = true;
        UpdateShown();
        break;
    case UnmapNotify:
        m_mapped = false;
        UpdateShown();
        break;
    case VisibilityNotify:
        m_visibility = event.xvisibility.state;
        UpdateShown();
        break;
    case PropertyNotify: OnProperty(event.xproperty); break;
    case DestroyNotify: m_window = 0; break;
    default: break;
    }
    return true;
}

bool ZV_ZVWindow::PlayerReady() {
    if (m_view == nullptr || m_view->GetPlayer() == nullptr) return false;
    CorePlayer* player = m_view->GetPlayer();
    if (player->ShouldAbort()) {
        player->AbortPlayer();
        return false;
    }
    return true;
}

void ZV_ZVWindow::OnButton(const XButtonEvent& button) {
    if (!PlayerReady()) return;
    const bool down = button.type == ButtonPress;
    const int32_t x = button.x;
    const int32_t y = button.y;
    unsigned which = button.button;
    // A left click with Control held is the right button's, as on a one-button mouse.
    if (which == kLeftButton && (button.state & ControlMask) != 0) which = kRightButton;
    switch (which) {
    case kLeftButton:
        // The borderless palette has no title bar: a drag from a press moves it.
        m_paletteDragArmed = down && m_palette;
        m_dragFromX = button.x_root;
        m_dragFromY = button.y_root;
        down ? m_view->OnMouseDown(x, y, kClickCountUnknown) : m_view->OnMouseUp(x, y, kClickCountUnknown);
        break;
    case kRightButton:
        down ? m_view->OnRightMouseDown(x, y, 0) : m_view->OnRightMouseUp(x, y, kClickCountUnknown);
        break;
    case kMiddleButton:
        down ? m_view->OnMiddleMouseDown(x, y, kClickCountUnknown) : m_view->OnMiddleMouseUp(x, y, kClickCountUnknown);
        break;
    case kWheelUp:
    case kWheelDown:
        // One step a press; the release carries nothing.
        if (down) m_view->OnMouseWheel(button.button == kWheelUp ? 1 : -1, x, y);
        break;
    default: break;
    }
}

void ZV_ZVWindow::OnKey(const XKeyEvent& key) {
    const bool down = key.type == KeyPress;
    // The server's auto-repeat sends a release and a press at the same time: the release is no
    // release, the press a repeat.
    if (!down && XEventsQueued(m_display, QueuedAlready) > 0) {
        XEvent next;
        XPeekEvent(m_display, &next);
        if (next.type == KeyPress && next.xkey.window == key.window && next.xkey.keycode == key.keycode &&
            next.xkey.time == key.time) {
            m_repeatKeycode = key.keycode;
            return;
        }
    }
    const bool repeated = down && m_repeatKeycode == key.keycode;
    m_repeatKeycode = 0;
    if (!PlayerReady()) return;
    if (down && m_input != nullptr && m_input->Enabled()) {
        OnInputMethodKey(key, repeated);
        return;
    }
    XKeyEvent copy = key;
    char text[32];
    KeySym keysym = NoSymbol;
    XLookupString(&copy, text, sizeof text, &keysym, nullptr);
    const KeySym base = XLookupKeysym(&copy, 0);
    PlayerKeyEvent event;
    if (!TranslatePlayerKey(keysym, base, key.state, down, &event)) return;
    if (down)
        DeliverPlayerKeyDown(m_view, event, repeated);
    else
        DeliverPlayerKeyUp(m_view, event);
}

void ZV_ZVWindow::OnInputMethodKey(const XKeyEvent& key, bool repeated) {
    KeySym keysym = NoSymbol;
    std::u16string text;
    if (!m_input->Lookup(key, &keysym, &text)) return;
    XKeyEvent copy = key;
    const KeySym base = XLookupKeysym(&copy, 0);
    const bool marked = !m_view->GetCompositionString().empty();
    // One character of Latin-1 (or none) is the key's own: a key record, as without the method.
    if (!marked && (text.empty() || (text.size() == 1 && text[0] < 256))) {
        if (keysym == NoSymbol && !text.empty() && text[0] >= 0x20) keysym = text[0];
        PlayerKeyEvent event;
        if (TranslatePlayerKey(keysym, base, key.state, true, &event)) DeliverPlayerKeyDown(m_view, event, repeated);
        return;
    }
    if (text.empty()) return;
    CorePlayer::UserEventScope user(m_view->GetPlayer());
    if (marked) {
        // The composition's final text: shown whole, then ended.
        m_view->GetCompositionClauses().clear();
        const auto length = static_cast<int32_t>(text.size());
        m_view->SetCompositionText(text, length, length);
        m_view->EndComposition(false);
    } else {
        m_view->InsertText(text);
    }
}

void ZV_ZVWindow::OnFocus(const XFocusChangeEvent& focus) {
    // A keyboard grab's passing notices and the pointer-root focus below the pointer change nothing
    // for this window; focus moving inside it keeps it focused.
    if (focus.mode == NotifyGrab || focus.mode == NotifyUngrab || focus.detail == NotifyPointer ||
        focus.detail == NotifyInferior)
        return;
    if (m_input != nullptr) m_input->Focus(focus.type == FocusIn);
    if (!PlayerReady()) return;
    // Neither does a mouse lock (the View's unlock ungrabs the pointer).
    if (focus.type == FocusOut && m_pointerLocked) m_view->SetMouseLock(false);
    // A composition does not outlive the keyboard focus.
    if (focus.type == FocusOut && !m_view->GetCompositionString().empty()) m_view->AbandonComposition(false);
    m_view->GetPlayer()->WindowFocusChanged(focus.type == FocusIn);
}

bool ZV_ZVWindow::PaletteOnScreen(const SRECT& frame, const SRECT& screen, int32_t screens, int32_t* left,
                                  int32_t* top) {
    const int64_t width = int64_t{frame.xmax} - frame.xmin, height = int64_t{frame.ymax} - frame.ymin;
    const bool oneScreen = screens == 1;
    int64_t x = frame.xmin, y = frame.ymin;
    if (width > int64_t{screen.xmax} - frame.xmin || (oneScreen && frame.xmin < screen.xmin) ||
        (oneScreen && frame.ymax > screen.ymax)) {
        x = int64_t{screen.xmax} - width + kPaletteMarginX;
        y = int64_t{screen.ymax} + kPaletteMarginY - height;
    } else if (frame.ymin < screen.ymin) {
        y = screen.ymin;
    } else {
        return false;
    }
    *left = static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
    *top = static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
    return true;
}

void ZV_ZVWindow::KeepPaletteOnScreen() {
    CoreGlobals* globals = CoreGlobals::Instance();
    if (!m_palette || m_window == 0 || globals == nullptr || !globals->paletteMode.load()) return;
    ::Window root = DefaultRootWindow(m_display), child = 0;
    int x = 0, y = 0;
    if (!XTranslateCoordinates(m_display, m_window, root, 0, 0, &x, &y, &child)) return;
    const int screen = DefaultScreen(m_display);
    const SRECT main{0, DisplayWidth(m_display, screen), 0, DisplayHeight(m_display, screen)};
    const SRECT frame{x, x + m_width, y, y + m_height};
    int32_t left = 0, top = 0;
    // A palette larger than the screen is put in the same place each time: moved only once.
    if (PaletteOnScreen(frame, main, ScreenCount(m_display), &left, &top) && (left != x || top != y))
        XMoveWindow(m_display, m_window, left, top);
}

void ZV_ZVWindow::OnConfigure(int32_t width, int32_t height) {
    if (width == m_width && height == m_height) return;
    m_width = width;
    m_height = height;
    if (m_view == nullptr || m_view->GetPlayer() == nullptr) return;
    CorePlayer* player = m_view->GetPlayer();
    if (player->ShouldAbort()) {
        player->AbortPlayer();
        return;
    }
    player->WindowResized(m_view->GetPlatformWindow());
    // The surface takes the new size, the stage is mapped to it and drawn whole.
    if (m_view->UpdateBuffer(false)) m_view->UpdateScreen();
}

OpenGLContext* ZV_ZVWindow::GetOpenGLContext() {
    if (m_view == nullptr) return nullptr;
    auto* surface = dynamic_cast<MacDisplayContext*>(m_view->GetScreenSurface());
    if (surface == nullptr || surface->GetDrawingModel() == MacDisplayContext::kDrawBitmap) return nullptr;
    auto* gl = dynamic_cast<OpenGLBitBufferBase*>(surface);
    return gl != nullptr ? gl->GetOpenGLContext() : nullptr;
}

bool ZV_ZVWindow::SetOpenGLMode() {
    OpenGLContext* context = GetOpenGLContext();
    return context != nullptr && context->MakeCurrent();
}

void ZV_ZVWindow::OnExpose(const XExposeEvent& expose) {
    if (m_view == nullptr || m_view->GetPlayer() == nullptr) return;
    CorePlayer* player = m_view->GetPlayer();
    if (player->ShouldAbort()) {
        player->AbortPlayer();
        return;
    }
    const SRECT area{expose.x, expose.x + expose.width, expose.y, expose.y + expose.height};
    auto* surface = dynamic_cast<MacDisplayContext*>(m_view->GetScreenSurface());
    // A surface that presents through GL draws the area again and presents it.
    if (surface == nullptr || surface->GetDrawingModel() != MacDisplayContext::kDrawBitmap) {
        m_view->DrawDirtyRect(&area, expose.count == 0);
        return;
    }
    // Otherwise the bitmap holds the last frame: the area is put from it, and the window's part
    // beyond it takes the stage's colour.
    SRECT image, shown, borders[2];
    const int32_t count = surface->GetDrawRects(&image, &shown, borders, 0);
    if (count > 0) {
        const ScriptPlayer* movie = player->RootMovie();
        const uint32_t background = movie != nullptr ? movie->BackgroundColor() & 0xFFFFFF : 0xFFFFFF;
        GC gc = XCreateGC(m_display, m_window, 0, nullptr);
        XSetForeground(m_display, gc, background);
        for (int32_t i = count - 1; i >= 0; --i) {
            const SRECT& r = borders[i];
            XFillRectangle(m_display, m_window, gc, r.xmin, r.ymin, static_cast<unsigned>(r.xmax - r.xmin),
                           static_cast<unsigned>(r.ymax - r.ymin));
        }
        XFreeGC(m_display, gc);
    }
    const int32_t x0 = std::max(area.xmin, shown.xmin), x1 = std::min(area.xmax, shown.xmax);
    const int32_t y0 = std::max(area.ymin, shown.ymin), y1 = std::min(area.ymax, shown.ymax);
    if (x1 > x0 && y1 > y0) surface->InvalidateRect(x0, y0, x1 - x0, y1 - y0);
    if (expose.count == 0) surface->UpdateScreen();
}

bool ZV_ZVWindow::ManagerSupports(const char* state) {
    if (m_window == 0) return false;
    const ::Window root = DefaultRootWindow(m_display);
    const std::vector<Atom> supported = AtomList(m_display, root, XInternAtom(m_display, "_NET_SUPPORTED", False));
    return Contains(supported, XInternAtom(m_display, state, False));
}

bool ZV_ZVWindow::RequestState(bool add, Atom first, Atom second) {
    if (m_window == 0) return false;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(m_display, m_window, &attributes) == 0) return false;
    if (attributes.map_state == IsUnmapped) {
        // Not managed yet: the manager reads the property when the window maps.
        std::vector<Atom> state = AtomList(m_display, m_window, m_netWmState);
        for (Atom atom : {first, second}) {
            if (atom == 0) continue;
            const auto at = std::find(state.begin(), state.end(), atom);
            if (add && at == state.end()) state.push_back(atom);
            if (!add && at != state.end()) state.erase(at);
        }
        XChangeProperty(m_display, m_window, m_netWmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(state.data()), static_cast<int>(state.size()));
        XFlush(m_display);
        return true;
    }
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = m_window;
    request.xclient.message_type = m_netWmState;
    request.xclient.format = 32;
    request.xclient.data.l[0] = add ? kStateAdd : kStateRemove;
    request.xclient.data.l[1] = static_cast<long>(first);
    request.xclient.data.l[2] = static_cast<long>(second);
    request.xclient.data.l[3] = kSourceApplication;
    XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &request);
    XFlush(m_display);
    return true;
}

bool ZV_ZVWindow::RequestFullScreen(bool on) {
    if (!ManagerSupports("_NET_WM_STATE_FULLSCREEN")) return false;
    return RequestState(on, m_stateFullScreen, 0);
}

bool ZV_ZVWindow::RequestMaximized(bool on) {
    if (!ManagerSupports("_NET_WM_STATE_MAXIMIZED_VERT")) return false;
    return RequestState(on, m_stateMaximizedVert, m_stateMaximizedHorz);
}

void ZV_ZVWindow::RequestActive() {
    if (m_window == 0) return;
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = m_window;
    request.xclient.message_type = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
    request.xclient.format = 32;
    request.xclient.data.l[0] = kSourceApplication;
    request.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &request);
    XRaiseWindow(m_display, m_window);
    XFlush(m_display);
}

void ZV_ZVWindow::RequestAttention() {
    if (m_window == 0) return;
    XWMHints* hints = XGetWMHints(m_display, m_window);
    XWMHints fresh{};
    XWMHints* target = hints != nullptr ? hints : &fresh;
    target->flags |= XUrgencyHint;
    XSetWMHints(m_display, m_window, target);
    if (hints != nullptr) XFree(hints);
    if (ManagerSupports("_NET_WM_STATE_DEMANDS_ATTENTION"))
        (void)RequestState(true, XInternAtom(m_display, "_NET_WM_STATE_DEMANDS_ATTENTION", False), 0);
    XFlush(m_display);
}

void ZV_ZVWindow::OnProperty(const XPropertyEvent& property) {
    if (property.atom == m_netWmState) ReadManagerState();
}

void ZV_ZVWindow::ReadManagerState() {
    const std::vector<Atom> state = AtomList(m_display, m_window, m_netWmState);
    const bool fullScreen = Contains(state, m_stateFullScreen);
    const bool changedFullScreen = fullScreen != m_managerFullScreen;
    m_managerFullScreen = fullScreen;
    m_managerHidden = Contains(state, m_stateHidden);
    m_managerMaximized = Contains(state, m_stateMaximizedVert) && Contains(state, m_stateMaximizedHorz);
    UpdateShown();
    // Only the manager's own changes of full screen (a key of its own, another client's request)
    // reach the client; a change the client asked for finds it already in that state.
    if (changedFullScreen && m_client != nullptr && PlayerReady()) m_client->OnManagerFullScreen(fullScreen);
}

void ZV_ZVWindow::UpdateShown() {
    const bool shown = m_mapped && !m_managerHidden && m_visibility != VisibilityFullyObscured;
    if (shown == m_shown) return;
    m_shown = shown;
    if (!PlayerReady()) return;
    CorePlayer* player = m_view->GetPlayer();
    // The player keeps its own frame rate here: that is the rate a throttle reports.
    const ScriptPlayer* movie = player->RootMovie();
    if (shown)
        player->RequestStageState(CorePlayer::kStageResumed);
    else
        player->RequestStageState(CorePlayer::kStageThrottled, movie != nullptr ? movie->FrameRate() : 0);
}

void ZV_ZVWindow::SetPointerLocked(bool on) {
    if (m_window == 0 || on == m_pointerLocked) return;
    if (on) {
        constexpr unsigned kPointerMask = PointerMotionMask | ButtonPressMask | ButtonReleaseMask;
        if (XGrabPointer(m_display, m_window, True, kPointerMask, GrabModeAsync, GrabModeAsync, m_window, None,
                         CurrentTime) != GrabSuccess)
            return;
        m_pointerLocked = true;
        XWarpPointer(m_display, None, m_window, 0, 0, 0, 0, m_width / 2, m_height / 2);
    } else {
        m_pointerLocked = false;
        XUngrabPointer(m_display, CurrentTime);
    }
    XFlush(m_display);
}

void ZV_ZVWindow::OnCrossing(const XCrossingEvent& crossing) {
    if (!PlayerReady()) return;
    CorePlayer* player = m_view->GetPlayer();
    const bool entered = crossing.type == EnterNotify;
    // Crossings of a grab (a popup menu's, the pointer lock's) move nothing; leaving still ends
    // the pointer's stay.
    if (crossing.mode != NotifyNormal) {
        if (!entered) m_view->OnMouseExit(true);
        return;
    }
    // In full screen the pointer only leaves or comes back over the screen's edge: no movement.
    if (m_view->IsFullScreen()) {
        player->mouseOutside = !entered;
        return;
    }
    if (!m_pointerLocked) m_view->OnMouseMove(crossing.x, crossing.y, false, false);
    if (entered) {
        player->mouseOutside = false;
        player->UpdateCursor();
        return;
    }
    // A press dragged out of the window is still the press's until its release.
    if ((crossing.state & (Button1Mask | Button2Mask | Button3Mask)) == 0) m_view->OnMouseExit(true);
    player->mouseOutside = true;
    player->SetCursor(CorePlayer::kCursorArrow);
}

void ZV_ZVWindow::OnMotion(const XMotionEvent& motion) {
    if (!PlayerReady()) return;
    if (m_paletteDragArmed && m_palette && (motion.state & Button1Mask) != 0 &&
        std::abs(motion.x_root - m_dragFromX) + std::abs(motion.y_root - m_dragFromY) >= kPaletteDragPixels) {
        // The window manager has the pointer until the release: the movie hears it now.
        m_paletteDragArmed = false;
        m_view->OnMouseUp(motion.x, motion.y, kClickCountUnknown);
        StartMove();
        return;
    }
    if (!m_pointerLocked) {
        m_view->UpdateMousePosition();
        m_view->OnMouseMove(motion.x, motion.y, false, false);
        return;
    }
    // Locked: the motion from the centre is the delta; the warp back arrives as a motion of none.
    const int32_t dx = motion.x - m_width / 2;
    const int32_t dy = motion.y - m_height / 2;
    if (dx == 0 && dy == 0) return;
    XWarpPointer(m_display, None, m_window, 0, 0, 0, 0, m_width / 2, m_height / 2);
    XFlush(m_display);
    m_view->OnMouseMove(dx, dy, false, true);
}
