#pragma once
// The player core's platform objects and the factory that makes them. The platform player hands
// the core its own factory before the core creates its window (CorePlayer::SetPlatformFactory);
// the core owns it. A platform window lives on its player's collected heap and is finalized
// there; the core owns it through the collector. The core's default factory makes no window (the
// core has no platform window of its own) and, with no view built yet, nothing else.

#include <cstdint>
#include <string>

#include "core/PlatformWindowHooks.h"
#include "core/SRECT.h"
#include "vm/memory/GCObject.h"

class CorePlayer;

// The window a player shows in, as its script object (Window) drives it. The defaults are those of
// a window that can do none of it: nothing changes and every question answers false or 0.
class PlatformWindow : public zvm::GCFinalizedObject {
public:
    // Edge bits of an interactive resize.
    static constexpr uint32_t kEdgeLeft = 16;
    static constexpr uint32_t kEdgeRight = 32;
    static constexpr uint32_t kEdgeTop = 64;
    static constexpr uint32_t kEdgeBottom = 128;

    ~PlatformWindow() override = default;

    // Whether the window passes button releases on to its stage; a window that is going away
    // clears it so a release that closed it reaches no content.
    bool releaseEnabled = true;

    virtual void StartResize(uint32_t /*edges*/) {}
    virtual void Close() {}
    virtual std::u16string GetTitle() { return {}; }
    virtual void SetTitle(const std::u16string& /*title*/) {}
    virtual bool CanStartPalette() { return false; }
    virtual void SetPaletteMode(bool /*on*/, uint32_t /*width*/, uint32_t /*height*/) {}
    virtual bool GetPaletteMode() { return false; }
    virtual void SetPaletteDimension(uint32_t /*width*/, uint32_t /*height*/) {}
    virtual void GetMinSize(double* width, double* height) { *width = *height = 0; }
    virtual void SetMinSize(double /*width*/, double /*height*/) {}
    virtual bool GetAlwaysInFront() { return false; }
    // False when the window refuses the value; Set applies one it accepted.
    virtual bool ValidateAlwaysInFront(bool /*on*/) { return true; }
    virtual void SetAlwaysInFront(bool /*on*/) {}
    // A point of the window's content in screen coordinates.
    virtual void GlobalToScreen(double* /*x*/, double* /*y*/) {}
    // Opens the document at the URL in the window's player.
    virtual void LoadURL(const std::string& /*url*/) {}
    // Display states: minimized and maximized as the window shows them, the state they last set
    // (0 normal, 1 minimized, 2 maximized, 4 docked left, 5 docked right).
    virtual bool IsMaximized() { return false; }
    virtual bool IsMinimized() { return false; }
    virtual void Minimize() {}
    virtual void Maximize() {}
    virtual void Restore() {}
    virtual int32_t GetDisplayState() { return 0; }
    // An interactive move; true when the window took it.
    virtual bool StartMove() { return false; }
    virtual void Activate() {}
    virtual bool IsActive() { return false; }
    virtual bool IsVisible() { return false; }
    virtual void SetVisible(bool /*show*/) {}
    // The frame on the screen in pixels, y downward; false (and an empty rect) without a window.
    virtual bool GetBounds(SRECT* out) {
        *out = SRECT{};
        return false;
    }
    virtual void SetBounds(SRECT /*rect*/) {}
    // The size of the screen the window is on (pixels); false where the window cannot tell.
    virtual bool GetScreenSize(SPOINT* /*size*/) { return false; }
    // The content area's size (pixels), the frame around it as the window manager keeps it.
    virtual void SetContentSize(int32_t /*width*/, int32_t /*height*/) {}
    virtual bool IsTransparent() { return false; }
    virtual void SetTransparent(bool /*on*/) {}
    // Whether the script object listens for moves.
    virtual void SetWantsMoveEvents(bool on) { m_wantsMoveEvents = on; }
    bool wantsMoveEvents() const { return m_wantsMoveEvents; }

    // The window's script object (a collected script object of the same heap), stored through the
    // collector's barrier; null until the script host binds one.
    void SetScriptWindow(void* scriptWindow);
    void* scriptWindow() const { return m_scriptWindow; }
    // The window entered (true) or left palette mode: the script object hears it.
    void PaletteModeChanged(bool paletted);
    // What the window asks of the script host (PlatformWindowHooks.h).
    static inline PlatformWindowHooks s_hooks;

private:
    void* m_scriptWindow = nullptr;
    bool m_wantsMoveEvents = false;
};

class PlatformFactory {
public:
    virtual ~PlatformFactory() = default;
    // The player's platform window, made with the two arguments as given; none here.
    virtual PlatformWindow* CreateWindow(CorePlayer* /*player*/, void* /*first*/, void* /*second*/) { return nullptr; }
};
