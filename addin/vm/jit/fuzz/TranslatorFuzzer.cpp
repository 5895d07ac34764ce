// Bodies of valid methods, mutated (the input of the verifier's body target, FuzzBodyFile.h):
// every body the verifier accepts is translated with the translator as its last writer, and a
// finished unit is read back whole. No crash, no read outside the code, the frame or its states.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vm/core/FatalVmError.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/testing/TestEngine.h"
#include "vm/core/testing/TestZvmCore.h"
#include "vm/exec/Verifier.h"
#include "vm/exec/VerifyEnvironment.h"
#include "vm/exec/testing/FuzzBodyFile.h"
#include "vm/exec/testing/VerifierHarness.h"
#include "vm/jit/LirTranslator.h"
#include "vm/lir/LirPrinter.h"

namespace {

ZvmCore* g_core = nullptr;

void throwPoolError(int32_t id) { g_core->throwErrorV(nullptr, id); }

[[gnu::noinline]] bool verifyInto(ZvmCore* core, Verifier* verifier, LirTranslator* translator) {
    return runInFrame(core, [&] { verifier->verify(translator); });
}

void translateFile(ZvmCore* core, const std::vector<uint8_t>& bytes) {
    HeldObjects held(core->gc());
    MethodInfo* method = loadScriptInitializer(core, held, bytes);
    if (method == nullptr) return;
    VerifyEnvironment env(core);
    auto translator = std::make_unique<LirTranslator>(method, method->getMethodSignature(), LirConfig::fromJitFlags(1));
    Verifier verifier(method, method->getMethodSignature(), &env);
    if (!verifyInto(core, &verifier, translator.get()) || translator->unit() == nullptr) return;
    // Every record of the unit is read back.
    std::string listing = LirPrinter::print(*translator->unit());
    if (listing.empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 4096) return 0;
    std::vector<uint8_t> bytes = fuzzBodyFile(data, size);
    TestEngine engine;
    TestZvmCore& core = *engine.core();
    TraitsTypeModel model(&core);
    g_core = &core;
    FatalVmErrorHandler previous = setFatalVmErrorHandler(&throwPoolError);
    translateFile(&core, bytes);
    setFatalVmErrorHandler(previous);
    g_core = nullptr;
    return 0;
}
