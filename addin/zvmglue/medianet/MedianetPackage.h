#pragma once

#include "zvmglue/host/ScriptHostPackage.h"

// The media and network package's turns at the host: the I/O threads' notices delivered at each
// idle step; its shared objects, local connections, loads and stream connections end with the
// host, while their script objects still live. Its state in the host is what sendToURL sent
// (SendOnlyRequests).
extern const ScriptHostPackage kMedianetPackage;

class PlayerZvmCore;

// The loads' places in those turns (MedianetHooks::s_hooks): the Loader is a display object, of
// the display package above, which fills both once for the process (InstallLoaderTurns, run by
// InstallScriptHostHooks).
struct MedianetHooks {
    // Steps the host's loads and runs their events, without waiting.
    void (*deliverLoaderNotices)(PlayerZvmCore* host) = nullptr;
    // The host's loads end without events.
    void (*teardownLoaderStreams)(PlayerZvmCore* host) = nullptr;

    static MedianetHooks s_hooks;
};
