#include "zvmglue/events/EventsPackage.h"

#include "zvmglue/events/MouseGlue.h"
#include "zvmglue/events/ScriptFocusEvents.h"
#include "zvmglue/events/ScriptKeyEvents.h"
#include "zvmglue/events/ScriptMouseEvents.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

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

}  // namespace

const ScriptHostPackage kEventsPackage = {
    .attach = &AttachInput,
    // An animated custom cursor advances by the clock.
    .idle = [](PlayerZvmCore* host) { TickMouseCursor(host); },
    .leave = &DetachInput,
};
