// The interpreter beside other interpreters of the same source: a recursive fib and a loop that
// reads and writes one property of a plain object, compiled by zsc for ours and stripped by zsc to
// JavaScript for `node --jitless`, `duk` and `mujs` (ES5 for those two). Ours runs in a world of
// the real builtin library with every method interpreted, each call timed in this process; each
// peer times its own repetitions (after one warm-up run) and prints nanoseconds per run, so
// neither our world's boot nor a peer's start-up is counted. A run whose result is not the
// program's is no figure. The ratios are ours over theirs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchreport/PeerScript.h"
#include "benchreport/RatioReporter.h"
#include "vm/builtin/testing/VmProgramWorld.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/exec/testing/VerifierHarness.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zsc/lang/Parser.h"
#include "zsc/strip/JsPrinter.h"

namespace {

constexpr int kFibArgument = 20;
constexpr int kFibResult = 6765;
constexpr int kLoopCount = 10000;
constexpr int kLoopResult = kLoopCount * (kLoopCount - 1) / 2;
constexpr int kPeerRuns = 50;

// The one source every engine runs.
constexpr const char* kSource = R"(function fib(n: int): int {
    return n < 2 ? n : fib(n - 1) + fib(n - 2);
}
function props(n: int): int {
    var o = {x: 0};
    for (var i: int = 0; i < n; i = i + 1) {
        o.x = o.x + i;
    }
    return o.x;
}
)";

// Ours: `print`, then the host function the program's last line hands its two functions to.
constexpr const char* kPrelude = "function print(...args) {}\nfunction benchmarkHere(fib, props) {}\n";
constexpr const char* kLastLine = "benchmarkHere(fib, props);\n";

struct Case {
    const char* name;
    const char* function;
    int argument;
    int result;
};

constexpr Case kCases[] = {
    {"Fib", "fib", kFibArgument, kFibResult},
    {"PropertyLoop", "props", kLoopCount, kLoopResult},
};

struct Peer {
    const char* name;
    const char* command;
    JsDialect dialect;
    bool needsPrelude;  // no print of its own
};

constexpr Peer kPeers[] = {
    {"Node", "/usr/bin/node --jitless", JsDialect::kEs2015, true},
    {"Duk", "/usr/bin/duk", JsDialect::kEs5, false},
    {"Mujs", "/usr/bin/mujs", JsDialect::kEs5, false},
};

// kSource as JavaScript; empty, with a message, when zsc refuses it.
std::string stripped(JsDialect dialect) {
    Diagnostics diags("interpreter_bench.zs");
    NodePtr tree = parseProgram(kSource, diags);
    std::string js = tree != nullptr && diags.empty() ? stripToJavaScript(*tree, diags, dialect) : "";
    if (!diags.empty()) {
        std::fprintf(stderr, "zvmexec_bench: the source has no JavaScript form:\n%s\n", diags.format().c_str());
        return "";
    }
    return js;
}

// The peer's script: one warm-up run, then kPeerRuns timed ones; it prints the result, then
// nanoseconds per run.
std::string peerScript(const std::string& js, const Case& c) {
    const std::string work = std::string(c.function) + "(" + std::to_string(c.argument) + ")";
    return js + "var sink = " + work + ";\nvar t0 = Date.now();\nfor (var k = 0; k < " + std::to_string(kPeerRuns) +
           "; k++) { sink = " + work + "; }\nprint(sink);\nprint((Date.now() - t0) * 1e6 / " +
           std::to_string(kPeerRuns) + ");\n";
}

// The nanoseconds per run after the result line, or 0 when the result is not `expected`.
double peerNanoseconds(const std::string& output, int expected) {
    char* end = nullptr;
    const long result = std::strtol(output.c_str(), &end, 10);
    if (end == output.c_str() || result != expected) return 0;
    return std::strtod(end, nullptr);
}

void timePeer(benchmark::State& state, const Peer& peer, const std::string& js, const Case& c) {
    const benchreport::CPeerScript script((peer.needsPrelude ? std::string(kNodePrintPrelude) : std::string()) +
                                          peerScript(js, c));
    const int expected = c.result;
    benchreport::timePeerScript(state, peer.command, script,
                                [expected](const std::string& output) { return peerNanoseconds(output, expected); });
}

void timeOurs(benchmark::State& state, ZvmCore* core, ZvmObject* function, const Case& c) {
    for (auto _ : state) {
        Atom result = kUndefinedAtom;
        const bool ran = runInFrame(core, [&] {
            Atom argv[2] = {kNullAtom, ZvmCore::intToAtom(c.argument)};
            result = function->call(1, argv);
        });
        if (!ran || result != ZvmCore::intToAtom(c.result)) {
            state.SkipWithError("the interpreted program threw or gave another result");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
}

void printTable(const benchreport::CRatioReporter& reporter) {
    std::printf("\n%-14s %-6s %14s %14s %8s\n", "case", "peer", "ours (us)", "peer (us)", "ratio");
    for (const Case& c : kCases) {
        const double ours = reporter.medianRealSeconds(std::string("Ours") + c.name);
        for (const Peer& peer : kPeers) {
            const std::string name = std::string("Peer") + peer.name + c.name;
            double theirs = reporter.medianRealSeconds(name + "/iterations:1/manual_time");
            if (theirs <= 0) theirs = reporter.medianRealSeconds(name);
            if (ours <= 0 || theirs <= 0) continue;
            std::printf("%-14s %-6s %14.1f %14.1f %8.2f\n", c.name, peer.name, ours * 1e6, theirs * 1e6, ours / theirs);
        }
    }
}

// Runs every benchmark from the program's last line, while the program's functions are alive.
class BenchmarkingHost : public VmWorldHost {
public:
    BenchmarkingHost(int argc, char** argv) : m_argc(argc), m_argv(argv) {}

    bool ran = false;

    void attach(ZvmCore*) override {}
    void detach(ZvmCore*) override {}
    int32_t functionCount() const override { return 1; }

    Atom call(ZvmCore* core, Toplevel*, int32_t, int32_t argc, Atom* argv) override {
        if (argc != 2 || !isObject(argv[1]) || !isObject(argv[2])) {
            std::fprintf(stderr, "zvmexec_bench: the host function was not handed the two functions\n");
            return kUndefinedAtom;
        }
        ZvmObject* functions[] = {static_cast<ZvmObject*>(atomPtr(argv[1])), static_cast<ZvmObject*>(atomPtr(argv[2]))};
        for (size_t i = 0; i < std::size(kCases); ++i) {
            benchmark::RegisterBenchmark((std::string("Ours") + kCases[i].name).c_str(), timeOurs, core, functions[i],
                                         kCases[i])
                ->Unit(benchmark::kMicrosecond);
        }
        std::vector<std::string> scripts;
        for (const Peer& peer : kPeers) {
            if (!benchreport::peerInstalled(peer.command)) {
                std::printf("note: %s is not installed; its runs are left out\n", peer.command);
                continue;
            }
            const std::string js = stripped(peer.dialect);
            if (js.empty()) return kUndefinedAtom;
            for (const Case& c : kCases) {
                benchmark::RegisterBenchmark((std::string("Peer") + peer.name + c.name).c_str(), timePeer, peer, js, c)
                    ->UseManualTime()
                    ->Iterations(1)
                    ->Unit(benchmark::kMicrosecond);
            }
        }
        benchreport::CRatioReporter reporter;
        if (!benchreport::runBenchmarks(m_argc, m_argv, reporter, benchreport::kInterleavedRepetitions))
            return kUndefinedAtom;
        printTable(reporter);
        ran = true;
        return kUndefinedAtom;
    }

private:
    static bool isObject(Atom a) { return atomKind(a) == kObjectType && !atomIsNull(a); }

    int m_argc;
    char** m_argv;
};

}  // namespace

int main(int argc, char** argv) {
    CompileResult compiled = compileSources(
        {{VmProgramWorld::kPrintPreludeName, kPrelude}, {"interpreter_bench.zs", std::string(kSource) + kLastLine}});
    if (!compiled.ok()) {
        std::fprintf(stderr, "zvmexec_bench: the source does not compile:\n%s\n", compiled.errorText().c_str());
        return 1;
    }
    BenchmarkingHost host(argc, argv);
    VmRun run = VmProgramWorld::run(compiled.abc, &host, VmRunMode::interpreted());
    if (!run.ran || !host.ran) {
        std::fprintf(stderr, "zvmexec_bench: the program did not run its benchmarks: %s\n", run.fault.c_str());
        return 1;
    }
    return 0;
}
