#pragma once

#include "zvmglue/host/ScriptHostPackage.h"

// The workers package's part in the host: the host's group of workers, which it keeps as the
// package's state, ends first as the host goes (the first world's group waits for every worker).
extern const ScriptHostPackage kWorkersPackage;
