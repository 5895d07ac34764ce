// Calls in the atom convention through a compiled invoker thunk (ours) beside the generic
// invoker (the peer), over the same trivial native entry: the cost of checking the count,
// converting the arguments and boxing the result. It prints the medians and the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "benchreport/RatioReporter.h"
#include "vm/core/AbcBuffer.h"
#include "vm/core/AbcDecoder.h"
#include "vm/core/AbcPool.h"
#include "vm/core/AbcScope.h"
#include "vm/core/Domain.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/testing/TestEngine.h"
#include "vm/core/testing/TestToplevel.h"
#include "vm/core/testing/TestZvmCore.h"
#include "vm/exec/ExecManager.h"
#include "vm/exec/testing/AsmFile.h"
#include "vm/exec/testing/TestExecManager.h"
#include "vm/exec/testing/VerifierHarness.h"
#include "vm/jit/JitCompiler.h"

namespace {

uint64_t nativeBody(MethodBinding*, int32_t, uint64_t*) { return 0; }

struct Case {
    const char* name;
    const char* signature;
    MethodBinding* binding = nullptr;
    MethodInfo::Invoker thunk = nullptr;
    std::vector<Atom> argv;  // receiver first
};

struct World {
    TestEngine engine;
    std::unique_ptr<TraitsTypeModel> model;
    std::unique_ptr<HeldObjects> held;
    std::unique_ptr<JitCompiler> jit;
    std::vector<Case> cases;
};
World* g_world = nullptr;

bool makeWorld(World& w) {
    TestZvmCore* core = w.engine.core();
    core->defaultApiVersion = ZvmCore::kUnversioned;
    w.model = std::make_unique<TraitsTypeModel>(core);
    w.held = std::make_unique<HeldObjects>(w.engine.gc());
    w.jit = std::make_unique<JitCompiler>(core);
    auto* manager = new TestExecManager(core);
    manager->setCompiler(w.jit.get());
    Domain* root = w.held->hold(Domain::newDomain(core, nullptr));
    TestWorld world = bootTestToplevel(core, root, manager);
    w.held->hold(world.builtins);
    w.held->hold(world.env);
    w.held->hold(world.toplevel);
    w.held->hold(world.script);
    Atom text = w.held->holdAtom(core->newStringLatin1("text")->toAtom());
    Atom half = w.held->holdAtom(core->doubleToAtom(0.5));
    w.cases = {{"IntNumberString",
                "(int, Number, String) : int",
                nullptr,
                nullptr,
                {kNullAtom, ZvmCore::intToAtom(5), half, text}},
               {"Untyped", "(*, *) : *", nullptr, nullptr, {kNullAtom, ZvmCore::intToAtom(5), text}},
               {"BooleansAndUint",
                "(Boolean, uint, Boolean) : uint",
                nullptr,
                nullptr,
                {kNullAtom, kTrueAtom, ZvmCore::intToAtom(7), kFalseAtom}}};
    for (Case& c : w.cases) {
        std::vector<uint8_t> bytes =
            assembleText(std::string(".method f ") + c.signature + "\n.script f\n.body f\nreturnvoid\n.end\n");
        Domain* domain = w.held->hold(Domain::newDomain(core, root));
        bool made = runInFrame(core, [&] {
            AbcPool* pool =
                AbcDecoder::decode(core, AbcBuffer{bytes.data(), bytes.size()}, world.toplevel, domain, nullptr, 0);
            w.held->hold(pool);
            MethodInfo* method = pool->methods().get(0);
            method->resolveSignature(world.toplevel);
            c.binding = w.held->hold(
                newTestBinding(core, method, AbcScope::create(pool, nullptr), world.toplevel, core->publicNamespace()));
        });
        if (!made) return false;
        MethodInfo* method = c.binding->method();
        method->setNativeEntry(&nativeBody);
        method->setFlags(method->flags() | MethodInfo::kUnboxedArgs);
        c.thunk = w.jit->compileInvoker(method, method->getMethodSignature());
        if (c.thunk == nullptr) return false;
    }
    return true;
}

// Each call converts in place, so the arguments are put back before every call, on both sides.
void callThrough(benchmark::State& state, size_t index, bool thunk) {
    Case& c = g_world->cases[index];
    std::vector<Atom> argv(c.argv.size());
    const int32_t argc = static_cast<int32_t>(c.argv.size()) - 1;
    MethodInfo::Invoker invoker = thunk ? c.thunk : &ExecManager::genericInvoker;
    for (auto _ : state) {
        for (size_t i = 0; i < argv.size(); ++i) argv[i] = c.argv[i];
        benchmark::DoNotOptimize(invoker(c.binding, argc, argv.data()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    auto world = std::make_unique<World>();
    if (!makeWorld(*world)) {
        std::fprintf(stderr, "zvmjit_bench: the methods or their thunks could not be made\n");
        return 1;
    }
    g_world = world.get();
    for (size_t i = 0; i < world->cases.size(); ++i) {
        const std::string name = world->cases[i].name;
        benchmark::RegisterBenchmark(("Ours" + name).c_str(), callThrough, i, true);
        benchmark::RegisterBenchmark(("Peer" + name).c_str(), callThrough, i, false);
    }
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    benchreport::printOursBesidePeer(reporter, "ns", 1e9, "generic invoker");
    g_world = nullptr;
    world->jit.reset();  // the code memory before the engine's page heap
    return 0;
}
