#pragma once

#include "zvmglue/host/ScriptHostPackage.h"

// The media players' turns at the host: their newest pictures onto their views' planes, and the player's SDK events
// reach no listener of a host that goes.
extern const ScriptHostPackage kMediaSdkPackage;
