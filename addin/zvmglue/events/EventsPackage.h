#pragma once

#include "zvmglue/host/ScriptHostPackage.h"

// The events package's turns at the host: the player's mouse, key and focus input reaches
// script from the host's start until it starts to go, and the custom cursor animates at each
// idle step. Its state in the host is the script timers' interval manager (ScriptIntervals).
extern const ScriptHostPackage kEventsPackage;
