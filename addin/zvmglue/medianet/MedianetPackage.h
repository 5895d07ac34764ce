#pragma once

#include "zvmglue/host/ScriptHostPackage.h"

// The media and network package's turns at the host: the I/O threads' notices delivered at each
// idle step; its shared objects, local connections, loads and stream connections end with the
// host, while their script objects still live. Its state in the host is what sendToURL sent
// (SendOnlyRequests).
extern const ScriptHostPackage kMedianetPackage;
