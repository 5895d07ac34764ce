#include "zvmglue/events/ScriptKeyEvents.h"

#include "core/CorePlayer.h"
#include "core/PlatformKeyEvent.h"
#include "core/sdoactions/NativeInputObjects.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/display/StageEntryEvents.h"
#include "zvmglue/display/StageGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

// KeyboardEvent.keyLocation of a key on the numeric keypad; every other key is a standard one.
constexpr uint32_t kNumPadLocation = 3;

// The focused object while it is on the stage, else the stage itself.
DisplayObject* KeyTarget(PlayerZvmCore* host) {
    CorePlayer* player = host->player();
    DisplayList* display = player != nullptr ? player->GetDisplayList() : nullptr;
    SObject* focus = display != nullptr ? display->focusObject : nullptr;
    auto* object =
        focus != nullptr ? DisplayObject::FromObject(static_cast<ZvmObject*>(focus->GetScriptObject())) : nullptr;
    if (object != nullptr && IsUnderStage(object)) return object;
    return host->GetStage();
}

bool DispatchKey(PlayerZvmCore* host, PlatformKeyEvent& event, bool down) {
    DisplayObject* target = KeyTarget(host);
    if (target == nullptr) return false;
    const int32_t keyCode = event.GetScriptKeyCode();
    const int32_t charCode = event.flags[PlatformKeyEvent::kSpecialKeyFlag] ? SpecialKeyAscii(event.code) : event.code;
    bool handled = false;
    target->DispatchKeyboardEvent(host->internConstantString(down ? "keyDown" : "keyUp"), true, false,
                                  charCode > 0 ? static_cast<uint32_t>(charCode) : 0,
                                  keyCode > 0 ? static_cast<uint32_t>(keyCode) : 0,
                                  event.flags[PlatformKeyEvent::kKeypadFlag] ? kNumPadLocation : 0, &handled);
    return handled;
}

// The player's hook, naming the host that installed it: another host's hook is left alone.
struct KeyHook {
    PlayerZvmCore* host;
    bool operator()(PlatformKeyEvent& event, bool down) const { return DispatchKey(host, event, down); }
};

}  // namespace

namespace zvmglue {

void InstallScriptKeyEvents(PlayerZvmCore* host) {
    CorePlayer* player = host != nullptr ? host->player() : nullptr;
    if (player == nullptr || player->scriptKeyEvents) return;
    player->scriptKeyEvents = KeyHook{host};
}

void RemoveScriptKeyEvents(PlayerZvmCore* host) {
    CorePlayer* player = host != nullptr ? host->player() : nullptr;
    const KeyHook* hook = player != nullptr ? player->scriptKeyEvents.target<KeyHook>() : nullptr;
    if (hook != nullptr && hook->host == host) player->scriptKeyEvents = nullptr;
}

}  // namespace zvmglue
