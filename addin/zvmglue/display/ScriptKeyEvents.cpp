#include "zvmglue/display/ScriptKeyEvents.h"

#include <cstring>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlatformKeyEvent.h"
#include "core/sdoactions/NativeInputObjects.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "zvmglue/desktop/ClipboardGlue.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/display/StageEntryEvents.h"
#include "zvmglue/display/StageGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

// KeyboardEvent.keyLocation of a key on the numeric keypad; every other key is a standard one.
constexpr uint32_t kNumPadLocation = 3;

// The focused object while it is on the stage, else null.
DisplayObject* FocusTarget(PlayerZvmCore* host) {
    CorePlayer* player = host->player();
    DisplayList* display = player != nullptr ? player->GetDisplayList() : nullptr;
    SObject* focus = display != nullptr ? display->focusObject : nullptr;
    auto* object =
        focus != nullptr ? DisplayObject::FromObject(static_cast<ZvmObject*>(focus->GetScriptObject())) : nullptr;
    return object != nullptr && IsUnderStage(object) ? object : nullptr;
}

// The focused object, else the stage itself.
DisplayObject* KeyTarget(PlayerZvmCore* host) {
    DisplayObject* focus = FocusTarget(host);
    return focus != nullptr ? focus : host->GetStage();
}

// The keypad, else the left or right key of a pair, else a standard key.
uint32_t KeyLocation(const PlatformKeyEvent& event) {
    if (event.flags[PlatformKeyEvent::kKeypadFlag]) return kNumPadLocation;
    return event.value == 1 || event.value == 2 ? static_cast<uint32_t>(event.value) : 0;
}

bool DispatchKey(PlayerZvmCore* host, PlatformKeyEvent& event, bool down, bool* prevented) {
    DisplayObject* target = KeyTarget(host);
    if (target == nullptr) return false;
    const int32_t keyCode = event.GetScriptKeyCode();
    const int32_t charCode = event.flags[PlatformKeyEvent::kSpecialKeyFlag] ? SpecialKeyAscii(event.code) : event.code;
    bool handled = false;
    const bool wasPrevented =
        target->DispatchKeyboardEvent(host->internConstantString(down ? "keyDown" : "keyUp"), true, false,
                                      charCode > 0 ? static_cast<uint32_t>(charCode) : 0,
                                      keyCode > 0 ? static_cast<uint32_t>(keyCode) : 0, KeyLocation(event), &handled);
    if (prevented != nullptr) *prevented = wasPrevented;
    return handled;
}

// A key press's clipboard command or typed text on the focused object.
bool DispatchKeyPress(PlayerZvmCore* host, const char* type, const std::u16string* text, bool* heard) {
    DisplayObject* target = FocusTarget(host);
    if (target == nullptr) return false;
    String* name = host->internConstantString(type);
    // Script may read the clipboard for a while after each paste.
    if (std::strcmp(type, "paste") == 0) zvmglue::OpenClipboardReadWindow(host);
    DispatchChain chain(host->gc());
    *heard = target->WillTrigger(name, false, &chain);
    // Typed text carries the key that typed it.
    const std::optional<PlatformKeyEvent>& key = host->player()->lastKeyEvent;
    if (text != nullptr)
        target->DispatchTextEvent(name, true, true,
                                  host->newStringUTF16(text->data(), static_cast<int32_t>(text->size())),
                                  key ? &*key : nullptr);
    else
        target->DispatchSimpleEvent(name, true, true);
    return true;
}

// The player's hooks, naming the host that installed them: another host's hooks are left alone.
struct KeyHook {
    PlayerZvmCore* host;
    bool operator()(PlatformKeyEvent& event, bool down, bool* prevented) const {
        return DispatchKey(host, event, down, prevented);
    }
};
struct KeyPressHook {
    PlayerZvmCore* host;
    bool operator()(const char* type, const std::u16string* text, bool* heard) const {
        return DispatchKeyPress(host, type, text, heard);
    }
};

}  // namespace

namespace zvmglue {

void InstallScriptKeyEvents(PlayerZvmCore* host) {
    CorePlayer* player = host != nullptr ? host->player() : nullptr;
    if (player == nullptr || player->scriptKeyEvents) return;
    player->scriptKeyEvents = KeyHook{host};
    player->scriptKeyPressEvent = KeyPressHook{host};
}

void RemoveScriptKeyEvents(PlayerZvmCore* host) {
    CorePlayer* player = host != nullptr ? host->player() : nullptr;
    const KeyHook* hook = player != nullptr ? player->scriptKeyEvents.target<KeyHook>() : nullptr;
    if (hook != nullptr && hook->host == host) {
        player->scriptKeyEvents = nullptr;
        player->scriptKeyPressEvent = nullptr;
    }
}

}  // namespace zvmglue
