#pragma once

#include <string>

#include "core/ViewClient.h"

class ZV_ZVWindow;

// The View's client on this platform: the player's X11 window (or none, headless, where the
// client area is the size it is given), and the bitmap screen surface put on it.
class MacViewClient final : public ViewClient {
public:
    // window null: headless, with a client area of width x height.
    MacViewClient(View* view, ZV_ZVWindow* window, int32_t width = 0, int32_t height = 0);

    bool IsActive() override { return false; }
    // The window's input method on or off; its mode (the keyboard layout's where the method
    // reports none). No mode can be selected on this platform: every request is refused.
    void EnableIME(bool on) override;
    std::string GetIMEConversionMode() override;
    bool SetIMEConversionMode(const std::string&) override { return false; }
    // Legacy text input (older content types through key records alone) is kept here; off, the
    // View ends and abandons compositions itself.
    bool SetLegacyTextInput(bool on) override {
        m_legacyTextInput = on;
        return true;
    }
    bool IsLegacyTextInput() override { return m_legacyTextInput; }
    bool EndSystemComposition(bool) override { return false; }
    bool IsFullScreen() override { return m_fullScreen; }
    bool SetFullScreen(bool, bool) override { return false; }
    void InvalidateWithoutSurface(const SRECT&) override {}
    void GetClientRect(SRECT* out) override;
    void GetClientScreenRect(SRECT* out) override { GetClientRect(out); }
    void InvalidateRect(const SRECT&) override {}
    int32_t GetWindowScreenRect(SRECT* out) override;
    void GetWindowSize(SRECT* window, SRECT* client) override;
    int32_t UpdateMousePosition() override { return 0; }
    GPUCompositor* CreateScreenSurface(int32_t kind, int32_t renderMode, int32_t windowWidth, int32_t windowHeight,
                                       int32_t surfaceWidth, int32_t surfaceHeight) override;
    Canvas* CreateCanvas(int32_t, int32_t, int32_t, uint32_t) override { return nullptr; }

    // Headless: the client area's new size.
    void SetHeadlessSize(int32_t width, int32_t height);

private:
    ZV_ZVWindow* m_window;
    bool m_legacyTextInput = false;
    int32_t m_width;
    int32_t m_height;
};
