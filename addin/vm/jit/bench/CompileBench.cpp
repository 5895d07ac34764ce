// The JIT's cost and gain on a few loops. Compile: verifying, translating and assembling one
// method (ours) beside verifying it for the interpreter (the peer). Run: the compiled loop beside
// the same loop interpreted. It prints the medians and the ratios, and for some loops the
// compiled code beside the same code compiled without one of its inline paths.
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
#include "vm/core/MethodInfo.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/VmConfig.h"
#include "vm/core/testing/TestEngine.h"
#include "vm/core/testing/TestToplevel.h"
#include "vm/core/testing/TestZvmCore.h"
#include "vm/exec/ExecManager.h"
#include "vm/exec/Interpreter.h"
#include "vm/exec/testing/AsmFile.h"
#include "vm/exec/testing/TestExecManager.h"
#include "vm/exec/testing/VerifierHarness.h"
#include "vm/jit/JitCompiler.h"

namespace {

constexpr int32_t kTurns = 10000;

struct Loop {
    const char* name;
    const char* body;  // f(n : int) : int
    MethodBinding* interpreted = nullptr;
    MethodBinding* compiled = nullptr;
    MethodBinding* scratch = nullptr;  // verified and compiled over and over, never run
    Atom expected = 0;
    // Compiled once more without an inline path: the in-place element paths (helpers only), or
    // the speculative fast paths (a string atom's pointer taken in place among them).
    enum Without { kNothing, kInPlaceElements, kFastPaths };
    Without without = kNothing;
    MethodBinding* helpersOnly = nullptr;
};

// Turns the path a loop is compiled once more without off (or back on).
void setPath(VmConfig& config, Loop::Without path, bool on) {
    if (path == Loop::kInPlaceElements) {
        config.inlineArrayElements = on;
        config.inlineVectorElements = on;
    } else if (path == Loop::kFastPaths) {
        config.inlineIntegerFastPaths = on;
    }
}

const char* pathName(Loop::Without path) {
    return path == Loop::kInPlaceElements ? "(in place, helpers only, ratio)" : "(fast paths, without, ratio)";
}

struct World {
    TestEngine engine;
    std::unique_ptr<TraitsTypeModel> model;
    std::unique_ptr<HeldObjects> held;
    std::unique_ptr<JitCompiler> jit;         // owns the code the runs call
    std::unique_ptr<JitCompiler> scratchJit;  // the compile runs' code, dropped now and then
    TestExecManager* manager = nullptr;
    Toplevel* toplevel = nullptr;
    Domain* root = nullptr;
    std::vector<Loop> loops;
};
World* g_world = nullptr;

MethodBinding* bindingFor(World& w, const Loop& loop) {
    ZvmCore* core = w.engine.core();
    std::vector<uint8_t> bytes =
        assembleText(std::string(".method f (int) : int\n.script f\n.body f locals=5\n") + loop.body + "\n.end\n");
    Domain* domain = w.held->hold(Domain::newDomain(core, w.root));
    MethodBinding* binding = nullptr;
    runInFrame(core, [&] {
        AbcPool* pool = AbcDecoder::decode(core, AbcBuffer{bytes.data(), bytes.size()}, w.toplevel, domain, nullptr, 0);
        w.held->hold(pool);
        MethodInfo* method = pool->methods().get(0);
        method->resolveSignature(w.toplevel);
        binding = w.held->hold(
            newTestBinding(core, method, AbcScope::create(pool, nullptr), w.toplevel, core->publicNamespace()));
    });
    return binding;
}

Atom call(MethodBinding* binding, int32_t n) {
    Atom argv[2] = {kNullAtom, ZvmCore::intToAtom(n)};
    Atom result = kUndefinedAtom;
    if (!runInFrame(binding->core(), [&] { result = binding->invoke(1, argv); })) return kUndefinedAtom;
    return result;
}

bool makeWorld(World& w) {
    TestZvmCore* core = w.engine.core();
    core->defaultApiVersion = ZvmCore::kUnversioned;
    w.model = std::make_unique<TraitsTypeModel>(core);
    w.held = std::make_unique<HeldObjects>(w.engine.gc());
    w.jit = std::make_unique<JitCompiler>(core);
    w.manager = new TestExecManager(core);
    w.manager->setInterpreter(&interpretAbcMethod);
    w.manager->setCompiler(w.jit.get());
    w.root = w.held->hold(Domain::newDomain(core, nullptr));
    TestWorld world = bootTestToplevel(core, w.root, w.manager);
    w.held->hold(world.builtins);
    w.held->hold(world.env);
    w.held->hold(world.toplevel);
    w.held->hold(world.script);
    w.toplevel = world.toplevel;
    w.loops = {
        // s += i over int locals.
        {"IntSum", "pushbyte 0\nsetlocal_2\npushbyte 0\nsetlocal_3\njump "
                   "C\nL:\nlabel\ngetlocal_2\ngetlocal_3\nadd_i\nsetlocal_2\n"
                   "inclocal_i 3\nC:\ngetlocal_3\ngetlocal_1\niflt L\ngetlocal_2\nreturnvalue"},
        // A Number accumulator, converted back at the end.
        {"NumberAccumulate", "pushdouble 0.0\nconvert_d\nsetlocal 4\npushbyte 0\nsetlocal_3\njump "
                             "C\nL:\nlabel\ngetlocal 4\npushdouble 0.5\n"
                             "multiply\ngetlocal_3\nconvert_d\nadd\nconvert_d\nsetlocal 4\ninclocal_i "
                             "3\nC:\ngetlocal_3\ngetlocal_1\niflt L\n"
                             "getlocal 4\nconvert_i\nreturnvalue"},
        // A branch in the body: the odd counters.
        {"BranchyCount", "pushbyte 0\nsetlocal_2\npushbyte 0\nsetlocal_3\njump C\nL:\nlabel\ngetlocal_3\npushbyte "
                         "1\nbitand\niffalse N\n"
                         "inclocal_i 2\nN:\ninclocal_i 3\nC:\ngetlocal_3\ngetlocal_1\niflt L\ngetlocal_2\nreturnvalue"},
        // s += a[i & 3] over an Array of four ints.
        {"ArraySum",
         "pushbyte 1\npushbyte 2\npushbyte 3\npushbyte 4\nnewarray 4\nsetlocal 4\npushbyte 0\nsetlocal_2\npushbyte 0\n"
         "setlocal_3\njump C\nL:\nlabel\ngetlocal_2\ngetlocal 4\ngetlocal_3\npushbyte 3\nbitand\n"
         "getproperty {package(\"\")}::[]\nconvert_i\nadd_i\nsetlocal_2\ninclocal_i "
         "3\nC:\ngetlocal_3\ngetlocal_1\niflt L\n"
         "getlocal_2\nreturnvalue",
         nullptr, nullptr, nullptr, 0, Loop::kInPlaceElements},
        // An untyped String made a String each turn: its pointer taken by its tag, or the helper.
        {"StringAtomCoerce",
         "pushstring \"abc\"\ncoerce_a\nsetlocal 4\npushbyte 0\nsetlocal_2\npushbyte 0\nsetlocal_3\njump C\nL:\nlabel\n"
         "getlocal 4\ncoerce_s\npushnull\nifstricteq N\ninclocal_i 2\nN:\ninclocal_i 3\nC:\ngetlocal_3\ngetlocal_1\n"
         "iflt L\ngetlocal_2\nreturnvalue",
         nullptr, nullptr, nullptr, 0, Loop::kFastPaths},
    };
    for (Loop& loop : w.loops) {
        core->vmConfig().runMode = kRunInterpretOnly;
        loop.interpreted = bindingFor(w, loop);
        core->vmConfig().runMode = kRunCompileAll;
        loop.compiled = bindingFor(w, loop);
        if (loop.interpreted == nullptr || loop.compiled == nullptr) return false;
        core->vmConfig().runMode = kRunInterpretOnly;
        loop.expected = call(loop.interpreted, kTurns);
        core->vmConfig().runMode = kRunCompileAll;
        // The second call makes the invoker thunk: both calls now, with the compiler that stays.
        call(loop.compiled, kTurns);
        const Atom compiled = call(loop.compiled, kTurns);
        loop.scratch = bindingFor(w, loop);
        if (loop.scratch == nullptr) return false;
        if (loop.without != Loop::kNothing) {
            // Compiled on its first call, with the options of that moment.
            setPath(core->vmConfig(), loop.without, false);
            loop.helpersOnly = bindingFor(w, loop);
            const bool agrees = loop.helpersOnly != nullptr && call(loop.helpersOnly, kTurns) == loop.expected &&
                                call(loop.helpersOnly, kTurns) == loop.expected;
            setPath(core->vmConfig(), loop.without, true);
            if (!agrees) {
                std::fprintf(stderr, "zvmjit_compile_bench: %s without its inline path went wrong\n", loop.name);
                return false;
            }
        }
        // Both ran, agree, and the second really is machine code.
        if (loop.expected == kUndefinedAtom || compiled != loop.expected ||
            (loop.compiled->method()->flags() & MethodInfo::kCompiled) == 0 ||
            (loop.interpreted->method()->flags() & MethodInfo::kCompiled) != 0) {
            std::fprintf(stderr, "zvmjit_compile_bench: %s did not run both ways alike\n", loop.name);
            return false;
        }
    }
    return true;
}

void run(benchmark::State& state, size_t index, bool compiled, bool helpersOnly) {
    Loop& loop = g_world->loops[index];
    MethodBinding* binding = helpersOnly ? loop.helpersOnly : compiled ? loop.compiled : loop.interpreted;
    for (auto _ : state) {
        if (call(binding, kTurns) != loop.expected) {
            state.SkipWithError("wrong result");
            break;
        }
    }
    state.counters["turns/s"] =
        benchmark::Counter(double(kTurns) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Ours verifies, translates and assembles; the peer only verifies, as the interpreter's first call does.
void prepare(benchmark::State& state, size_t index, bool compile) {
    MethodBinding* binding = g_world->loops[index].scratch;
    MethodInfo* method = binding->method();
    MethodSignature* signature = method->getMethodSignature();
    AbcScope* scope = binding->abcScope();
    ExecManager* manager = g_world->manager;
    int64_t made = 0;
    g_world->scratchJit = std::make_unique<JitCompiler>(binding->core());
    manager->setCompiler(g_world->scratchJit.get());
    for (auto _ : state) {
        bool done = runInFrame(binding->core(), [&] {
            if (compile) {
                manager->verifyAndCompile(method, signature, g_world->toplevel, scope, nullptr, nullptr);
            } else {
                manager->verifyAndInterpret(method, signature, g_world->toplevel, scope, nullptr);
            }
        });
        if (!done) {
            state.SkipWithError("verification failed");
            break;
        }
        // Each compile keeps its code: start a fresh compiler now and then, outside the timing.
        if (compile && ++made % 512 == 0) {
            state.PauseTiming();
            g_world->scratchJit = std::make_unique<JitCompiler>(binding->core());
            manager->setCompiler(g_world->scratchJit.get());
            state.ResumeTiming();
        }
    }
    manager->setCompiler(g_world->jit.get());
    g_world->scratchJit.reset();
}

}  // namespace

int main(int argc, char** argv) {
    auto world = std::make_unique<World>();
    if (!makeWorld(*world)) {
        std::fprintf(stderr, "zvmjit_compile_bench: the loops could not be made\n");
        return 1;
    }
    g_world = world.get();
    for (size_t i = 0; i < world->loops.size(); ++i) {
        const std::string name = world->loops[i].name;
        benchmark::RegisterBenchmark(("OursRun" + name).c_str(), run, i, true, false);
        benchmark::RegisterBenchmark(("PeerRun" + name).c_str(), run, i, false, false);
        if (world->loops[i].without != Loop::kNothing) {
            benchmark::RegisterBenchmark(("HelpersRun" + name).c_str(), run, i, true, true);
        }
        benchmark::RegisterBenchmark(("OursCompile" + name).c_str(), prepare, i, true);
        benchmark::RegisterBenchmark(("PeerCompile" + name).c_str(), prepare, i, false);
    }
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    benchreport::printOursBesidePeer(reporter, "us", 1e6, "the interpreter");
    // Loops compiled with an inline path, beside the same code compiled without it.
    for (const Loop& loop : world->loops) {
        if (loop.without == Loop::kNothing) continue;
        const double inPlace = reporter.medianRealSeconds(std::string("OursRun") + loop.name);
        const double helpers = reporter.medianRealSeconds(std::string("HelpersRun") + loop.name);
        if (inPlace > 0 && helpers > 0) {
            std::printf("%-32s %14.1f %14.1f %10.2f   %s\n", loop.name, inPlace * 1e6, helpers * 1e6, inPlace / helpers,
                        pathName(loop.without));
        }
    }
    g_world = nullptr;
    world->jit.reset();
    return 0;
}
