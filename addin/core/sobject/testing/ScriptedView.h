#pragma once
// A view whose client rectangle and full-screen state the test sets, and which counts what the
// display list asked of it.
#include <cstdint>
#include <string>
#include <vector>

#include "core/View.h"

class ScriptedView : public View {
public:
    SRECT GetClientRect() override { return client; }
    SRECT GetScaledClientRect() override { return scaledClient; }
    bool IsFullScreen() override { return fullScreen; }
    SRECT GetScreenRect() override { return screen; }
    void UpdateScreen() override { ++screenUpdates; }
    void SyncAfterResize() override { ++syncs; }
    void UpdateBuffer() override { ++bufferUpdates; }
    void ScaleFactorChanged() override { ++scaleChanges; }
    void EnableTextInput(bool enabled) override { typing.push_back(enabled ? "input on" : "input off"); }
    void ShowTextInput(bool shown) override { typing.push_back(shown ? "shown" : "hidden"); }
    void SetSoftKeyboard(bool raised) override { typing.push_back(raised ? "keyboard up" : "keyboard down"); }
    void SetTextInputRect(const SRECT& bounds) override { inputRects.push_back(bounds); }

    SRECT client{0, 0, 0, 0};
    SRECT scaledClient{0, 0, 0, 0};
    SRECT screen{0, 0, 0, 0};
    bool fullScreen = false;
    int32_t screenUpdates = 0;
    int32_t syncs = 0;
    int32_t bufferUpdates = 0;
    int32_t scaleChanges = 0;
    // What the focus asked of the text input and the soft keyboard, in order.
    std::vector<std::string> typing;
    // The typing field's screen rectangles the view was given, in order.
    std::vector<SRECT> inputRects;
};
