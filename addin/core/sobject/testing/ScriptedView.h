#pragma once
// A view client whose client rectangle and full-screen state the test sets, and which counts what
// the display list asked of it; ScriptedViewOf makes the View that owns it.
#include <cstdint>
#include <string>
#include <vector>

#include "core/PlayerHost/View.h"
#include "core/PlayerHost/ViewClient.h"

class ScriptedView : public ViewClient {
public:
    using ViewClient::ViewClient;

    bool IsActive() override { return active; }
    void EnableIME(bool on) override { m_imeEnabled = on; }
    std::string GetIMEConversionMode() override { return "UNKNOWN"; }
    bool SetIMEConversionMode(const std::string& /*mode*/) override { return false; }
    bool EndSystemComposition(bool /*commit*/) override { return false; }
    bool IsFullScreen() override { return fullScreen; }
    bool SetFullScreen(bool on, bool /*interactive*/) override {
        fullScreen = on;
        return true;
    }
    void InvalidateWithoutSurface(const SRECT& /*area*/) override {}
    void GetClientRect(SRECT* out) override { *out = client; }
    void GetClientRectInPoints(SRECT* out) override { *out = scaledClient; }
    void GetClientScreenRect(SRECT* out) override {
        ++bufferUpdates;
        *out = client;
    }
    void InvalidateRect(const SRECT& /*rect*/) override {}
    int32_t GetWindowScreenRect(SRECT* out) override {
        *out = client;
        return 1;
    }
    void GetWindowSize(SRECT* window, SRECT* clientArea) override { *window = *clientArea = client; }
    int32_t UpdateMousePosition() override { return 0; }
    GPUCompositor* CreateDisplayContext(int32_t, int32_t, const DisplaySize&, const DisplaySize&) override {
        return nullptr;
    }
    Canvas* CreateCanvas(int32_t, int32_t, int32_t, uint32_t) override { return nullptr; }
    // The test counts redraws instead of drawing.
    bool DefersScreenUpdate() override { return true; }
    void UpdateScreen() override { ++screenUpdates; }

    SRECT GetScreenRect() override { return screen; }
    void SyncAfterResize() override { ++syncs; }
    void EnableTextInput(bool enabled) override { typing.push_back(enabled ? "input on" : "input off"); }
    void ShowTextInput(bool shown) override { typing.push_back(shown ? "shown" : "hidden"); }
    void SetSoftKeyboard(bool raised) override { typing.push_back(raised ? "keyboard up" : "keyboard down"); }
    void SetTextInputRect(const SRECT& bounds) override { inputRects.push_back(bounds); }
    bool SupportsSoftKeyboard() override { return softKeyboard; }
    bool RequestSoftKeyboard(bool show, SObject* /*object*/) override {
        typing.push_back(show ? "keyboard asked" : "keyboard dismissed");
        return softKeyboard;
    }
    void HideSoftKeyboard() override { typing.push_back("keyboard hidden"); }

    SRECT client{0, 0, 0, 0};
    SRECT scaledClient{0, 0, 0, 0};
    SRECT screen{0, 0, 0, 0};
    bool fullScreen = false;
    bool active = true;
    // Whether the view has a soft keyboard to offer.
    bool softKeyboard = false;
    int32_t screenUpdates = 0;
    int32_t syncs = 0;
    // How often the View asked for the client area to size its buffer.
    int32_t bufferUpdates = 0;
    // What the focus asked of the text input and the soft keyboard, in order.
    std::vector<std::string> typing;
    // The typing field's screen rectangles the view was given, in order.
    std::vector<SRECT> inputRects;
};

// A View (of no player until one is given) with a scripted client of type Client, which the View
// owns; the test hands &view to the player.
template <class Client = ScriptedView>
class ScriptedViewOf {
public:
    explicit ScriptedViewOf(CorePlayer* player = nullptr, DisplayList* display = nullptr)
        : view(player, display), client(*new Client(&view)) {
        view.SetClient(&client);
    }
    ScriptedViewOf(const ScriptedViewOf&) = delete;
    ScriptedViewOf& operator=(const ScriptedViewOf&) = delete;

    View view;
    Client& client;
};
