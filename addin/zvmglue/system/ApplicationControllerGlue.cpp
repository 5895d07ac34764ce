// ApplicationController: a remote participant's actions on the shared screen, from the movie to the
// screen capture's remote control (ScreenRemoteControl); Devices: the toplevel keeps the last one.
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/ScreenRemoteControl.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/system/MainMovieAccess.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kNoScreenShareError = 2501;

// The player's globals, else the process's (a player made without them).
CoreGlobals* GlobalsOf(PlayerZvmCore* host) {
    CorePlayer* player = host->player();
    CoreGlobals* globals = player != nullptr ? player->globals() : nullptr;
    return globals != nullptr ? globals : CoreGlobals::Instance();
}

// The sharing screen capture; TypeError 2501 while no screen is shared.
ScreenRemoteControl* RequireTarget(PlayerZvmCore* host) {
    CoreGlobals* globals = GlobalsOf(host);
    ScreenRemoteControl* target = globals != nullptr ? globals->screenRemoteControl.load() : nullptr;
    if (target == nullptr) host->toplevel()->throwTypeErrorId(kNoScreenShareError);
    return target;
}

void Pointer(ZvmCore* core, int32_t action, double x, double y) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    CheckMainMovieAccess(host, true);
    RequireTarget(host)->PointerAction(host->player(), action, x, y);
}

void Key(ZvmCore* core, int32_t action, int32_t code) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    CheckMainMovieAccess(host, true);
    RequireTarget(host)->KeyAction(action, code);
}

// Null text: error 2007 naming the parameter.
void CheckText(PlayerZvmCore* host, String* text, const char* name) {
    if (text == nullptr) host->toplevel()->CheckNullArgument(kNullAtom, name);
}

// Nothing past the checks raises a script error: the UTF-8 copies live only here.
void SendName(ScreenRemoteControl* target, String* name) {
    StringUtf8Buffer utf8(name);
    target->SetControllerName(std::string(utf8.c_str(), static_cast<size_t>(utf8.length())));
}

void SendImeText(ScreenRemoteControl* target, String* text) {
    StringUtf8Buffer utf8(text);
    target->InputMethodText(std::string(utf8.c_str(), static_cast<size_t>(utf8.length())));
}

}  // namespace

namespace zvmglue {

bool ApplicationController_getControlling(ZvmCore* core, ScriptObject*) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    CheckMainMovieAccess(host, true);
    CoreGlobals* globals = GlobalsOf(host);
    return globals != nullptr && globals->remoteControlling.load();
}

void ApplicationController_setControlling(ZvmCore* core, ScriptObject*, bool on) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    CheckMainMovieAccess(host, true);
    if (CoreGlobals* globals = GlobalsOf(host)) globals->remoteControlling.store(on);
}

void ApplicationController_mouseDown(ZvmCore* core, ScriptObject*, double x, double y) {
    Pointer(core, ScreenRemoteControl::kMouseDown, x, y);
}
void ApplicationController_mouseUp(ZvmCore* core, ScriptObject*, double x, double y) {
    Pointer(core, ScreenRemoteControl::kMouseUp, x, y);
}
void ApplicationController_mouseMove(ZvmCore* core, ScriptObject*, double x, double y) {
    Pointer(core, ScreenRemoteControl::kMouseMove, x, y);
}
void ApplicationController_rightMouseDown(ZvmCore* core, ScriptObject*, double x, double y) {
    Pointer(core, ScreenRemoteControl::kRightMouseDown, x, y);
}
void ApplicationController_rightMouseUp(ZvmCore* core, ScriptObject*, double x, double y) {
    Pointer(core, ScreenRemoteControl::kRightMouseUp, x, y);
}
void ApplicationController_centerMouseDown(ZvmCore* core, ScriptObject*, double x, double y) {
    Pointer(core, ScreenRemoteControl::kCenterMouseDown, x, y);
}
void ApplicationController_centerMouseUp(ZvmCore* core, ScriptObject*, double x, double y) {
    Pointer(core, ScreenRemoteControl::kCenterMouseUp, x, y);
}
void ApplicationController_keyDown(ZvmCore* core, ScriptObject*, int32_t code) {
    Key(core, ScreenRemoteControl::kKeyDown, code);
}
void ApplicationController_keyUp(ZvmCore* core, ScriptObject*, int32_t code) {
    Key(core, ScreenRemoteControl::kKeyUp, code);
}

// No security check: any domain may name the controller.
void ApplicationController_setControllerName(ZvmCore* core, ScriptObject*, String* name) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    CheckText(host, name, "controllerName");
    SendName(RequireTarget(host), name);
}

void ApplicationController_imeInput(ZvmCore* core, ScriptObject*, String* text) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    CheckMainMovieAccess(host, true);
    CheckText(host, text, "imeInput");
    SendImeText(RequireTarget(host), text);
}

// The input method's position and caret reports have no effect on the shared screen; they only
// need a share to be running.
void ApplicationController_imePosition(ZvmCore* core, ScriptObject*, double, double) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    CheckMainMovieAccess(host, true);
    RequireTarget(host);
}

void ApplicationController_imeCaretMessageFrequency(ZvmCore* core, ScriptObject*, double) {
    RequireTarget(PlayerCoreOf(core));
}

void Devices_record(ZvmCore* core, ScriptObject* self) {
    PlayerToplevelOf(PlayerCoreOf(core)->toplevel())->SetDevices(reinterpret_cast<ZvmObject*>(self));
}

}  // namespace zvmglue
