#pragma once

#include "zvmglue/host/ScriptHostPackage.h"

// The text package's part in the host: the views' text input reaches the host's script objects,
// the input-method clients are kept per host, and static text is made only by the timeline.
extern const ScriptHostPackage kTextPackage;
