#pragma once
// Remote control of a shared display: the controlling party's pointer and key actions, mapped
// from fractions of the shared area onto the screen, checked, queued and posted by the
// "AppShareThread" through the platform's input injector with the controlling side's modifiers.
// The queue is bounded, so that a remote party cannot grow it at will: past the bound the newest
// action is dropped and traced.
//
// Threads: actions are queued on the main thread, which alone writes the button, modifier and
// drag-area state; the thread takes the queue lock only to unlink the head and posts outside it.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "desktop/DesktopTypes.h"
#include "desktopinput/InputInjector.h"
#include "platform/TSafeThread.h"

class MacRemoteControl {
public:
    enum EventType : int32_t {
        kLeftDown = 0,
        kLeftUp = 1,
        kMove = 2,
        kRightDown = 3,
        kRightUp = 4,
        kCenterDown = 5,
        kCenterUp = 6,
        kKeyDown = 7,
        kKeyUp = 8,
        kText = 9,
    };
    static constexpr size_t kMaxQueued = 256;
    // A remote text longer than this is cut: the queue is bounded in bytes too.
    static constexpr size_t kMaxTextBytes = 65536;
    static constexpr int32_t kKeyCodeLimit = 300;
    static constexpr int32_t kPostIntervalMs = 20;
    static constexpr int32_t kStopTimeoutMs = 3000;
    // Windows key codes of the modifiers and of the Q key.
    static constexpr int32_t kShiftKey = 16, kControlKey = 17, kAltKey = 18, kQKey = 81;

    explicit MacRemoteControl(std::unique_ptr<desktopinput::IInputInjector> injector);
    ~MacRemoteControl();
    MacRemoteControl(const MacRemoteControl&) = delete;
    MacRemoteControl& operator=(const MacRemoteControl&) = delete;

    // x and y are fractions of the shared area (global coordinates); `pointer` is where the
    // pointer was last sampled, for a drag that leaves the area. While the left button is held
    // on a shared window the area stays the one the press saw, unless `followArea` (a shared
    // display). `accepts`, when given, decides the presses and releases at a position (moves and
    // the release that ends a drag always go); a refused one is dropped.
    using PointerCheck = std::function<bool(const desktop::Point& at)>;
    void QueueMouseEvent(int32_t type, double x, double y, const desktop::Rect& area, desktop::Point pointer,
                         bool followArea = true, const PointerCheck& accepts = nullptr);
    void QueueKeyEvent(int32_t windowsKeyCode, int32_t type);
    // Text of an input method, typed as a whole by the injector; null does nothing.
    void QueueTextInput(const char* utf8);
    void SetAppShareName(const char* name);
    std::string appShareName() const;
    // Ends the thread; events still queued are dropped unposted.
    void Stop();

    size_t queued() const;
    uint64_t dropped() const;
    bool leftButtonDown() const { return m_left; }

private:
    struct Event {
        int32_t type = kMove;
        bool shift = false, control = false, alt = false;
        int32_t x = 0, y = 0;
        bool left = false, right = false, center = false;
        int32_t keyCode = 0;
        std::u16string text;
    };
    void Queue(const Event& event);
    void EnsureAppShareThread();
    static void ThreadEntry(void* self);
    void ThreadBody();
    void Post(const Event& event);
    // The X key of a Windows key code in the injector's layout; 0 for none.
    desktopinput::KeyCode KeyFor(int32_t windowsKeyCode);

    std::unique_ptr<desktopinput::IInputInjector> m_injector;
    bool m_left = false, m_right = false, m_center = false;
    bool m_shift = false, m_control = false, m_alt = false;
    desktop::Rect m_dragRect{-1, 0, 0, 0};
    bool m_haveDragRect = false;
    mutable std::mutex m_queueLock;
    std::condition_variable m_stopWake;
    std::deque<Event> m_queue;
    uint64_t m_dropped = 0;
    std::string m_appShareName;
    TSafeThread m_thread;
};
