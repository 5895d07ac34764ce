#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>

#include <memory>

#include "products/player/osx/window/PlayerInputContext.h"
#include "products/player/osx/window/PlayerKeyTranslation.h"
#include "products/player/osx/window/XdndTarget.h"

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

    // Files dropped on the window go to the drop target (not owned; null: drops are refused).
    void SetDropTarget(PlayerDropTarget* target);
    // The window's input-method context, null without an input method.
    PlayerInputContext* InputContext() const { return m_input.get(); }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    bool IsMapped() const { return m_mapped; }
    // The user asked the window manager to close it (WM_DELETE_WINDOW).
    bool IsClosed() const { return m_closed; }
    void Show();
    void SetTitle(const std::string& title);
    std::string GetTitle() const;

    // One event of this window; false for an event of another window.
    bool HandleEvent(const XEvent& event);
    // Handles every event the connection has queued now; the number handled.
    int32_t ProcessPendingEvents();

private:
    // The view's player may take an event (a player that must abort is aborted first).
    bool PlayerReady();
    void OnButton(const XButtonEvent& button);
    void OnConfigure(int32_t width, int32_t height);
    void OnExpose(const XExposeEvent& expose);
    void OnKey(const XKeyEvent& key);
    // A key press through the input method: its committed text as a key record or as text.
    void OnInputMethodKey(const XKeyEvent& key, bool repeated);
    void OnFocus(const XFocusChangeEvent& focus);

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
    bool m_mapped = false;
    bool m_closed = false;
};
