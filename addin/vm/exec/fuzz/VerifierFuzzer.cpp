// Bodies of valid methods, mutated: the verifier must accept a body or refuse it with an error,
// never read outside the code or its states. An accepted body then runs in the interpreter, over
// a toplevel, with a budget of backward branches (an interrupt ends the run when it is spent) and
// a stack limit; the interpreter's index checks stop the process on anything the verifier let
// through that breaks the frame. The input is four header bytes (max stack, local
// count, max scope depth, flags), three handler bytes when flag 0x04 asks for a handler, then
// the code (FuzzBodyFile.h).
#include <cstdint>
#include <vector>

#include "vm/core/AbcBuffer.h"
#include "vm/core/AbcDecoder.h"
#include "vm/core/AbcPool.h"
#include "vm/core/Domain.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/DomainManager.h"
#include "vm/core/FatalVmError.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Toplevel.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/testing/TestAbcLibrary.h"
#include "vm/core/testing/TestEngine.h"
#include "vm/core/testing/TestToplevel.h"
#include "vm/core/testing/TestZvmCore.h"
#include "vm/exec/CodeWriter.h"
#include "vm/exec/Interpreter.h"
#include "vm/exec/Verifier.h"
#include "vm/exec/VerifyEnvironment.h"
#include "vm/exec/testing/FuzzBodyFile.h"
#include "vm/exec/testing/InterpretingTestManager.h"
#include "vm/exec/testing/VerifierHarness.h"
#include "vm/opcodes/OpcodeTable.h"

namespace {

ZvmCore* g_core = nullptr;

// Backward branches a run may take before an interrupt ends it.
constexpr int64_t kBranchBudget = 10000;
// Native stack a run may use below the fuzzer's own frame.
constexpr uintptr_t kStackAllowance = 512 * 1024;
int64_t g_branches = 0;

void countBranch(ZvmCore* core) {
    if (++g_branches == kBranchBudget) core->requestInterrupt(ZvmCore::kScriptTimeout);
}

void throwPoolError(int32_t id) { g_core->throwErrorV(nullptr, id); }

bool accepted = false;

void verifyFile(ZvmCore* core, const std::vector<uint8_t>& bytes) {
    accepted = false;
    HeldObjects held(core->gc());
    MethodInfo* method = loadScriptInitializer(core, held, bytes);
    if (method == nullptr) return;
    VerifyEnvironment env(core);
    NullCodeWriter writer;
    Verifier verifier(method, method->getMethodSignature(), &env);
    accepted = runInFrame(core, [&] { verifier.verify(&writer); });
}

// The file loaded with a toplevel and its script run: verified again on entry, then interpreted.
void runFile(ZvmCore* core, const std::vector<uint8_t>& bytes) {
    HeldObjects held(core->gc());
    auto* manager = new InterpretingTestManager(core);
    Domain* root = held.hold(Domain::newDomain(core, nullptr));
    TestWorld world = bootTestToplevel(core, root, manager);
    held.hold(world.builtins);
    held.hold(world.env);
    held.hold(world.toplevel);
    held.hold(world.script);
    DomainManager(core).registerScriptEnvs(world.script->abcScope(), {world.script});
    Domain* domain = held.hold(Domain::newDomain(core, root));
    DomainEnv* env = held.hold(DomainEnv::newDomainEnv(core, domain, world.env));
    ExecContext context{&core->defaultBugCompatibility(), ZvmCore::kUnversioned, env};
    AbcPool* pool = nullptr;
    if (!runInFrame(core, [&] {
            pool = AbcDecoder::decode(core, AbcBuffer{bytes.data(), bytes.size()}, world.toplevel, domain, nullptr, 0);
        })) {
        return;
    }
    held.hold(pool);
    g_branches = 0;
    setBackwardBranchObserver(&countBranch);
    runInFrame(core, [&] { held.hold(runInterpretedScript(world.toplevel, pool, &context)); });
    setBackwardBranchObserver(nullptr);
    core->clearInterrupt();
}

// A fresh page heap, collector and engine for one stage.
template <class F>
void withCore(F&& stage) {
    TestEngine engine;
    TestZvmCore& core = *engine.core();
    TraitsTypeModel model(&core);
    g_core = &core;
    FatalVmErrorHandler previous = setFatalVmErrorHandler(&throwPoolError);
    stage(core);
    setFatalVmErrorHandler(previous);
    g_core = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 4096) return 0;
    std::vector<uint8_t> bytes = fuzzBodyFile(data, size);
    withCore([&](TestZvmCore& core) { verifyFile(&core, bytes); });
    if (!accepted) return 0;
    withCore([&](TestZvmCore& core) {
        char here;
        core.setStackLimit(reinterpret_cast<uintptr_t>(&here) - kStackAllowance);
        core.throwOnInterrupt = true;
        core.throwOnOverflow = true;
        runFile(&core, bytes);
    });
    return 0;
}
