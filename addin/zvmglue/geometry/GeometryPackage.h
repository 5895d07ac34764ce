#pragma once

#include "zvmglue/host/ScriptHostPackage.h"

// The shader jobs' turns at the host: finished jobs reach their targets on the script thread, and the jobs' workers
// stop before their programs and buffers go.
extern const ScriptHostPackage kGeometryPackage;
