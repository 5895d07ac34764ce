#pragma once
// Where a Context3D made by script takes its core context from, until a Stage3D hands one over:
// the installed source (given the profile code, -1 for the back-end's best, answering a new
// uninitialised context or null), else a null context. Installed by the program before scripts run.

#include <cstdint>

class Context3D;

using Context3DSource = Context3D* (*)(int32_t profile);
void SetContext3DSource(Context3DSource source);
