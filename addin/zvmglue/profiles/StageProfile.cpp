// The player's stage profile over its view and player, and the platform's without them.
#include "zvmglue/profiles/StageProfile.h"

#include <cstdint>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/PlayerHost/View.h"
#include "core/SRECT.h"
#include "core/sdoactions/StageScreenSize.h"
#include "core/sobject/DisplayList.h"
#include "platform/PlayerTrace.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/events/EventDispatcherGlue.h"
#include "zvmglue/geometry/RectangleGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

const EnumEntry kDisplayStates[] = {
    {"fullScreen", StageProfile::kFullScreen},
    {"fullScreenInteractive", StageProfile::kFullScreenInteractive},
    {"normal", StageProfile::kNormal},
    {nullptr, 0},
};

// Whether the administrator's settings forbid full screen.
bool FullScreenForbiddenByAdministrator(const CorePlayer* player) {
    return player->globals() != nullptr && player->globals()->IsFullScreenDisabled();
}

void AssertFailed(int32_t line) { PlayerTrace("Assert failed: profiles/StageProfile.cpp(%d)\n", line); }

}  // namespace

StageProfile::StageProfile(DisplayList* displayList, PlayerToplevel* toplevel)
    : m_displayList(displayList), m_toplevel(toplevel) {
    if (displayList == nullptr || toplevel == nullptr) AssertFailed(__LINE__);
}

StageProfile::StageProfile(EventDispatcherObject* owner) : m_owner(owner) {}

DisplayList* StageProfile::displayList() const {
    return m_owner != nullptr ? m_owner->GetDisplayList() : m_displayList;
}

PlayerToplevel* StageProfile::toplevel() const {
    return m_owner != nullptr ? PlayerToplevelOf(m_owner->toplevel()) : m_toplevel;
}

CorePlayer* StageProfile::player() const {
    DisplayList* display = displayList();
    return display != nullptr ? display->GetCorePlayer() : nullptr;
}

View* StageProfile::view() const {
    CorePlayer* owner = player();
    return owner != nullptr ? owner->GetView() : nullptr;
}

String* StageProfile::GetDisplayState() {
    CorePlayer* owner = player();
    View* shown = view();
    int32_t state = kNormal;
    if (owner != nullptr && owner->IsViewFullScreen())
        state = shown != nullptr && shown->IsFullScreenInteractive() ? kFullScreenInteractive : kFullScreen;
    return toplevel()->EnumToString(kDisplayStates, state);
}

bool StageProfile::SetDisplayState(String* value) {
    PlayerToplevel* top = toplevel();
    top->CheckNullArgument(value != nullptr ? value->toAtom() : kNullAtom, "displayState");
    int32_t state = top->StringToEnum(kDisplayStates, value);
    CorePlayer* owner = player();
    if (owner == nullptr) {
        AssertFailed(__LINE__);
        return false;
    }
    // Not while something modal (the settings dialog) is up.
    if (state != kNormal && owner->settingsDialogOpen)
        top->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kFullScreenBlockedError);
    const bool enter = state != kNormal;
    const bool fullScreen = owner->IsViewFullScreen();
    // A change of whether the view is in full screen waits for the one under way.
    View* shown = view();
    if (shown != nullptr && shown->IsFullScreenChanging() && enter != fullScreen)
        top->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kFullScreenRefusedError);
    // Interactive full screen is asked for as plain full screen.
    if (state == kFullScreenInteractive) state = kFullScreen;
    if (state == kFullScreen) {
        // Whether full screen is permitted is asked for the calling content, which must exist.
        const PlayerZvmCore* host = top->playerCore();
        if (host->RunningCodeSecurityContext() == nullptr && host->contentSecurityContext() == nullptr)
            top->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, PlayerToplevel::kNoRunningCodeError);
        if (!owner->FullScreenPermitted() || FullScreenForbiddenByAdministrator(owner))
            top->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kFullScreenRefusedError);
    }
    // Already where it was asked to be: nothing for the view to do.
    return enter == fullScreen || owner->SetViewFullScreen(enter);
}

ScriptObject* StageProfile::GetFullScreenSourceRect() {
    CorePlayer* owner = player();
    if (owner == nullptr || SRECT::IsEmpty(owner->fullScreenRect)) return nullptr;
    const SRECT& r = owner->fullScreenRect;
    return toplevel()->playerCore()->toplevel()->CreateRectangleFromBounds(r.xmin, r.ymin, r.xmax, r.ymax);
}

void StageProfile::SetFullScreenSourceRect(ScriptObject* rectangle) {
    CorePlayer* owner = player();
    if (owner == nullptr) return;
    SRECT rect;  // unset
    if (rectangle != nullptr) {
        IntRect edges = RectangleToIntRect(toplevel(), reinterpret_cast<ZvmObject*>(rectangle));
        // An inverted rectangle unsets it as null does.
        if (edges.xmax >= edges.xmin && edges.ymax >= edges.ymin)
            rect = SRECT{edges.xmin, edges.xmax, edges.ymin, edges.ymax};
    }
    if (owner->IsViewFullScreen()) PlayerTrace("Setting fullscreen rect while in fullscreen\n");
    owner->SetFullScreenRect(rect);
}

uint32_t StageProfile::GetFullScreenHeight() { return StageScreenSize(player(), true); }

uint32_t StageProfile::GetFullScreenWidth() { return StageScreenSize(player(), false); }

bool StageProfile::ShowsStageVideo() { return true; }

bool StageProfile::IsGPUWindowMode() {
    View* shown = view();
    return shown != nullptr && shown->GetRenderMode() == kRenderModeGpu;
}

bool StageProfile::AllowsFullScreen() {
    CorePlayer* owner = player();
    return owner != nullptr && owner->FullScreenPermitted() && !FullScreenForbiddenByAdministrator(owner);
}
