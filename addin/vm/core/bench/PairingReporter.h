#pragma once
// Google Benchmark's console report, then each "Ours<Case>" beside every "Peer<Library><Case>"
// with the time ratio (a peer without a library name is the standard library's); and the main
// of a benchmark that runs on an engine.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "vm/core/testing/TestZvmCore.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"

class PairingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // By function and arguments: a peer timed by hand carries suffixes ("/iterations:1/manual_time")
        // that ours has not.
        for (const Run& run : runs) {
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            m_times[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatios() const {
        std::printf("\n%-28s %-10s %12s %12s %8s\n", "case", "peer", "ours", "peer", "ratio");
        for (const auto& [name, ours] : m_times) {
            if (name.rfind("Ours", 0) != 0) continue;
            const std::string kase = name.substr(4);
            for (const auto& [peerName, peer] : m_times) {
                if (peerName.rfind("Peer", 0) != 0 || peerName.size() < 4 + kase.size() ||
                    peerName.compare(peerName.size() - kase.size(), kase.size(), kase) != 0) {
                    continue;
                }
                std::string who = peerName.substr(4, peerName.size() - 4 - kase.size());
                std::printf("%-28s %-10s %12.1f %12.1f %8.2f\n", kase.c_str(), who.empty() ? "std" : who.c_str(), ours,
                            peer, ours / peer);
            }
        }
    }

private:
    std::map<std::string, double> m_times;
};

// The end of a Node script whose start sets `which`, `steps` and `cases` (name to step(i)): the
// step runs `steps` times as a warm-up, then as many timed, and the nanoseconds of one step are
// printed.
inline constexpr char kNodeStepTimer[] = R"(const step = cases[which];
let sink = 0;
for (let i = 0; i < steps; ++i) sink += step(i);
const start = process.hrtime.bigint();
for (let i = 0; i < steps; ++i) sink += step(i);
const ns = Number(process.hrtime.bigint() - start) / steps;
process.stdout.write(ns + ' ' + (sink === sink ? 1 : 0) + '\n');
)";

// A peer timed by a Node script: `command` prints the nanoseconds of one step first on its line;
// that is the iteration's time.
inline void timeNodeSteps(benchmark::State& state, const std::string& command) {
    for (auto _ : state) {
        FILE* out = popen(command.c_str(), "r");
        char line[128] = {};
        const bool read = out != nullptr && std::fgets(line, sizeof line, out) != nullptr;
        const int status = out != nullptr ? pclose(out) : -1;
        double ns = 0;
        if (!read || status != 0 || std::sscanf(line, "%lf", &ns) != 1 || ns <= 0) {
            state.SkipWithError("node gave no time");
            break;
        }
        state.SetIterationTime(ns * 1e-9);
    }
}

// Runs the registered benchmarks with *core set to an engine whose collector this thread entered.
inline int runBenchmarksWithEngine(int argc, char** argv, ZvmCore** core) {
    zvm::GCHeap::init(zvm::GCHeapConfig());
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig());
        zvm::GCThreadScope scope(&gc);
        TestZvmCore engine(&gc);
        *core = &engine;
        benchmark::Initialize(&argc, argv);
        PairingReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.printRatios();
        *core = nullptr;
    }
    zvm::GCHeap::destroy();
    return 0;
}
