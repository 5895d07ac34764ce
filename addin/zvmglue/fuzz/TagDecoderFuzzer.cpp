// Any bytes as the text script hands a tag decoder's process: the first byte picks the decoder's
// type, the rest is the tag (read as UTF-8, bad sequences included). A decoder's failure comes
// back as a script error, never a crash. Each input gets an engine of its own.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "mediasdk/adsignal/SignallingFactoryTable.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/fuzz/FuzzScriptHost.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglueNatives.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready =
        (SetPlayerTraceObserver([](const char*) {}), mediasdk::installSignallingFactories(), true);
    (void)ready;
    if (size == 0) return 0;
    RunOnFuzzScriptHost({.contentUrl = "http://www.example.com/m.dwz"}, [&](PlayerZvmCore* core) {
        PlayerZvmCore::Guarded(
            core,
            [&] {
                auto* decoder =
                    zvmglue::ksdk::asScript(zvmglue::ksdk::newGlueInstance(core, zvmglue::kTagDecoderClassId));
                zvmglue::TagDecoder_ctor(core, decoder, data[0] % 3);
                String* tag =
                    core->newStringUTF8(reinterpret_cast<const char*>(data + 1), static_cast<int32_t>(size - 1));
                zvmglue::TagDecoder_process(core, decoder, tag);
            },
            [](Exception*) {});
    });
    return 0;
}
