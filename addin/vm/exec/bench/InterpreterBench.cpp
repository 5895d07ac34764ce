// The interpreter beside other interpreters of the same programs: a recursive fib and a loop that
// reads and writes one property of a plain object, assembled for ours and written as JavaScript
// for `node --jitless`, `duk` and `mujs`. Each peer times its own repetitions (after one warm-up
// run) and prints nanoseconds per run, so process start-up is left out; the ratios are ours over
// theirs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchreport/PeerScript.h"
#include "benchreport/RatioReporter.h"
#include "vm/core/AbcBuffer.h"
#include "vm/core/AbcDecoder.h"
#include "vm/core/AbcPool.h"
#include "vm/core/Domain.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/DomainManager.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/Toplevel.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/ZvmObject.h"
#include "vm/core/testing/TestEngine.h"
#include "vm/core/testing/TestToplevel.h"
#include "vm/exec/testing/InterpretingTestManager.h"
#include "vm/exec/testing/VerifierHarness.h"
#include "zsc/asm/Assembler.h"

namespace {

constexpr int kFibArgument = 20;
constexpr int kLoopCount = 10000;
constexpr int kPeerRuns = 50;

const char kProgram[] = R"(.multiname unused
.method fib (int) : int
.body fib
getlocal_1
pushbyte 2
ifge R
getlocal_1
returnvalue
R:
getglobalscope
getlocal_1
pushbyte 1
subtract
callproperty fib 1
getglobalscope
getlocal_1
pushbyte 2
subtract
callproperty fib 1
add
returnvalue
.end
.method props (int) : int
.body props locals=4
pushstring "x"
pushbyte 0
newobject 1
setlocal_2
pushbyte 0
setlocal_3
jump C
L:
label
getlocal_2
getlocal_2
getproperty x
getlocal_3
add
setproperty x
inclocal_i 3
C:
getlocal_3
getlocal_1
iflt L
getlocal_2
getproperty x
returnvalue
.end
.method main ()
.script main
.body main
getlocal_0
pushscope
getlocal_0
newfunction fib
setproperty fib
getlocal_0
newfunction props
setproperty props
returnvoid
.end
)";

const char kJsPrelude[] = R"(if (typeof print === 'undefined') { print = function (s) { console.log(s); }; }
function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
function props(n) { var o = { x: 0 }; for (var i = 0; i < n; i = (i + 1) | 0) { o.x = o.x + i; } return o.x; }
)";

// The world the programs run in, made once.
struct World {
    TestEngine engine;
    std::unique_ptr<HeldObjects> held;
    std::unique_ptr<TraitsTypeModel> model;
    std::vector<uint8_t> bytes;
    ExecContext context;
    Toplevel* toplevel = nullptr;
    ZvmObject* fib = nullptr;
    ZvmObject* props = nullptr;
};

World* g_world = nullptr;

ZvmObject* functionNamed(World& w, ZvmObject* global, const char* name) {
    Atom value = w.toplevel->getPublicProperty(global->toAtom(), w.engine.core()->internConstantString(name));
    return static_cast<ZvmObject*>(w.held->hold(atomPtr(value)));
}

bool makeWorld(World& w) {
    ZvmCore* core = w.engine.core();
    w.held = std::make_unique<HeldObjects>(core->gc());
    w.model = std::make_unique<TraitsTypeModel>(core);
    auto* manager = new InterpretingTestManager(core);
    Domain* root = w.held->hold(Domain::newDomain(core, nullptr));
    TestWorld world = bootTestToplevel(core, root, manager);
    w.held->hold(world.builtins);
    w.held->hold(world.env);
    w.toplevel = w.held->hold(world.toplevel);
    w.held->hold(world.script);
    DomainManager(core).registerScriptEnvs(world.script->abcScope(), {world.script});
    Domain* domain = w.held->hold(Domain::newDomain(core, root));
    w.context = ExecContext{&core->defaultBugCompatibility(), ZvmCore::kUnversioned,
                            w.held->hold(DomainEnv::newDomainEnv(core, domain, world.env))};
    w.bytes = assemble(kProgram);
    AbcPool* pool = nullptr;
    bool ran = runInFrame(core, [&] {
        pool = w.held->hold(
            AbcDecoder::decode(core, AbcBuffer{w.bytes.data(), w.bytes.size()}, w.toplevel, domain, nullptr, 0));
        ScriptBinding* script = w.held->hold(runInterpretedScript(w.toplevel, pool, &w.context));
        w.fib = functionNamed(w, script->global(), "fib");
        w.props = functionNamed(w, script->global(), "props");
    });
    return ran && w.fib != nullptr && w.props != nullptr;
}

void runOurs(benchmark::State& state, ZvmObject* World::*function, int argument) {
    ZvmCore* core = g_world->engine.core();
    ZvmObject* f = g_world->*function;
    for (auto _ : state) {
        static Atom result;
        bool ran = runInFrame(core, [&] {
            Atom argv[2] = {kNullAtom, ZvmCore::intToAtom(argument)};
            result = f->call(1, argv);
        });
        if (!ran) {
            state.SkipWithError("the interpreted program threw");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
}

void OursFib(benchmark::State& state) { runOurs(state, &World::fib, kFibArgument); }
void OursPropertyLoop(benchmark::State& state) { runOurs(state, &World::props, kLoopCount); }

// The peer's script: one warm-up run, then kPeerRuns timed ones; it prints nanoseconds per run.
std::string peerScript(const std::string& work) {
    return std::string(kJsPrelude) + "var sink = " + work + ";\nvar t0 = Date.now();\nfor (var k = 0; k < " +
           std::to_string(kPeerRuns) + "; k++) { sink = " + work + "; }\nprint((Date.now() - t0) * 1e6 / " +
           std::to_string(kPeerRuns) + ");\n";
}

void runPeer(benchmark::State& state, std::string command, std::string work) {
    const benchreport::CPeerScript script(peerScript(work));
    benchreport::timePeerScript(state, command, script,
                                [](const std::string& output) { return std::strtod(output.c_str(), nullptr); });
}

struct Peer {
    const char* name;
    const char* command;
};

const std::vector<Peer>& peers() {
    static const std::vector<Peer> list = {
        {"Node", "/usr/bin/node --jitless"},
        {"Duk", "/usr/bin/duk"},
        {"Mujs", "/usr/bin/mujs"},
    };
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    World world;
    if (!makeWorld(world)) {
        std::fprintf(stderr, "zvmexec_bench: the programs did not load or run\n");
        return 1;
    }
    g_world = &world;
    benchmark::RegisterBenchmark("OursFib", OursFib)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("OursPropertyLoop", OursPropertyLoop)->Unit(benchmark::kMicrosecond);
    const std::string fib = "fib(" + std::to_string(kFibArgument) + ")";
    const std::string loop = "props(" + std::to_string(kLoopCount) + ")";
    for (const Peer& peer : peers()) {
        for (const auto& [kase, work] : {std::pair{"Fib", fib}, std::pair{"PropertyLoop", loop}}) {
            benchmark::RegisterBenchmark((std::string("Peer") + peer.name + kase).c_str(), runPeer, peer.command, work)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    std::printf("\n%-14s %-6s %14s %14s %8s\n", "case", "peer", "ours (us)", "peer (us)", "ratio");
    for (const char* kase : {"Fib", "PropertyLoop"}) {
        double ours = reporter.medianRealSeconds(std::string("Ours") + kase);
        for (const Peer& peer : peers()) {
            double theirs =
                reporter.medianRealSeconds(std::string("Peer") + peer.name + kase + "/iterations:1/manual_time");
            if (theirs <= 0) theirs = reporter.medianRealSeconds(std::string("Peer") + peer.name + kase);
            std::printf("%-14s %-6s %14.1f %14.1f %8.2f\n", kase, peer.name, ours * 1e6, theirs * 1e6,
                        theirs > 0 ? ours / theirs : 0.0);
        }
    }
    g_world = nullptr;
    return 0;
}
