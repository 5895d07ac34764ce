#pragma once
// The remote control of a shared screen: a remote participant's pointer and key actions, fed by
// the meeting movie (ApplicationController), injected into the local desktop by the screen
// capture that shares it. The capture registers itself in the core globals while it shares and
// removes itself before it goes; main thread only.

#include <cstdint>
#include <string>

class CorePlayer;

class ScreenRemoteControl {
public:
    // Pointer actions 0-6 and key actions 7 and 8.
    static constexpr int32_t kMouseDown = 0;
    static constexpr int32_t kMouseUp = 1;
    static constexpr int32_t kMouseMove = 2;
    static constexpr int32_t kRightMouseDown = 3;
    static constexpr int32_t kRightMouseUp = 4;
    static constexpr int32_t kCenterMouseDown = 5;
    static constexpr int32_t kCenterMouseUp = 6;
    static constexpr int32_t kKeyDown = 7;
    static constexpr int32_t kKeyUp = 8;

    virtual ~ScreenRemoteControl() = default;
    // (x, y) as the movie passed them.
    virtual void PointerAction(CorePlayer* player, int32_t action, double x, double y) = 0;
    // Codes of 300 and above are ignored; 16, 17 and 18 (shift, control, alternate) are kept as
    // modifier states instead of being injected.
    virtual void KeyAction(int32_t action, int32_t keyCode) = 0;
    // The controlling participant's name, shown while the control lasts.
    virtual void SetControllerName(std::string name) = 0;
    virtual void InputMethodText(const std::string& text) = 0;
};
