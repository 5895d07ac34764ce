// Any bytes as a byte stream of object encoding 0: values are read one after another (through the
// player toplevel's AMF0 reader, as a ByteArray, Socket or URLStream reads them) and each is
// written again. Each input gets an engine of its own, torn down after it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "platform/PlayerTrace.h"
#include "vm/core/builtins/ByteArrayData.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/fuzz/FuzzScriptHost.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

constexpr uint32_t kAmf0 = 0;
// More values than the smallest value's bytes allow in a corpus entry.
constexpr int kMaxValues = 4096;

void ReadAll(PlayerZvmCore* core, const uint8_t* data, size_t size) {
    Toplevel* top = core->toplevel();
    ByteArrayData in(core, top);
    ByteArrayData out(core, top);
    in.setObjectEncoding(kAmf0);
    out.setObjectEncoding(kAmf0);
    bool going = PlayerZvmCore::Guarded(
        core, [&] { in.write(data, static_cast<uint32_t>(size)); }, [](Exception*) {});
    in.setPosition(0);
    for (int i = 0; going && i < kMaxValues && in.available() > 0; ++i) {
        going = PlayerZvmCore::Guarded(
            core, [&] { out.writeObject(in.readObject()); }, [](Exception*) {});
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (SetPlayerTraceObserver([](const char*) {}), true);
    (void)quiet;
    RunOnFuzzScriptHost({}, [&](PlayerZvmCore* core) { ReadAll(core, data, size); });
    return 0;
}
