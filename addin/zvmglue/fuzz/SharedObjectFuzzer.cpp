// Any bytes as a script shared object's file: the section that loads is decoded into a data object
// (by the VM's AMF3 reader, or through the AMF0 converter) and encoded again. Each input gets an
// engine of its own, torn down after it, so the leak check sees everything given back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/sharedobject/SharedObjectStore.h"
#include "core/sharedobject/SolFile.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/fuzz/FuzzScriptHost.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/SharedObjectGlue.h"
#include "zvmglueNatives.h"

namespace {

void Decode(PlayerZvmCore* core, LocalSharedObject* stored) {
    ClassClosure* cls = core->GetPlayerClass(zvmglue::kSharedObjectClassId);
    PlayerZvmCore::Guarded(
        core,
        [&] {
            auto* object = static_cast<SharedObjectObject*>(SharedObjectClass::createInstanceProc(cls));
            object->SetPeer(stored);
            object->DecodeData();
            object->EncodeData();
            object->Detach();
        },
        [](Exception*) {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (SetPlayerTraceObserver([](const char*) {}), true);
    (void)quiet;
    SolImage image;
    if (SolFile::Read(data, size, "n", true, &image, nullptr) != SolFile::kLoaded) return 0;
    LocalSharedObject stored;
    stored.name = "n";
    stored.scriptVm = true;
    stored.objectEncoding = image.leadWord;
    stored.encodedSection = image.encodedSection;
    stored.data = image.properties;
    RunOnFuzzScriptHost({}, [&](PlayerZvmCore* core) { Decode(core, &stored); });
    return 0;
}
