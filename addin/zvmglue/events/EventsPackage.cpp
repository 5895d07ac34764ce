#include "zvmglue/events/EventsPackage.h"

#include "zvmglue/events/MouseGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"

const ScriptHostPackage kEventsPackage = {
    // An animated custom cursor advances by the clock.
    .idle = [](PlayerZvmCore* host) { TickMouseCursor(host); },
};
