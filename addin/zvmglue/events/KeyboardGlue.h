#pragma once
// The key event's native fields and the keyboard's state queries. The queries go to the
// keyboard client the host installs on Keyboard's class object (a platform's own key map and
// keyboard facts); without one the player answers from the keys its View handed it.

#include <cstdint>

#include "zvmglue/events/EventDispatcherGlue.h"
#include "zvmglue/host/StaticsOnlyClass.h"

class PlatformKeyEvent;
class PlayerZvmCore;
class SecurityContext;

class KeyboardEventObject final : public EventObject {
public:
    KeyboardEventObject(VTable* vtable, ZvmObject* delegate) : EventObject(vtable, delegate) {}

    // Read and written directly by the accessors; no references, so the event's trace covers all.
    int32_t charCode = 0;
    uint8_t ctrlKey = 0;
    uint8_t altKey = 0;
    uint8_t shiftKey = 0;
    uint32_t keyCode = 0;
    uint32_t keyLocation = 0;
};

class KeyboardEventClass final : public ClassClosure {
public:
    explicit KeyboardEventClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// What the keyboard queries ask of the platform player and the view.
class KeyboardClient {
public:
    static constexpr int32_t kAlphanumeric = 0x1;
    static constexpr int32_t kKeypad = 0x2;
    virtual ~KeyboardClient() = default;
    // Whether a system key that maps to the script key code is down in the system key map.
    virtual bool IsScriptKeyDown(int32_t scriptKeyCode) = 0;
    // Bits of kAlphanumeric and kKeypad.
    virtual int32_t GetKeyboardType() = 0;
    virtual bool HasVirtualKeyboard() = 0;
    // The player's last key event, or null before any key.
    virtual PlatformKeyEvent* GetLastKeyEvent() = 0;
};

class KeyboardClass final : public StaticsOnlyClass {
public:
    static constexpr int32_t kCapsLockKeyCode = 20;
    static constexpr int32_t kNumLockKeyCode = 144;
    using StaticsOnlyClass::StaticsOnlyClass;
    static ClassClosure* create(VTable* cvtable);

    // Not owned; the host keeps it alive while the engine runs.
    static void SetClient(PlayerZvmCore* core, KeyboardClient* client);
    KeyboardClient* client() const { return m_client; }

private:
    KeyboardClient* m_client = nullptr;
};
