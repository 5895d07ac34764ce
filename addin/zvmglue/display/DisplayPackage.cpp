#include "zvmglue/display/DisplayPackage.h"

#include "zvmglue/display/MorphShapeGlue.h"
#include "zvmglue/display/ScriptFocusEvents.h"
#include "zvmglue/display/ScriptKeyEvents.h"
#include "zvmglue/display/ScriptMouseEvents.h"
#include "zvmglue/display/StageGlue.h"
#include "zvmglue/display/ToastWindowGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/LoaderGlue.h"
#include "zvmglueNatives.h"

namespace {

constexpr PlayerMadeClass kPlayerMadeClasses[] = {
    {zvmglue::kMorphShapeClassId, &MorphShapeClass::createInstanceProc},
};

void AttachInput(PlayerZvmCore* host) {
    zvmglue::InstallScriptMouseEvents(host->player());
    zvmglue::InstallScriptKeyEvents(host);
    zvmglue::InstallScriptFocusEvents(host);
}

// Input stops first: an event that came while the host goes would reach script being torn down.
void DetachInput(PlayerZvmCore* host) {
    zvmglue::RemoveScriptMouseEvents(host->player());
    zvmglue::RemoveScriptKeyEvents(host);
    zvmglue::RemoveScriptFocusEvents(host);
}

void AdvanceTimelines(PlayerZvmCore* host) {
    AdvanceLoadedMovies(host);
    // What the timelines' advance removed hears it before the frame's events.
    host->DispatchTimelineRemovals();
    host->BroadcastEnterFrame();
    host->ExecutePendingActions();
}

void IdleStage(PlayerZvmCore* host) {
    if (StageObject* stage = host->GetStage()) {
        // The stage-video availability a listener asked for.
        stage->FlushStageVideoAvailability();
        // Stage3D context requests are carried out here, in layer order.
        stage->ProcessStage3DRequests();
    }
    // Clicks on the player's toast notices.
    zvmglue::IdleToasts(host);
}

// The player's toast notices go while their script objects still live; then the stage's objects
// let go of the display list, which outlives the host.
void TeardownStage(PlayerZvmCore* host) {
    zvmglue::TeardownToasts(host);
    host->DetachStage();
}

}  // namespace

const ScriptHostPackage kDisplayPackage = {
    .attach = &AttachInput,
    .frameAdvanced = &AdvanceTimelines,
    .idle = &IdleStage,
    .leave = &DetachInput,
    .teardown = &TeardownStage,
    .playerMadeClasses = kPlayerMadeClasses,
};
