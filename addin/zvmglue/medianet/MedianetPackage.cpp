#include "zvmglue/medianet/MedianetPackage.h"

#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/AVSourceGlue.h"
#include "zvmglue/medianet/LocalConnectionGlue.h"
#include "zvmglue/medianet/ScriptConnection.h"
#include "zvmglue/medianet/SendOnlyRequests.h"
#include "zvmglue/medianet/SharedObjectGlue.h"
#include "zvmglue/medianet/SocketGlue.h"
#include "zvmglue/medianet/URLStreamGlue.h"

MedianetHooks MedianetHooks::s_hooks;

namespace {

// Notices queued by the I/O threads become events here, on the script thread, and loads step
// without waiting for the network.
void DeliverNotices(PlayerZvmCore* host) {
    DeliverSocketNotices(host);
    if (MedianetHooks::s_hooks.deliverLoaderNotices != nullptr) MedianetHooks::s_hooks.deliverLoaderNotices(host);
    DeliverURLStreamNotices(host);
    DeliverStreamNotices(host);
    IdleLocalConnections(host);
    SharedObjectBinding::Idle(host);
    if (SendOnlyRequests* requests = SendOnlyRequestsIfAny(host)) requests->Step();
    // The media engine's reports to script's sources and streams, and their newest pictures.
    IdleAVSources(host);
}

void TeardownTransfers(PlayerZvmCore* host) {
    // Shared objects write what script changed while their script objects still live.
    SharedObjectBinding::Teardown(host);
    TeardownLocalConnections(host);
    if (MedianetHooks::s_hooks.teardownLoaderStreams != nullptr) MedianetHooks::s_hooks.teardownLoaderStreams(host);
    TeardownURLStreams(host);
    CloseStreamConnections(host);
}

}  // namespace

const ScriptHostPackage kMedianetPackage = {
    .idle = &DeliverNotices,
    // The old content's streams end, and with them its cameras and microphones: the new content
    // asks for its own.
    .contentReset = &CloseStreamConnections,
    .teardown = &TeardownTransfers,
};
