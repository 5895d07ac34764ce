#pragma once

#include "zvmglue/host/ScriptHostPackage.h"

// The media and network package's turns at the host: its shared objects, local connections and
// streams end with the host, while their script objects still live.
extern const ScriptHostPackage kMedianetPackage;
