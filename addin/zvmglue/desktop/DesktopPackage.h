#pragma once

#include "zvmglue/host/ScriptHostPackage.h"

// The clipboard's turns at the host: its by-reference values per host, the data it promised made before the content
// goes, and its read window and owners gone with the host.
extern const ScriptHostPackage kDesktopPackage;
