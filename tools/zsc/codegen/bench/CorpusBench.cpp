// Compiling the compiler's real inputs: the portable corpus (tools/zsc/tests/programs, each
// program after the `print` prelude) beside Node checking each program stripped (`node --check`,
// less Node's check of an empty file), and the VM's builtin library. The library is not portable
// JavaScript (packages, namespaces, natives), so no peer reads it: its figure is set beside Node's
// rate over the stripped corpus, per 1000 source lines. ABC bytes per source line for both.
#include "benchreport/RatioReporter.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zsc/strip/testing/NodeCheckBenchmark.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrelude = "function print(...args) {}\n";

struct Source {
    std::string name;
    std::string text;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int lineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// Sorted by name, so every run reads the same programs in the same order.
const std::vector<Source>& corpus() {
    static const std::vector<Source> programs = [] {
        std::vector<Source> out;
        for (const fs::directory_entry& e : fs::directory_iterator(ZSC_CORPUS_DIR)) {
            if (e.path().extension() == ".zs") out.push_back({e.path().stem().string(), readFile(e.path())});
        }
        std::sort(out.begin(), out.end(), [](const Source& a, const Source& b) { return a.name < b.name; });
        return out;
    }();
    return programs;
}

int corpusLines() {
    int lines = 0;
    for (const Source& s : corpus()) lines += lineCount(s.text);
    return lines;
}

const std::string& library() {
    static const std::string text = readFile(ZSC_LIBRARY_SOURCE);
    return text;
}

void OursCorpus(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const Source& s : corpus()) {
            CompileResult result = compileSources({{"print.zs", kPrelude}, {s.name + ".zs", s.text}});
            if (!result.ok()) {
                state.SkipWithError(("the corpus program " + s.name + " has errors").c_str());
                return;
            }
            bytes += result.abc.size();
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["abc_bytes_per_line"] = double(bytes) / corpusLines();
    state.counters["lines"] = corpusLines();
}

void PeerCorpus(benchmark::State& state) {
    static const std::vector<std::unique_ptr<NodeCheckPeer>> peers = [] {
        std::vector<std::unique_ptr<NodeCheckPeer>> out;
        for (const Source& s : corpus()) {
            out.push_back(std::make_unique<NodeCheckPeer>(s.text, fs::path(ZSC_BENCH_WORK) / "corpus_bench" / s.name));
        }
        return out;
    }();
    int64_t sourceBytes = 0;
    for (const Source& s : corpus()) sourceBytes += int64_t(s.text.size());
    for (auto _ : state) {
        double seconds = 0;
        for (const auto& peer : peers) {
            const double one = peer->checkSeconds();
            if (one < 0) {
                state.SkipWithError("node --check failed");
                return;
            }
            seconds += one;
        }
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(state.iterations() * sourceBytes);
}

void OursLibrary(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CompileResult result = compileSources({{"builtin.zs", library()}});
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!result.ok()) {
            state.SkipWithError("the library has errors");
            return;
        }
        bytes = result.abc.size();
    }
    state.counters["abc_bytes_per_line"] = double(bytes) / lineCount(library());
    state.counters["lines"] = lineCount(library());
}

}  // namespace

BENCHMARK(OursCorpus)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(PeerCorpus)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(OursLibrary)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    const bool ran = benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions);
    if (ran) {
        const char* corpusRun = "OursCorpus/iterations:5/manual_time";
        const char* peerRun = "PeerCorpus/iterations:5/manual_time";
        const char* libraryRun = "OursLibrary/iterations:5/manual_time";
        benchreport::printOursBesidePeer(reporter, "ms per corpus", 1e3, "node --check");
        const double corpusLinesRun = reporter.medianCounter(corpusRun, "lines");
        const double libraryLines = reporter.medianCounter(libraryRun, "lines");
        const double peerPerKLine = reporter.medianRealSeconds(peerRun) * 1e3 / corpusLinesRun * 1000;
        const double oursCorpusPerKLine = reporter.medianRealSeconds(corpusRun) * 1e3 / corpusLinesRun * 1000;
        const double libraryPerKLine = reporter.medianRealSeconds(libraryRun) * 1e3 / libraryLines * 1000;
        std::printf("\nms per 1000 source lines: corpus %.2f (node --check %.2f, ratio %.2f); "
                    "library %.2f (beside node --check of the corpus: ratio %.2f)\n",
                    oursCorpusPerKLine, peerPerKLine, oursCorpusPerKLine / peerPerKLine, libraryPerKLine,
                    libraryPerKLine / peerPerKLine);
        std::printf("ABC bytes per source line: corpus %.1f over %.0f lines, library %.1f over %.0f lines\n",
                    reporter.medianCounter(corpusRun, "abc_bytes_per_line"), corpusLinesRun,
                    reporter.medianCounter(libraryRun, "abc_bytes_per_line"), libraryLines);
    }
    return ran ? 0 : 1;
}
