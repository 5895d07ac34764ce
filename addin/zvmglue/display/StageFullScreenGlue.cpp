// The Stage's full-screen members: the source rectangle, the screen's size and the permission go
// to the stage's profile; the interactive permission and the enabled flag are the player's.
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "zvmglue/display/StageGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/profiles/StageProfile.h"
#include "zvmglueNatives.h"

namespace zvmglue {

ScriptObject* Stage_getFullScreenSourceRect(ZvmCore*, ScriptObject* self) {
    StageObject* stage = reinterpret_cast<StageObject*>(self);
    stage->CheckRootAccess();
    return stage->Profile()->GetFullScreenSourceRect();
}

void Stage_setFullScreenSourceRect(ZvmCore*, ScriptObject* self, ScriptObject* value) {
    StageObject* stage = reinterpret_cast<StageObject*>(self);
    stage->CheckRootAccess();
    stage->Profile()->SetFullScreenSourceRect(value);
}

namespace {

bool AdministratorSays(const CorePlayer* player, bool (CoreGlobals::*setting)() const) {
    return player->globals() != nullptr && (player->globals()->*setting)();
}

}  // namespace

uint32_t Stage_getFullScreenWidth(ZvmCore*, ScriptObject* self) {
    StageObject* stage = reinterpret_cast<StageObject*>(self);
    stage->CheckRootAccess();
    return stage->Profile()->GetFullScreenWidth();
}

uint32_t Stage_getFullScreenHeight(ZvmCore*, ScriptObject* self) {
    StageObject* stage = reinterpret_cast<StageObject*>(self);
    stage->CheckRootAccess();
    return stage->Profile()->GetFullScreenHeight();
}

bool Stage_getAllowsFullScreen(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<StageObject*>(self)->Profile()->AllowsFullScreen();
}

bool Stage_getWmodeGPU(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<StageObject*>(self)->Profile()->IsGPUWindowMode();
}

bool Stage_getAllowsFullScreenInteractive(ZvmCore* core, ScriptObject*) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    if (player == nullptr || AdministratorSays(player, &CoreGlobals::IsFullScreenInteractiveDisabled)) return false;
    return player->GetAllowFullScreenInteractive() && !player->fullScreenInteractiveRefused;
}

bool Stage_getFullScreenEnabled(ZvmCore* core, ScriptObject*) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    return player != nullptr && player->fullScreenEnabled != 0;
}

void Stage_setFullScreenEnabled(ZvmCore* core, ScriptObject* self, bool on) {
    reinterpret_cast<StageObject*>(self)->CheckRootAccess();
    if (CorePlayer* player = PlayerCoreOf(core)->player()) player->fullScreenEnabled = on ? 1 : 0;
}

}  // namespace zvmglue
