#pragma once

#include "zvmglue/host/ScriptHostPackage.h"

// The sound loads' and the output devices' turns at the host: their notices become events on the script thread, and the
// loads end with the content and with the host.
extern const ScriptHostPackage kSoundPackage;
