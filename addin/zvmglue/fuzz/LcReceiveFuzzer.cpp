// Any bytes as a local-connection message taken from the block for a script connection: the
// header read, the sender checked, the arguments decoded (AMF3, or AMF0 last first) and the
// client's method called. The first byte's bit 0 gives the connection a wildcard grant, so that
// senders of any domain reach the decoding. Each input gets an engine of its own.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/fuzz/FuzzScriptHost.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/LocalConnectionGlue.h"
#include "zvmglueNatives.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (SetPlayerTraceObserver([](const char*) {}), true);
    (void)quiet;
    if (size == 0) return 0;
    RunOnFuzzScriptHost({.contentUrl = "http://www.example.com/m.dwz"}, [&](PlayerZvmCore* core) {
        ClassClosure* cls = core->GetPlayerClass(zvmglue::kLocalConnectionClassId);
        auto* connection = static_cast<LocalConnectionObject*>(LocalConnectionClass::createInstanceProc(cls));
        if ((data[0] & 1) != 0) {
            LcAllowEntry everyone;
            everyone.isWildcard = true;
            connection->AddGrant(everyone);
        }
        ReceiveLocalConnectionMessage(connection, data + 1, size - 1);
    });
    return 0;
}
