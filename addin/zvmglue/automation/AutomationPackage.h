#pragma once

#include "zvmglue/host/ScriptHostPackage.h"

// The stage captures' turn at the host: their frame listeners go while their script objects still live.
extern const ScriptHostPackage kAutomationPackage;
