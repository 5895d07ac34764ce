#pragma once
// Where a Context3D made by script takes its core context from, until a Stage3D hands one over:
// the installed source (given the profile code, -1 for the back-end's best, answering a new
// uninitialised context or null), else a null context. Installed by the program before scripts run.

#include <cstdint>

class Context3D;

using Context3DSource = Context3D* (*)(int32_t profile);
void SetContext3DSource(Context3DSource source);

class View;
// The player's hardware context for a Stage3D layer: the view, the render-mode and profile codes
// (-1: the back-end's best) and the layer's index; null when none can be made, and then tryLater set
// when the request is to be tried again at a later idle step. The context is not initialised.
// Installed by the program; without one every request ends with the "error" event.
using Stage3DContextFactory = Context3D* (*)(View* view, int32_t renderMode, int32_t profile, int32_t index,
                                             bool* tryLater);
void SetStage3DContextFactory(Stage3DContextFactory factory);

// The software fallback of a Stage3D request that got no hardware context: the reason code (why
// not hardware: 1 explicit, 2 user disabled, else the player's) and the profile code (-1: none
// single) -> a new uninitialised context or null. Installed by the program; without one such a
// request ends with the "error" event.
using Stage3DSoftwareFactory = Context3D* (*)(int32_t reason, int32_t profile);
void SetStage3DSoftwareFactory(Stage3DSoftwareFactory factory);
