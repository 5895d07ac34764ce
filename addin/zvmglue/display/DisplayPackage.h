#pragma once

#include "zvmglue/host/ScriptHostPackage.h"

// The display package's part in the host: the player's mouse, key and focus input reaches the
// display objects from the host's start until it starts to go; each frame's timeline advance and
// frame events, the stage's idle work, the classes of its display objects that only the timeline
// makes, and the stage and toast notices that end with the host.
extern const ScriptHostPackage kDisplayPackage;
