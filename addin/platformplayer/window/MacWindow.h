#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/PlatformFactory.h"
#include "core/SPOINT.h"
#include "core/SRECT.h"
#include "platformplayer/window/FileDragHandler.h"
#include "platformplayer/window/PlayerDropTarget.h"

class CorePlayer;
class MacViewClient;
class OpenGLContext;
class View;
class ZV_ZVWindow;

// What a platform window is opened on: the program's display connection and its screen.
struct MacWindowOptions {
    Display* display = nullptr;
    int screen = 0;
};

// The platform window object of one player: it owns the player's X11 window (ZV_ZVWindow), gives
// the View its MacViewClient, and answers size, bounds, title, visibility and display-state
// requests. States the window manager keeps (full screen, maximized, minimized, active) are asked
// of it through EWMH and read back from what it publishes; without a manager they are refused.
// What the window's script object asks (title, close, minimum size, always-in-front, palette mode,
// edge resizes, screen points) goes to the X11 window. A finalized object of the player's heap;
// Release destroys the X window, which must happen before the display connection closes. Main
// thread only. Files dragged onto the window go to its file drag handler, made with the window
// object and deleted with it.
class MacWindow : public PlatformWindow, private PlayerDropTarget {
public:
    // Display states.
    static constexpr int32_t kNormal = 0;
    static constexpr int32_t kMinimized = 1;
    static constexpr int32_t kMaximized = 2;
    // The saved palette position that means none.
    static constexpr int32_t kNoPosition = -1000;
    // How far the palette sits from the visible frame's right and bottom edges (negative: inside).
    static constexpr int32_t kPaletteMarginX = -30;
    static constexpr int32_t kPaletteMarginY = -30;

    MacWindow(CorePlayer* player, View* view, void* value);
    ~MacWindow() override;
    MacWindow(const MacWindow&) = delete;
    MacWindow& operator=(const MacWindow&) = delete;

    CorePlayer* GetPlayer() const { return m_player; }
    View* GetView() const { return m_view; }
    void* GetValue() const { return m_value; }
    ZV_ZVWindow* GetWindow() const { return m_window.get(); }
    FileDragHandler* GetFileDragHandler() const { return m_fileDrags.get(); }
    // The player shown in a window, null for none or a window without a view.
    static CorePlayer* PlayerFromWindow(const ZV_ZVWindow* window);

    // Creates the window at the root movie's size at the top left of the screen, titled with the
    // movie's local path (else its URL), with the View's client; nothing when a window exists.
    void Open(const MacWindowOptions& options);
    // Detaches the view's client and destroys the window.
    void Release();
    // Ends the window as the window manager's close request does: the program's loop sees it.
    void Close() override;

    bool IsMaximized() override;
    bool IsMinimized() override;
    void Minimize() override;
    // Out of the way of a screen share: sent behind the other windows in full screen, else
    // minimized.
    void MoveAside();
    void Maximize() override;
    void Restore() override;
    int32_t GetDisplayState() override { return m_displayState; }
    // The window manager's interactive move from where the pointer is.
    bool StartMove() override;
    void StartResize(uint32_t edges) override;
    void Activate() override;
    bool IsActive() override;
    std::u16string GetTitle() override;
    void SetTitle(const std::u16string& title) override;
    bool CanStartPalette() override { return HasWindow(); }
    // Only for a window with a script object: the palette form at its saved position, else at the
    // visible frame's bottom right; the core globals carry the palette state for the rest of the
    // player and the script object hears the change. Leaving it saves the palette's position.
    void SetPaletteMode(bool on, uint32_t width, uint32_t height) override;
    bool GetPaletteMode() override;
    void SetPaletteDimension(uint32_t width, uint32_t height) override;
    void GetMinSize(double* width, double* height) override;
    void SetMinSize(double width, double height) override;
    bool GetAlwaysInFront() override;
    void SetAlwaysInFront(bool on) override;
    void GlobalToScreen(double* x, double* y) override;
    // The movie at the URL into level 1, as a load request with no clip target, post data or
    // options (a URL the player cannot load is traced and dropped).
    void LoadURL(const std::string& url) override;

    bool IsVisible() override;
    // Nothing while locked or hide-blocked.
    void SetVisible(bool show) override;
    bool IsLocked() const { return m_locked; }
    void SetLocked(bool locked) { m_locked = locked; }
    void SetHideBlocked(bool blocked) { m_hideBlocked = blocked; }
    void SetMaximizeOnRestore(bool on) { m_maximizeOnRestore = on; }
    bool IsFullScreen();
    bool IsFullScreenInteractive();
    bool IsTransparent() override { return m_transparent; }
    void SetTransparent(bool on) override { m_transparent = on; }

    // The window's screen in pixels (width, height).
    SPOINT GetScreenSize();
    bool GetScreenSize(SPOINT* size) override;
    // The screen less the window manager's panels (pixels, y downward).
    SRECT VisibleFrame();
    SPOINT SavedPalettePosition() const { return m_savedPosition; }
    // The content's size, kept at the window's origin; nothing in full screen.
    void SetContentSize(int32_t width, int32_t height) override;
    void ResizeContent(int32_t width, int32_t height) { SetContentSize(width, height); }
    // Gives the content this size and makes it the smallest and largest the window manager may
    // give, so that the user cannot resize the window (while a recording of the stage runs).
    void LockContentSize(int32_t width, int32_t height);
    // The frame's origin on the screen (y downward) with the content's size.
    bool GetBounds(SRECT* out) override;
    // Places the frame's origin at (xmin, ymin) and gives the content the rect's size; an inverted
    // side is empty.
    void SetBounds(SRECT rect) override;
    void SetX(int32_t x);
    void SetY(int32_t y);
    void SetWidth(int32_t width);
    void SetHeight(int32_t height);

    // The area (in pixels, y downward) is drawn again; Display draws and presents all of it now.
    void InvalidateRect(int32_t x, int32_t y, int32_t width, int32_t height);
    void Display();
    // The content's GL context (the GL compositor's on the window), none while it draws a
    // bitmap; SetOpenGLMode makes it current, false without one.
    bool SetOpenGLMode();
    OpenGLContext* GetOpenGLContext();
    static SRECT SRECTFromRect(double x, double y, double width, double height);

private:
    // Gives the process's toast window the frame (none: the window's bounds now); collapsed, a
    // line of the frame's left and width at the top of the screen.
    void AnchorToast(const SRECT* frame, bool collapsed);
    // The window and its connection when one exists.
    bool HasWindow() const;
    // The frame's extents the manager published (left, right, top, bottom), zero without.
    void FrameExtents(int32_t* left, int32_t* top);
    void SetDisplayState(int32_t state);
    // The window's drag callbacks: entered, updated, dropped and exited.
    void DragEnter(const std::vector<std::string>& files, const SPOINT& point) override;
    void DragOver(const SPOINT& point) override;
    void DragDrop(const SPOINT& point) override;
    void DragExit() override;

    CorePlayer* m_player;
    View* m_view;
    void* m_value;
    MacWindowOptions m_options;
    SPOINT m_savedPosition{kNoPosition, kNoPosition};
    bool m_transparent = false;
    int32_t m_displayState = kNormal;
    // Before the window: it outlives the window, which calls it.
    std::unique_ptr<FileDragHandler> m_fileDrags;
    std::unique_ptr<ZV_ZVWindow> m_window;
    bool m_windowed = true;
    bool m_locked = false;
    bool m_hideBlocked = false;
    bool m_maximizeOnRestore = false;
};
