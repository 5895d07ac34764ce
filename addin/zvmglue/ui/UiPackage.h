#pragma once

#include "zvmglue/host/ScriptHostPackage.h"

// The game controllers' turn at the host: plugged and unplugged controllers and their controls' new values, once per
// frame.
extern const ScriptHostPackage kUiPackage;
