// Parsing a generated 50,000-line program beside Node checking the same program stripped
// (`node --check`, less the time Node takes to check an empty file, so that its start does not
// count).
#include "benchreport/RatioReporter.h"
#include "zsc/lang/Parser.h"
#include "zsc/strip/testing/NodeCheckBenchmark.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kLines = 50'000;

// Functions with loops and typed locals, and small classes with fields and accessors.
const std::string& program() {
    static const std::string text = [] {
        std::string out;
        int lines = 0;
        for (int i = 0; lines < kLines; ++i) {
            std::string n = std::to_string(i);
            out += "function f" + n + "(a: int, b: Number = 2): Number {\n"
                   "    var s: Number = 0;\n"
                   "    for (var k: int = 0; k < a; k++) {\n"
                   "        if (k % 3 == 0) s += k * b; else s -= (k + 1) / b;\n"
                   "    }\n"
                   "    return s > 100 ? s : -s;\n"
                   "}\n"
                   "class C" + n + " extends Object {\n"
                   "    x: int = " + n + ";\n"
                   "    get twice(): int { return this.x * 2; }\n"
                   "}\n";
            lines += 11;
        }
        return out;
    }();
    return text;
}

void OursParse(benchmark::State& state) {
    const std::string& src = program();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Diagnostics diags("bench.zs");
        NodePtr tree = parseProgram(src, diags);
        benchmark::DoNotOptimize(tree.get());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!diags.empty()) {
            state.SkipWithError("the generated program has errors");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t(src.size()));
}

void PeerParse(benchmark::State& state) {
    static const NodeCheckPeer peer(program(), fs::path(ZSC_BENCH_WORK) / "parse_bench");
    runNodeCheckIterations(state, peer, int64_t(program().size()));
}

}  // namespace

BENCHMARK(OursParse)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(PeerParse)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    const bool ran = benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions);
    if (ran) benchreport::printOursBesidePeer(reporter, "ms per 50k lines", 1e3, "node --check");
    return ran ? 0 : 1;
}
