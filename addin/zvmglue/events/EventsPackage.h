#pragma once

#include "zvmglue/host/ScriptHostPackage.h"

// The events package's turns at the host: the custom cursor animates at each idle step. Its state
// in the host is the script timers' interval manager (ScriptIntervals).
extern const ScriptHostPackage kEventsPackage;
