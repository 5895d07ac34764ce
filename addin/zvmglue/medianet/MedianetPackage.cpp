#include "zvmglue/medianet/MedianetPackage.h"

#include "zvmglue/medianet/LoaderGlue.h"
#include "zvmglue/medianet/LocalConnectionGlue.h"
#include "zvmglue/medianet/SharedObjectGlue.h"
#include "zvmglue/medianet/URLStreamGlue.h"

namespace {

void TeardownTransfers(PlayerZvmCore* host) {
    // Shared objects write what script changed while their script objects still live.
    SharedObjectBinding::Teardown(host);
    TeardownLocalConnections(host);
    TeardownLoaderStreams(host);
    TeardownURLStreams(host);
}

}  // namespace

const ScriptHostPackage kMedianetPackage = {
    .teardown = &TeardownTransfers,
};
