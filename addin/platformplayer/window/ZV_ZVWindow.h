#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include <memory>

#include "core/SRECT.h"
#include "platformplayer/window/PlayerInputContext.h"
#include "platformplayer/window/PlayerKeyTranslation.h"
#include "platformplayer/window/XdndTarget.h"

class MacViewClient;
class OpenGLContext;
class View;

// The X11 window of one player, on the display connection the program opened (platform/desktop's
// CX11Connection): it shows the View's screen surface and turns the window's events into View
// calls (buttons 1-3, the wheel as buttons 4 and 5, motion, leaving). WM_DELETE_WINDOW closes it; ConfigureNotify
// resizes the surface and the stage; Expose draws the exposed area again. Key presses and releases become key
// records for the View's key down, key press and key up; gaining and losing the keyboard focus make the player active
// and inactive. X errors of a window that vanished are recorded by the connection's handler, never fatal. Main thread
// only.
class ZV_ZVWindow {
public:
    // A 24-bit window of the content size at (0, 0) of the display's screen, not yet mapped; its
    // window is 0 when the server refused it.
    ZV_ZVWindow(Display* display, int screen, int32_t width, int32_t height, const std::string& title);
    ~ZV_ZVWindow();
    ZV_ZVWindow(const ZV_ZVWindow&) = delete;
    ZV_ZVWindow& operator=(const ZV_ZVWindow&) = delete;

    Display* GetDisplay() const { return m_display; }
    ::Window GetWindow() const { return m_window; }
    // The view the window shows (not owned); null detaches it.
    void SetView(View* view);
    View* GetView() const { return m_view; }
    // The GL context the window's content draws through: the GL compositor's, on this window; none
    // while the view's screen surface draws a bitmap, or without a surface.
    OpenGLContext* GetOpenGLContext();
    // Makes that context current on the window (its GLX drawable is already the window); false
    // without one or when the server refuses.
    bool SetOpenGLMode();

    // Files dropped on the window go to the drop target (not owned; null: drops are refused).
    void SetDropTarget(PlayerDropTarget* target);
    // The window's input-method context, null without an input method.
    PlayerInputContext* InputContext() const { return m_input.get(); }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    bool IsMapped() const { return m_mapped; }
    // Shown to the user: mapped, not minimized and not fully covered by other windows. Losing it
    // asks the player to throttle its stage, regaining it to resume.
    bool IsShown() const { return m_shown; }
    // The user asked the window manager to close it (WM_DELETE_WINDOW).
    bool IsClosed() const { return m_closed; }
    // Ends the window as the window manager's close request does (the menu's Close).
    void Close() { m_closed = true; }
    void Show();
    void SetTitle(const std::string& title);
    std::string GetTitle() const;

    // The view client that follows the window manager's full-screen state (not owned; null: none).
    void SetViewClient(MacViewClient* client) { m_client = client; }
    MacViewClient* GetViewClient() const { return m_client; }

    // The window manager's state of the window (EWMH _NET_WM_STATE), as it last published it.
    bool ManagerFullScreen() const { return m_managerFullScreen; }
    bool ManagerHidden() const { return m_managerHidden; }
    bool ManagerMaximized() const { return m_managerMaximized; }
    // Whether the running window manager supports the state atom (_NET_SUPPORTED).
    bool ManagerSupports(const char* state);
    // Asks the window manager to add or remove full screen; false when it offers none. An unmapped
    // window carries the state in its property, which the manager reads when it maps it.
    bool RequestFullScreen(bool on);
    // Asks the window manager to add or remove both maximized states; false when it offers none.
    bool RequestMaximized(bool on);
    // Asks the window manager to make the window the active one and raises it.
    void RequestActive();
    // Asks for the user's attention: the urgency hint of WM_HINTS (until the window is active
    // again, as the window manager shows it) and, where the manager offers it, its
    // demands-attention state.
    void RequestAttention();
    // Mouse lock: the pointer grabbed inside the window and kept at its centre, its motion handed
    // on as deltas; off, or the window going, ungrabs it.
    void SetPointerLocked(bool on);
    bool PointerLocked() const { return m_pointerLocked; }
    // The smallest content size the window manager may give the window (pixels; 0: none).
    void SetMinSize(int32_t width, int32_t height);
    int32_t MinWidth() const { return m_minWidth; }
    int32_t MinHeight() const { return m_minHeight; }
    // The largest content size the window manager may give the window (pixels; 0: none).
    void SetMaxSize(int32_t width, int32_t height);
    int32_t MaxWidth() const { return m_maxWidth; }
    int32_t MaxHeight() const { return m_maxHeight; }
    // Above the other windows (the window manager's "above" state).
    void SetAlwaysInFront(bool on);
    bool AlwaysInFront() const { return m_above; }
    // While a full-display share shows a window as large as the display, the compact window steps
    // down to the normal level behind the others; it is put back above and in front when that
    // window has gone. The in-front state script set is not changed.
    void OrderBackAtNormalLevel();
    void OrderFrontAtShieldingLevel();
    // Palette mode: the window becomes a borderless palette titled "MiniControl" of the palette's
    // size with its top left at (left, top) of the root window, and stays in front; leaving it
    // gives back the frame, the size, the title, the decorations and the in-front state it had.
    // False when nothing changed.
    bool SetPaletteMode(bool on, int32_t width, int32_t height, int32_t left, int32_t top);
    bool PaletteMode() const { return m_palette; }
    // How far a palette put back on screen sits from the screen's right and bottom edges
    // (negative: inside).
    static constexpr int32_t kPaletteMarginX = -30;
    static constexpr int32_t kPaletteMarginY = -30;
    // Where a palette at frame (root pixels) goes to stay on the main screen: in from the screen's
    // bottom right by the margins when it passes the right edge (or, with one screen, the left or
    // the bottom one); flush with the top when it passes the top. False when it may stay.
    static bool PaletteOnScreen(const SRECT& frame, const SRECT& screen, int32_t screens, int32_t* left, int32_t* top);
    void SetPaletteDimension(int32_t width, int32_t height);
    // An interactive resize by the window manager from the edges (left 16, right 32, top 64,
    // bottom 128; none: from the keyboard), with the pointer where it is.
    void StartResize(uint32_t edges);
    // An interactive move by the window manager, with the pointer where it is and the left button
    // held. A press on the palette starts one once the pointer moved a few pixels with the button
    // down (the movie hears the release there; a click stays a click).
    void StartMove();
    // Heard at each move of the palette the window manager makes for StartMove, until the next
    // press (the manager keeps the pointer meanwhile: the drag's end is not seen here).
    void SetPaletteMovedHandler(std::function<void()> moved) { m_paletteMoved = std::move(moved); }
    // Whether the pointer's first button is down now (the server's answer).
    bool PointerButtonDown() const;
    // Where the pointer is on the screen (root pixels); false when it cannot be read.
    bool GlobalPointer(int32_t* x, int32_t* y) const;
    // The pointer's shape over the window: the system's cursors (the X cursor font's, named with
    // XFixes as the shape's cursor-font name, "none" for the hidden one). Setting the shape it
    // has sends nothing.
    enum class PointerShape : int32_t { kArrow, kPointingHand, kOpenHand, kIBeam, kCrosshair, kHidden, kCount };
    void SetPointerShape(PointerShape shape);
    PointerShape GetPointerShape() const { return m_cursorShape; }
    // A cursor of premultiplied 32-bit ARGB pixels (rows of width) with its hot spot, named
    // "bitmap" with XFixes; 0 when the server refused it. The caller frees it with
    // FreeImageCursor; the window keeps showing a freed cursor until another shape is set.
    Cursor MakeImageCursor(const uint32_t* argb, int32_t width, int32_t height, int32_t hotSpotX, int32_t hotSpotY);
    void FreeImageCursor(Cursor cursor);
    // Cursors the window keeps by name until it goes (named so with XFixes): the one made under
    // name, 0 when none was; MakeNamedImageCursor makes one as MakeImageCursor does and keeps it.
    Cursor NamedImageCursor(const std::string& name) const;
    Cursor MakeNamedImageCursor(const std::string& name, const uint32_t* argb, int32_t width, int32_t height,
                                int32_t hotSpotX, int32_t hotSpotY);
    // Shows an image cursor over the window (the pointer shape becomes kCount: any shape set next
    // is sent).
    void SetImageCursor(Cursor cursor);
    // A point of the content in root-window coordinates.
    void ContentToScreen(double* x, double* y) const;

    // One event of this window; false for an event of another window.
    bool HandleEvent(const XEvent& event);
    // Handles every event the connection has queued now; the number handled.
    int32_t ProcessPendingEvents();

private:
    // Asks the window manager to add or remove the mapped window's "above" state.
    void AskAboveState(bool on);
    // The view's player may take an event (a player that must abort is aborted first).
    bool PlayerReady();
    void OnButton(const XButtonEvent& button);
    void OnConfigure(int32_t width, int32_t height);
    // While the player is a palette, a palette moved off the screen comes back.
    void KeepPaletteOnScreen();
    void OnExpose(const XExposeEvent& expose);
    void OnKey(const XKeyEvent& key);
    // A key press through the input method: its committed text as a key record or as text.
    void OnInputMethodKey(const XKeyEvent& key, bool repeated);
    void OnFocus(const XFocusChangeEvent& focus);
    void OnMotion(const XMotionEvent& motion);
    // The pointer entering or leaving the window.
    void OnCrossing(const XCrossingEvent& crossing);
    void OnProperty(const XPropertyEvent& property);
    // Reads _NET_WM_STATE; a change of full screen the manager made itself reaches the client.
    void ReadManagerState();
    // Sets or (both sides 0) clears one size hint of WM_NORMAL_HINTS: PMinSize or PMaxSize.
    void WriteSizeHint(long flag, int32_t width, int32_t height);
    // Sends a _NET_WM_STATE request for up to two state atoms.
    bool RequestState(bool add, Atom first, Atom second);
    // Shown or not after a map, unmap, visibility or state change: the player hears a change.
    void UpdateShown();

    Display* m_display;
    ::Window m_window = 0;
    Atom m_protocols = 0;
    Atom m_deleteWindow = 0;
    View* m_view = nullptr;
    // The input method's context on this window (null without an input method).
    std::unique_ptr<PlayerInputContext> m_input;
    std::unique_ptr<XdndTarget> m_drops;
    PlayerDropTarget* m_dropTarget = nullptr;
    // The key whose release was the server's auto-repeat: its next press is a repeat.
    unsigned int m_repeatKeycode = 0;
    int32_t m_width;
    int32_t m_height;
    MacViewClient* m_client = nullptr;
    Atom m_netWmState = 0;
    Atom m_stateFullScreen = 0;
    Atom m_stateHidden = 0;
    Atom m_stateMaximizedVert = 0;
    Atom m_stateMaximizedHorz = 0;
    int m_visibility = 0;  // VisibilityUnobscured
    bool m_mapped = false;
    bool m_shown = false;
    bool m_managerFullScreen = false;
    bool m_managerHidden = false;
    bool m_managerMaximized = false;
    bool m_closed = false;
    bool m_pointerLocked = false;
    int32_t m_minWidth = 0;
    int32_t m_minHeight = 0;
    int32_t m_maxWidth = 0;
    int32_t m_maxHeight = 0;
    bool m_above = false;
    bool m_palette = false;
    // A left press on the palette, at this root point, that a drag turns into a move.
    bool m_paletteDragArmed = false;
    bool m_paletteMoving = false;
    std::function<void()> m_paletteMoved;
    int m_dragFromX = 0;
    int m_dragFromY = 0;
    int32_t m_paletteWidth = 0;
    int32_t m_paletteHeight = 0;
    // What palette mode gives back.
    int32_t m_restoreWidth = 0;
    int32_t m_restoreHeight = 0;
    bool m_restoreAbove = false;
    int32_t m_restoreX = 0;
    int32_t m_restoreY = 0;
    std::string m_restoreTitle;
    // The cursors made so far, by shape (0: not made yet), freed with the window.
    Cursor m_cursors[static_cast<int32_t>(PointerShape::kCount)] = {};
    std::map<std::string, Cursor> m_namedCursors;
    // kCount until a shape is set: the window shows its parent's cursor.
    PointerShape m_cursorShape = PointerShape::kCount;
    void FreeCursors();
};
