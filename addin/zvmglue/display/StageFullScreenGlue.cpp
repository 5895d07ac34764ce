// Stage.fullScreenSourceRect over the player's full-screen rectangle, and what the player allows
// of full screen and the screen's size.
#include <cfenv>
#include <cmath>

#include "core/CoreGlobals.h"
#include "core/CorePlayer.h"
#include "core/SRECT.h"
#include "core/sdoactions/StageScreenSize.h"
#include "core/sobject/DisplayList.h"
#include "platform/PlayerTrace.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"
#include "zvmglue/display/StageGlue.h"
#include "zvmglue/geometry/RectangleGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace zvmglue {

ScriptObject* Stage_getFullScreenSourceRect(ZvmCore* core, ScriptObject* self) {
    reinterpret_cast<StageObject*>(self)->CheckRootAccess();
    CorePlayer* player = PlayerCoreOf(core)->player();
    if (player == nullptr || SRECT::IsEmpty(player->fullScreenRect)) return nullptr;
    const SRECT& r = player->fullScreenRect;
    ClassClosure* cls = PlayerCoreOf(core)->GetPlayerClass(kRectangleClassId);
    // Differences in 64 bits: the edges are whole pixels of any size.
    Atom argv[5] = {cls->toAtom(), core->doubleToAtom(r.xmin), core->doubleToAtom(r.ymin),
                    core->doubleToAtom(static_cast<double>(int64_t{r.xmax} - r.xmin)),
                    core->doubleToAtom(static_cast<double>(int64_t{r.ymax} - r.ymin))};
    return reinterpret_cast<ScriptObject*>(atomPtr(cls->construct(4, argv)));
}

void Stage_setFullScreenSourceRect(ZvmCore* core, ScriptObject* self, ScriptObject* value) {
    reinterpret_cast<StageObject*>(self)->CheckRootAccess();
    CorePlayer* player = PlayerCoreOf(core)->player();
    if (player == nullptr) return;
    SRECT rect;  // unset
    if (value != nullptr) {
        IntRect edges =
            RectangleToIntRect(reinterpret_cast<ZvmObject*>(self)->toplevel(), reinterpret_cast<ZvmObject*>(value));
        // An inverted rectangle unsets it as null does.
        if (edges.xmax >= edges.xmin && edges.ymax >= edges.ymin)
            rect = SRECT{edges.xmin, edges.xmax, edges.ymin, edges.ymax};
    }
    if (player->IsViewFullScreen()) PlayerTrace("Setting fullscreen rect while in fullscreen\n");
    player->SetFullScreenRect(rect);
}

namespace {

bool AdministratorSays(const CorePlayer* player, bool (CoreGlobals::*setting)() const) {
    return player->globals() != nullptr && (player->globals()->*setting)();
}

}  // namespace

bool FullScreenForbiddenByAdministrator(const CorePlayer* player) {
    return AdministratorSays(player, &CoreGlobals::IsFullScreenDisabled);
}

uint32_t Stage_getFullScreenWidth(ZvmCore* core, ScriptObject* self) {
    reinterpret_cast<StageObject*>(self)->CheckRootAccess();
    return StageScreenSize(PlayerCoreOf(core)->player(), false);
}

uint32_t Stage_getFullScreenHeight(ZvmCore* core, ScriptObject* self) {
    reinterpret_cast<StageObject*>(self)->CheckRootAccess();
    return StageScreenSize(PlayerCoreOf(core)->player(), true);
}

bool Stage_getAllowsFullScreen(ZvmCore* core, ScriptObject*) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    return player != nullptr && player->FullScreenPermitted() && !FullScreenForbiddenByAdministrator(player);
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
