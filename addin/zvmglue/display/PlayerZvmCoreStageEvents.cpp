// The stage's own events from the player and its view: full-screen changes, the pointer leaving
// the stage and a settled audio device change.
#include <cstdint>

#include "core/CorePlayer/CorePlayer.h"
#include "vm/core/Exception.h"
#include "vm/memory/PlayerTelemetry.h"
#include "zvmglue/display/StageGlue.h"
#include "zvmglue/events/EventDispatcherGlue.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

// A full-screen event of the type with its two flags, to the stage when it listens.
void DispatchFullScreenEvent(PlayerZvmCore* host, StageObject* stage, const char* type, bool fullScreen,
                             bool interactive, const char* span) {
    if (stage == nullptr || !EventDispatcherObject::CanDispatchEvents(host)) return;
    String* name = host->internConstantString(type);
    if (!stage->HasListeners(name, false)) return;
    zvm::PlayerTelemetry* telemetry = host->player() != nullptr ? host->player()->telemetry : nullptr;
    const bool spans = telemetry != nullptr && telemetry->active;
    const uint64_t start = spans ? telemetry->GetTime() : 0;
    Atom args[5] = {name->toAtom(), kFalseAtom, kFalseAtom, fullScreen ? kTrueAtom : kFalseAtom,
                    interactive ? kTrueAtom : kFalseAtom};
    PlayerZvmCore::Guarded(
        host, [&] { DispatchScriptEvent(host, stage, zvmglue::kFullScreenEventClassId, 5, args); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
    if (spans) telemetry->WriteSpan(span, start, false);
}

}  // namespace

void PlayerZvmCore::DispatchFullScreen(bool fullScreen, bool interactive) {
    DispatchFullScreenEvent(this, m_stage, "fullScreen", fullScreen, interactive, ".player.fullscreen");
}

void PlayerZvmCore::DispatchFullScreenInteractiveAccepted() {
    DispatchFullScreenEvent(this, m_stage, "fullScreenInteractiveAccepted", true, true,
                            ".player.fullScreenInteractiveAccepted");
}

void PlayerZvmCore::DispatchMouseLeave() {
    // The objects under the pointer hear it go first.
    if (m_player != nullptr && m_stageDisplay != nullptr)
        m_player->RouteMouseEvent(m_stageDisplay, CorePlayer::kMouseGone, -1, -1, 0, nullptr);
    DispatchStageEvent(internConstantString("mouseLeave"));
}
