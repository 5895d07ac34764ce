// Any bytes as a script ShaderData's bytecode: what the reader accepts declares its properties,
// every declared input gets a 4 x 4 four-channel ByteArray, and the shader runs as a job waited
// for into a ByteArray and, at the idle step, into a Vector of Number. Each input gets an engine of
// its own, torn down after it (with the job manager's workers).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/hbc/ByteArrayShaderReader.h"
#include "platform/PlayerTrace.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/fuzz/FuzzScriptHost.h"
#include "zvmglue/geometry/ShaderGlue.h"
#include "zvmglue/geometry/ShaderJobGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

ZvmObject* Construct(ClassClosure* cls) {
    Atom argv[1] = {cls->toAtom()};
    return static_cast<ZvmObject*>(atomPtr(cls->construct(0, argv)));
}

void Run(PlayerZvmCore* core, const uint8_t* data, size_t size) {
    Toplevel* top = core->toplevel();
    PlayerZvmCore::Guarded(
        core,
        [&] {
            auto* code = static_cast<ByteArrayObject*>(Construct(top->getBuiltinClass(Toplevel::kByteArrayClassIndex)));
            if (size > 0) code->data().write(data, static_cast<uint32_t>(size));
            auto* shaderData = static_cast<ShaderDataObject*>(
                ShaderDataClass::createInstanceProc(core->GetPlayerClass(zvmglue::kShaderDataClassId)));
            shaderData->SetByteCode(code);
            for (const ShaderInputDecl& input : shaderData->reader()->Declarations().inputs) {
                Atom value = shaderData->getAtomProperty(
                    core->internStringUTF8(input.name.data(), static_cast<int32_t>(input.name.size()))->toAtom());
                if (atomKind(value) != kObjectType || atomIsNull(value)) continue;
                auto* bytes =
                    static_cast<ByteArrayObject*>(Construct(top->getBuiltinClass(Toplevel::kByteArrayClassIndex)));
                bytes->data().setLength(4 * 4 * 4 * 4, false);
                auto* in = static_cast<ShaderInputObject*>(static_cast<ZvmObject*>(atomPtr(value)));
                in->setInput(bytes);
                in->width = 4;
                in->height = 4;
            }
            auto* shader = static_cast<ShaderObject*>(Construct(core->GetPlayerClass(zvmglue::kShaderClassId)));
            shader->setData(shaderData);
            ClassClosure* jobClass = core->GetPlayerClass(zvmglue::kShaderJobClassId);
            auto* waited = static_cast<ShaderJobObject*>(Construct(jobClass));
            ZvmObject* target = Construct(top->getBuiltinClass(Toplevel::kByteArrayClassIndex));
            waited->Start(shader, target->toAtom(), 5, 3, true);
            auto* later = static_cast<ShaderJobObject*>(Construct(jobClass));
            ZvmObject* numbers = Construct(top->getBuiltinClass(Toplevel::kVectorDoubleClassIndex));
            later->Start(shader, numbers->toAtom(), 3, 5, false);
        },
        [](Exception*) {});
    // The idle step delivers the second job once both workers are done with it, or the host's
    // teardown stops it.
    core->OnIdle();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (SetPlayerTraceObserver([](const char*) {}), SetShaderJobWorkersForTesting(2), true);
    (void)quiet;
    if (size > 65536) return 0;
    RunOnFuzzScriptHost({.dwzVersion = 13}, [&](PlayerZvmCore* core) { Run(core, data, size); });
    return 0;
}
