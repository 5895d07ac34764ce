// Whole script programs (BenchPrograms: fib(30), int loops, n-body, a scheduler, string building,
// two 100k sorts, class property access, virtual and interface calls, binary trees, a sieve,
// appends by push, by indexed stores and by push onto a script-level Array) in the VM and in
// JavaScript engines, each runner timing its own runs after a warm-up, so that neither the VM world's boot nor a peer's
// start-up is counted: compiled (every method, and mixed) beside `node --max-opt=1` (its baseline tier) and `node`;
// interpreted beside `node --jitless`, `duk` and `mujs` (those two run ES5 only, so they get the programs stripped to
// ES5, classes as constructor functions). Our runs go through `zvmrun`, as a peer's go through its command. A runner
// whose result differs from Node's (from our interpreter's where Node is not installed) is no figure: its run stops
// with an error. Then push over indexed stores and interface over virtual calls in each runner, and the JIT's compile
// time and code bytes per KB of the program's ABC, beside Node's eager compile of its JavaScript.
//
// --smoke: the test sizes and one timed run each, to show in a few seconds that every runner
// runs every program (ctest label bench-smoke).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "benchreport/NodeCompileScript.h"
#include "benchreport/PeerScript.h"
#include "benchreport/RatioReporter.h"
#include "vm/builtin/testing/BenchPrograms.h"
#include "vm/builtin/testing/VmProgramWorld.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zsc/strip/JsPrinter.h"

namespace {

struct OurRunner {
    const char* name;
    const char* mode;  // zvmrun's option
};

struct PeerRunner {
    const char* name;
    const char* command;
    bool es5Only;       // an engine without classes and the later syntax
    bool needsPrelude;  // no print of its own
};

const OurRunner kOurs[] = {
    {"Compiled", "--mode=jit"},
    {"Mixed", "--mode=mixed"},
    {"Interpreted", "--mode=interp"},
};

const PeerRunner kPeers[] = {
    {"NodeBaseline", "/usr/bin/node --max-opt=1", false, true},
    {"Node", "/usr/bin/node", false, true},
    {"NodeJitless", "/usr/bin/node --jitless", false, true},
    {"Duk", "/usr/bin/duk", true, false},
    {"Mujs", "/usr/bin/mujs", true, false},
};

// Which peers stand beside which of our runs in the ratio table.
const struct {
    const char* ours;
    std::vector<const char*> peers;
} kPairs[] = {
    {"Compiled", {"NodeBaseline", "Node"}},
    {"Mixed", {"NodeBaseline", "Node"}},
    {"Interpreted", {"NodeJitless", "Duk", "Mujs"}},
};

constexpr const char* kReferenceNode = "/usr/bin/node";
constexpr int kNodeCompileRuns = 20;

struct Prepared {
    std::string name;  // "Fib", for the benchmarks' names
    std::string script;
    std::vector<uint8_t> abc;
    std::string js;
    std::string es5;       // the same in ES5, for duk and mujs
    std::string expected;  // the result as Node prints it
};

// An untimed compiled run's JIT figures, by program.
std::map<std::string, VmRun> g_compiledRuns;
// Our runs that gave no figure or another result than the reference's.
std::vector<std::string> g_failedRuns;

std::string capitalised(const char* name) {
    std::string text = name;
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

bool prepare(const BenchProgram& program, int size, const BenchTiming& timing, Prepared& p) {
    p.name = capitalised(program.name);
    const std::string script = BenchPrograms::script(program, size, timing);
    CompileResult compiled = compileSources({{VmProgramWorld::kPrintPreludeName, VmProgramWorld::kPrintPrelude},
                                             {std::string(program.name) + ".zs", script}});
    std::string error;
    p.js = BenchPrograms::javaScript(program, size, timing, error);
    if (!p.js.empty()) p.es5 = BenchPrograms::javaScript(program, size, timing, error, JsDialect::kEs5);
    if (script.empty() || !compiled.ok() || p.js.empty() || p.es5.empty()) {
        std::fprintf(stderr, "%s: %s%s\n", program.name, compiled.ok() ? "" : compiled.errorText().c_str(),
                     error.c_str());
        return false;
    }
    p.script = script;
    p.abc = compiled.abc;
    CompileResult untimedScript =
        compileSources({{VmProgramWorld::kPrintPreludeName, VmProgramWorld::kPrintPrelude},
                        {std::string(program.name) + ".zs", BenchPrograms::script(program, size, {})}});
    if (untimedScript.ok())
        g_compiledRuns.emplace(p.name, VmProgramWorld::run(untimedScript.abc, VmRunMode::compileAll()));
    // The reference result: the same program, untimed, in Node; without Node, interpreted by ours.
    std::string output;
    if (benchreport::peerInstalled(kReferenceNode)) {
        std::string untimedError;
        const benchreport::CPeerScript untimed(std::string(kNodePrintPrelude) +
                                               BenchPrograms::javaScript(program, size, {}, untimedError));
        if (!benchreport::runPeerScript(kReferenceNode, untimed, output)) {
            std::fprintf(stderr, "%s: Node did not run the program\n", program.name);
            return false;
        }
    } else {
        CompileResult untimed =
            compileSources({{VmProgramWorld::kPrintPreludeName, VmProgramWorld::kPrintPrelude},
                            {std::string(program.name) + ".zs", BenchPrograms::script(program, size, {})}});
        VmRun r = untimed.ok() ? VmProgramWorld::run(untimed.abc, VmRunMode::interpreted()) : VmRun{};
        if (!r.ran) {
            std::fprintf(stderr, "%s: the interpreter did not run the program: %s\n", program.name, r.fault.c_str());
            return false;
        }
        output = r.output;
    }
    p.expected = BenchPrograms::result(output);
    return true;
}

void timeOurs(benchmark::State& state, const Prepared* p, OurRunner runner) {
    const benchreport::CPeerScript script(p->script);
    const std::string expected = p->expected;
    benchreport::timePeerScript(
        state, std::string(ZVMRUN_PROGRAM) + " " + runner.mode, script, [&expected](const std::string& output) {
            return BenchPrograms::result(output) == expected ? BenchPrograms::nanosecondsPerRun(output) : 0.0;
        });
    if (state.error_occurred()) g_failedRuns.push_back(std::string(runner.name) + " " + p->name);
}

void timePeer(benchmark::State& state, const Prepared* p, PeerRunner peer) {
    const benchreport::CPeerScript script((peer.needsPrelude ? std::string(kNodePrintPrelude) : std::string()) +
                                          (peer.es5Only ? p->es5 : p->js));
    const std::string expected = p->expected;
    benchreport::timePeerScript(state, peer.command, script, [&expected](const std::string& output) {
        return BenchPrograms::result(output) == expected ? BenchPrograms::nanosecondsPerRun(output) : 0.0;
    });
}

// Node compiling the program's JavaScript eagerly, beside our compile of its ABC.
void timeNodeCompile(benchmark::State& state, const Prepared* p) {
    const benchreport::CPeerScript script(benchreport::nodeCompileScript({p->js}, kNodeCompileRuns));
    benchreport::timePeerScript(state, benchreport::kNodeCompileCommand, script,
                                [](const std::string& output) { return std::strtod(output.c_str(), nullptr); });
}

void registerRuns(const std::vector<Prepared>& programs) {
    for (const Prepared& p : programs) {
        for (const OurRunner& runner : kOurs)
            benchmark::RegisterBenchmark(("Ours" + std::string(runner.name) + p.name).c_str(), timeOurs, &p, runner)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        for (const PeerRunner& peer : kPeers) {
            if (!benchreport::peerInstalled(peer.command)) continue;
            benchmark::RegisterBenchmark(("Peer" + std::string(peer.name) + p.name).c_str(), timePeer, &p, peer)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
        if (benchreport::peerInstalled(benchreport::kNodeCompileCommand))
            benchmark::RegisterBenchmark(("PeerNodeCompile" + p.name).c_str(), timeNodeCompile, &p)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    }
}

double medianMs(const benchreport::CRatioReporter& reporter, const std::string& function) {
    const benchreport::CRatioReporter::TRuns* runs = reporter.findFunction(function);
    return runs ? benchreport::median(runs->realSeconds) * 1e3 : 0.0;
}

void printRatios(const benchreport::CRatioReporter& reporter, const std::vector<Prepared>& programs) {
    std::printf("\n%-12s %-12s %-14s %12s %12s %8s\n", "program", "ours", "peer", "ours ms", "peer ms", "ratio");
    for (const Prepared& p : programs) {
        for (const auto& pair : kPairs) {
            const double ours = medianMs(reporter, "Ours" + std::string(pair.ours) + p.name);
            for (const char* peer : pair.peers) {
                const double theirs = medianMs(reporter, "Peer" + std::string(peer) + p.name);
                if (ours <= 0 || theirs <= 0) continue;
                std::printf("%-12s %-12s %-14s %12.3f %12.3f %8.2f\n", p.name.c_str(), pair.ours, peer, ours, theirs,
                            ours / theirs);
            }
        }
    }
    // Appends by push over the same appends by indexed stores, pushes onto a script-level Array
    // over pushes onto a local, and calls through an interface over the same calls through the
    // base class, in each runner.
    auto within = [&](const char* what, const char* over) {
        std::printf("\n%-16s %10s ms %10s ms %10s/%s\n", "runner", what, over, what, over);
        auto row = [&](const std::string& runner) {
            const double ours = medianMs(reporter, runner + capitalised(what));
            const double base = medianMs(reporter, runner + capitalised(over));
            if (ours > 0 && base > 0)
                std::printf("%-16s %13.3f %13.3f %10.2f\n", runner.c_str(), ours, base, ours / base);
        };
        for (const OurRunner& runner : kOurs) row("Ours" + std::string(runner.name));
        for (const PeerRunner& peer : kPeers) row("Peer" + std::string(peer.name));
    };
    within("push", "stores");
    within("toplevelpush", "push");
    within("interface", "virtual");
    // Code bytes over ABC bytes: how much the machine code outgrows the bytecode it came from;
    // our compile of the methods that ran beside Node compiling the whole program eagerly.
    std::printf("\n%-12s %8s %8s %7s %12s %14s %14s %9s %14s %10s\n", "program", "ABC KB", "methods", "thunks",
                "compile ms", "ms per ABC KB", "code B/ABC KB", "code/ABC", "node --no-lazy", "ours/node");
    for (const Prepared& p : programs) {
        auto found = g_compiledRuns.find(p.name);
        if (found == g_compiledRuns.end()) continue;
        const VmRun& r = found->second;
        const double kb = static_cast<double>(p.abc.size()) / 1024.0;
        const double ms = static_cast<double>(r.jitCompileNanoseconds) * 1e-6;
        const double code = static_cast<double>(r.jitCodeBytes);
        const double node = medianMs(reporter, "PeerNodeCompile" + p.name);
        std::printf("%-12s %8.2f %8u %7u %12.3f %14.3f %14.0f %9.2f %14.3f %10.2f\n", p.name.c_str(), kb, r.jitMethods,
                    r.jitThunks, ms, ms / kb, code / kb, code / static_cast<double>(p.abc.size()), node,
                    node > 0 ? ms / node : 0.0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool smoke = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    for (const PeerRunner& peer : kPeers)
        if (!benchreport::peerInstalled(peer.command))
            std::printf("note: %s is not installed; its runs are left out\n", peer.command);
    if (!benchreport::peerInstalled(kReferenceNode))
        std::printf("note: without Node, our interpreter's results are the reference\n");
    std::vector<Prepared> programs;
    programs.reserve(BenchPrograms::all().size());
    // Timed: a warm-up, then at least one run and half a second (the clock the programs read
    // counts milliseconds).
    const BenchTiming timing = smoke ? BenchTiming{1, 0} : BenchTiming{1, 500};
    for (const BenchProgram& program : BenchPrograms::all()) {
        Prepared p;
        if (!prepare(program, smoke ? program.checkSize : program.timedSize, timing, p)) return 1;
        programs.push_back(std::move(p));
    }
    registerRuns(programs);
    benchreport::CRatioReporter reporter;
    int count = static_cast<int>(args.size());
    const bool ran =
        smoke
            ? benchreport::runBenchmarks(count, args.data(), reporter, {"--benchmark_repetitions=1"})
            : benchreport::runBenchmarks(count, args.data(), reporter,
                                         {"--benchmark_repetitions=3", "--benchmark_enable_random_interleaving=true"});
    if (!ran) return 1;
    printRatios(reporter, programs);
    // Every run of ours must give its figure with the reference's result; a peer that fails is
    // only told.
    for (const std::string& run : g_failedRuns) std::printf("%s gave no figure\n", run.c_str());
    return g_failedRuns.empty() ? 0 : 1;
}
