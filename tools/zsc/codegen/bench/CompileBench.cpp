// Compiling a generated 50,000-line program to ABC beside Node checking the same program stripped
// (`node --check`, less the time Node takes to check an empty file, so that its start does not
// count); the ABC bytes per source line are reported beside.
#include "benchreport/RatioReporter.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zsc/lang/Parser.h"
#include "zsc/strip/testing/NodeCheckBenchmark.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kLines = 50'000;

// Closures over a counter, try/finally, switch, for-in and a class with an accessor and a
// static member: every part of the code generator, in blocks of 25 lines.
const std::string& program() {
    static const std::string text = [] {
        std::string out;
        for (int lines = 0, i = 0; lines < kLines; ++i, lines += 25) {
            std::string n = std::to_string(i);
            out += "function make" + n + "(start: int) {\n"
                   "    var count: int = start;\n"
                   "    return function (step) { count += step; return count; };\n"
                   "}\n"
                   "function pick" + n + "(x, o) {\n"
                   "    var out = \"\";\n"
                   "    try {\n"
                   "        switch (x % 3) {\n"
                   "        case 0: out += \"zero\"; break;\n"
                   "        case 1: out += \"one\";\n"
                   "        default: out += \"many\";\n"
                   "        }\n"
                   "        for (var k in o) out += k;\n"
                   "    } finally {\n"
                   "        out += \"!\";\n"
                   "    }\n"
                   "    return out;\n"
                   "}\n"
                   "class Box" + n + " {\n"
                   "    value: Number = " + n + ";\n"
                   "    static made: int = 0;\n"
                   "    get twice(): Number { return this.value * 2; }\n"
                   "    grow(by: Number = 1) { this.value += by; return this; }\n"
                   "}\n"
                   "make" + n + "(1)(2);\n";
        }
        return out;
    }();
    return text;
}

int lineCount() {
    int lines = 0;
    for (char c : program()) lines += c == '\n';
    return lines;
}

void OursCompile(benchmark::State& state) {
    const std::string& src = program();
    size_t bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CompileResult result = compileSources({{"bench.zs", src}});
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!result.ok()) {
            state.SkipWithError("the generated program has errors");
            break;
        }
        bytes = result.abc.size();
    }
    state.counters["abc_bytes_per_line"] = double(bytes) / lineCount();
    state.counters["source_bytes_per_line"] = double(src.size()) / lineCount();
}

void PeerCompile(benchmark::State& state) {
    static const NodeCheckPeer peer(program(), fs::path(ZSC_BENCH_WORK) / "compile_bench");
    runNodeCheckIterations(state, peer, int64_t(program().size()));
}

}  // namespace

BENCHMARK(OursCompile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(PeerCompile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    const bool ran = benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions);
    if (ran) {
        benchreport::printOursBesidePeer(reporter, "ms per 50k lines", 1e3, "node --check");
        std::printf("ABC bytes per source line: %.1f (source bytes per line: %.1f, ratio %.2f)\n",
                    reporter.medianCounter("OursCompile/iterations:3/manual_time", "abc_bytes_per_line"),
                    reporter.medianCounter("OursCompile/iterations:3/manual_time", "source_bytes_per_line"),
                    reporter.medianCounter("OursCompile/iterations:3/manual_time", "abc_bytes_per_line") /
                        reporter.medianCounter("OursCompile/iterations:3/manual_time", "source_bytes_per_line"));
    }
    return ran ? 0 : 1;
}
