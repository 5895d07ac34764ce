#pragma once

#include "zvmglue/host/ScriptHostPackage.h"

// The display package's part in the host: the classes of its display objects that only the
// timeline makes, and the toast notices that end with the host.
extern const ScriptHostPackage kDisplayPackage;
